#include "cli/Console.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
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

// The console's output code page before ours, given back however the
// program ends: the console outlives us and the next program in it expects
// its own. 0: nothing to give back.
std::atomic<UINT> GSavedOutputCP{0};

void RestoreCodePage() {
  if (const UINT Saved = GSavedOutputCP.exchange(0))
    SetConsoleOutputCP(Saved);
}

[[noreturn]] void RestoreAndTerminate() {
  RestoreCodePage();
  std::abort();
}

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
    if (SetStop(Console::TStopRequest::Interrupt))
      return TRUE;
    // The default handler ends the program without running exit handlers.
    RestoreCodePage();
    return FALSE;
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    // The program ends when this handler returns: let the operation cancel
    // the library, reset and disconnect first, as for Abort.
    SetStop(Console::TStopRequest::Terminate);
    if (GFinished)
      WaitForSingleObject(GFinished, CloseWait);
    RestoreCodePage();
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
  const UINT Previous = GetConsoleOutputCP(); // 0 without a console
  if (Previous != 0 && Previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    GSavedOutputCP = Previous;
    std::atexit(RestoreCodePage);
    std::set_terminate(RestoreAndTerminate);
  }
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

std::FILE* TakeStandardOutput(std::string& ErrorText) {
  std::fflush(stdout);
  auto Fail = [&](const char* Reason) -> std::FILE* {
    ErrorText = Reason;
    return nullptr;
  };
  const int Records = _dup(_fileno(stdout));
  if (Records < 0)
    return Fail("cannot duplicate standard output");
  std::FILE* Stream = _fdopen(Records, "wb");
  if (!Stream) {
    _close(Records);
    return Fail("cannot open the duplicate of standard output");
  }
  // Both the handle a library asks the system for and the C runtime's own
  // descriptor 1 now lead to standard error.
  if (_dup2(_fileno(stderr), _fileno(stdout)) != 0 ||
      !SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE))) {
    std::fclose(Stream);
    return Fail("cannot point standard output at standard error");
  }
  return Stream;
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
  for (int I = 0; I < Count; ++I) {
    // No value of ours holds a "/" but a path, which the log then shows
    // with the system's "\" (the system takes either).
    std::wstring Argument = Wide[I];
    if (I > 0)
      std::replace(Argument.begin(), Argument.end(), L'/', L'\\');
    Result.push_back(WideToUtf8(Argument));
  }
  LocalFree(Wide);
  return Result;
}

std::string ArgumentProblem(const std::string& Argument) {
  if (Argument.find('"') == std::string::npos)
    return {};
  return "the argument [" + Argument +
         "] holds a quote mark: a \"\\\" right before a closing quote keeps the quote and joins "
         "what follows. Leave the last \"\\\" of a folder out (\"C:\\My Folder\") or double it "
         "(\"C:\\My Folder\\\\\")";
}

} // namespace Console

} // namespace tesspack::cli
