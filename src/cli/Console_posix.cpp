#include "Console.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Written by the signal handler, so it must be lock-free.
std::atomic<bool> GInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the interrupt flag is set in a signal handler");

void OnInterrupt(int) {
  GInterrupted.store(true);
}

} // namespace

namespace Console {

void InstallInterruptHandler() {
  struct sigaction Action {};
  Action.sa_handler = OnInterrupt;
  sigemptyset(&Action.sa_mask);
  // SA_RESETHAND: after the first Ctrl-C the default action is back, so a
  // second one ends a program that is stuck in a long step.
  Action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &Action, nullptr);
}

bool IsInterrupted() {
  return GInterrupted.load();
}

void ClearInterrupt() {
  GInterrupted.store(false);
}

bool IsTerminal(std::FILE* Stream) {
  return Stream && isatty(fileno(Stream)) == 1;
}

int TerminalWidth(std::FILE* Stream) {
  struct winsize Size {};
  if (!Stream || ioctl(fileno(Stream), TIOCGWINSZ, &Size) != 0)
    return 0;
  return Size.ws_col;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

} // namespace Console
