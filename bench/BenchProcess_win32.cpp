/*
 * Starts a program with CreateProcessW, using a command line built from quoted UTF-8 arguments and
 * inheritable handles for its standard streams: NUL for input, and one file for both output and
 * errors. It waits without limit for the process to end and returns its exit code. THandle closes
 * each handle on every way out, throws included. SetProcessEnvironment sets one variable of this
 * process, which the child inherits because no environment block is passed.
 */
#include "BenchProcess.h"

#include <windows.h>

#include "common/CodePage.h"
#include "common/Error.h"

using namespace tesspack::common;

namespace {

// One argument quoted for the child's command-line parser.
std::wstring Quoted(const std::wstring& Argument) {
  // A non-empty argument with no space, tab or quote goes as it is; an empty one is quoted so that
  // it still counts as an argument.
  if (!Argument.empty() && Argument.find_first_of(L" \t\"") == std::wstring::npos)
    return Argument;
  std::wstring Result = L"\"";
  size_t Backslashes = 0;
  for (wchar_t C : Argument) {
    if (C == L'\\') {
      ++Backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    Result.append(C == L'"' ? 2 * Backslashes + 1 : Backslashes, L'\\');
    Backslashes = 0;
    Result += C;
  }
  Result.append(2 * Backslashes, L'\\');
  Result += L'"';
  return Result;
}

struct THandle {
  HANDLE Value = INVALID_HANDLE_VALUE;
  ~THandle() {
    if (Value != INVALID_HANDLE_VALUE && Value != nullptr)
      CloseHandle(Value);
  }
};

} // namespace

int RunChildProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                    const std::string& OutputFile) {
  std::wstring CommandLine = Quoted(Utf8ToWide(Program));
  for (const std::string& Argument : Arguments)
    CommandLine += L" " + Quoted(Utf8ToWide(Argument));

  // bInheritHandle TRUE, together with the TRUE inherit flag given to CreateProcessW, lets the
  // child use both handles.
  SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  THandle Input, Output;
  Input.Value = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                            OPEN_EXISTING, 0, nullptr);
  Output.Value = CreateFileW(Utf8ToWide(OutputFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             &Inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Input.Value == INVALID_HANDLE_VALUE || Output.Value == INVALID_HANDLE_VALUE)
    throw EError("cannot open the standard streams for " + Program);

  STARTUPINFOW Startup{};
  Startup.cb = sizeof(Startup);
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = Input.Value;
  Startup.hStdOutput = Output.Value;
  Startup.hStdError = Output.Value;
  PROCESS_INFORMATION Process{};
  if (!CreateProcessW(Utf8ToWide(Program).c_str(), CommandLine.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &Startup, &Process))
    throw EError("cannot start " + Program);
  THandle ProcessHandle, ThreadHandle;
  ProcessHandle.Value = Process.hProcess;
  ThreadHandle.Value = Process.hThread;
  WaitForSingleObject(Process.hProcess, INFINITE);
  DWORD ExitCode = 0;
  GetExitCodeProcess(Process.hProcess, &ExitCode);
  return static_cast<int>(ExitCode);
}

void SetProcessEnvironment(const std::string& Name, const std::string& Value) {
  SetEnvironmentVariableW(Utf8ToWide(Name).c_str(), Utf8ToWide(Value).c_str());
}
