#include "Console.h"

#include <atomic>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "CodePage.h"

namespace {

std::atomic<bool> GInterrupted{false};

BOOL WINAPI OnControl(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT)
    return FALSE;
  // The first Ctrl-C is the abort request; a second one ends the program
  // (the default handler runs once this one reports it did not handle it).
  if (GInterrupted.exchange(true))
    return FALSE;
  return TRUE;
}

} // namespace

namespace Console {

void InstallInterruptHandler() {
  SetConsoleCtrlHandler(OnControl, TRUE);
  // The log is UTF-8 text.
  SetConsoleOutputCP(CP_UTF8);
}

bool IsInterrupted() {
  return GInterrupted.load();
}

void ClearInterrupt() {
  GInterrupted.store(false);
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
