#include "cli/Console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tesspack::cli {

namespace {

// Written by the signal handler, so it must be lock-free.
std::atomic<int> GStop{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop request is set in a signal handler");

void OnSignal(int Signal) {
  int None = 0;
  GStop.compare_exchange_strong(None, static_cast<int>(Signal == SIGTERM
                                                           ? Console::TStopRequest::Terminate
                                                           : Console::TStopRequest::Interrupt));
}

void Install(int Signal) {
  struct sigaction Action {};
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  // SA_RESETHAND: after the first signal the default action is back, so a
  // second one ends a program that is stuck in a long step.
  Action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(Signal, &Action, nullptr);
}

} // namespace

namespace Console {

void InstallInterruptHandler() {
  Install(SIGINT);
  Install(SIGTERM);
  // A reader that went away must not end the program before it has reset
  // the device: the failed write is reported instead.
  signal(SIGPIPE, SIG_IGN);
}

bool IsInterrupted() {
  return GStop.load() != 0;
}

TStopRequest StopRequest() {
  return static_cast<TStopRequest>(GStop.load());
}

void ClearInterrupt() {
  GStop.store(0);
}

void OperationFinished() {}

bool IsClosedPipe(int Errno) {
  return Errno == EPIPE;
}

void EndByClosedPipe() {
  std::fflush(stderr);
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE); // should the signal be blocked
}

size_t ReadInput(char* Buffer, size_t Size) {
  for (;;) {
    ssize_t Count = read(STDIN_FILENO, Buffer, Size);
    if (Count >= 0)
      return static_cast<size_t>(Count);
    if (errno != EINTR)
      return 0;
  }
}

std::FILE* TakeStandardOutput(std::string& ErrorText) {
  std::fflush(stdout);
  const int Records = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  std::FILE* Stream = Records < 0 ? nullptr : fdopen(Records, "w");
  if (!Stream || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ErrorText = std::strerror(errno);
    if (Stream)
      std::fclose(Stream);
    else if (Records >= 0)
      close(Records);
    return nullptr;
  }
  return Stream;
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

std::string ArgumentProblem(const std::string&) {
  return {}; // the shell hands every argument over as it was typed
}

} // namespace Console

} // namespace tesspack::cli
