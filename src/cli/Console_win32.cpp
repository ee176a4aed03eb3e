#include "cli/Console.h"

#include <atomic>
#include <cstdlib>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "common/CodePage.h"

namespace tesspack::cli {

using namespace common;

namespace {

std::atomic<int> GStop{0};
// Set when the operation has cleaned up; a closing console waits for it.
HANDLE GFinished = nullptr;
// The system ends the program 5 s after a close event; leave it a margin.
const DWORD CloseWait = 4500; // ms

bool SetStop(Console::TStopRequest Request) {
  int None = 0;
  return GStop.compare_exchange_strong(None, static_cast<int>(Request));
}

BOOL WINAPI OnControl(DWORD Event) {
  switch (Event) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
    // The first Ctrl-C is the abort request; a second one ends the program
    // (the default handler runs once this one reports it did not handle it).
    return SetStop(Console::TStopRequest::Interrupt) ? TRUE : FALSE;
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    // The program ends when this handler returns: let the operation cancel
    // the library, reset and disconnect first, as for Abort.
    SetStop(Console::TStopRequest::Terminate);
    if (GFinished)
      WaitForSingleObject(GFinished, CloseWait);
    return TRUE;
  default:
    return FALSE;
  }
}

} // namespace

namespace Console {

void InstallInterruptHandler() {
  GFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
  // The log is UTF-8 text.
  SetConsoleOutputCP(CP_UTF8);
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

void OperationFinished() {
  if (GFinished)
    SetEvent(GFinished);
}

size_t ReadInput(char* Buffer, size_t Size) {
  DWORD Count = 0;
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), Buffer, static_cast<DWORD>(Size), &Count, nullptr))
    return 0;
  return Count;
}

bool IsClosedPipe(int Errno) {
  (void)Errno;
  return false;
}

void EndByClosedPipe() {
  std::exit(1); // not reached: no write error counts as a closed pipe here
}

bool IsTerminal(std::FILE* Stream) {
  return Stream && _isatty(_fileno(Stream)) != 0;
}

int TerminalWidth(std::FILE* Stream) {
  if (!Stream)
    return 0;
  HANDLE Handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Stream)));
  CONSOLE_SCREEN_BUFFER_INFO Info;
  if (!GetConsoleScreenBufferInfo(Handle, &Info))
    return 0;
  return Info.srWindow.Right - Info.srWindow.Left + 1;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int Count = 0;
  LPWSTR* Wide = CommandLineToArgvW(GetCommandLineW(), &Count);
  if (!Wide)
    return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> Result;
  for (int I = 0; I < Count; ++I)
    Result.push_back(WideToUtf8(Wide[I]));
  LocalFree(Wide);
  return Result;
}

} // namespace Console

} // namespace tesspack::cli
