/*
 * Starts the child with CreateProcessW, using a command line quoted argument by argument, with its
 * standard input and output on two anonymous pipes and our standard error handle as its own.
 * TPlatform keeps our pipe ends and the process handle. Wait caches the exit code and closes the
 * input end. The destructor terminates and waits for a child never waited for, then closes every
 * handle. Error texts come from the system's message for the error code, converted to UTF-8.
 */
#include "cli/ChildRun.h"

#include <windows.h>

#include "common/CodePage.h"
#include "common/Error.h"

namespace tesspack::cli {

using namespace common;

// Null handles mean none. Status stays -1 until Wait has read an exit code.
struct TChildRun::TPlatform {
  HANDLE Process = nullptr;
  HANDLE Out = nullptr; // our ends of the pipes
  HANDLE In = nullptr;
  int Status = -1; // once waited for
};

namespace {

// Treats both null and INVALID_HANDLE_VALUE as not open, and leaves the handle null so that a
// repeated close does nothing.
void CloseIf(HANDLE& Handle) {
  if (Handle != nullptr && Handle != INVALID_HANDLE_VALUE)
    ::CloseHandle(Handle);
  Handle = nullptr;
}

// One argument quoted as CommandLineToArgvW takes it apart again.
std::wstring Quoted(const std::wstring& Argument) {
  // An argument without blanks or quotes goes as it is. An empty one falls through and becomes "",
  // so it still counts as an argument.
  if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return Argument;
  std::wstring Result = L"\"";
  size_t Backslashes = 0;
  // Backslashes are counted rather than copied until the next character shows whether they precede
  // a quote. Example: x\"y (x, backslash, quote, y) becomes "x\\\"y": the one backslash before the
  // quote turns into three, then the quote follows.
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
  return Result + L"\"";
}

std::string SystemMessage(DWORD Code) {
  wchar_t* Text = nullptr;
  // FormatMessageW allocates Text itself, and LocalFree releases it below whatever the length.
  const DWORD Length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  std::wstring Message = Length != 0 && Text != nullptr ? std::wstring(Text, Length) : L"";
  if (Text != nullptr)
    ::LocalFree(Text);
  // Trailing line breaks, blanks and periods are stripped so the text can end a sentence. An empty
  // result falls back to "error" and the number.
  while (!Message.empty() && (Message.back() == L'\n' || Message.back() == L'\r' ||
                              Message.back() == L' ' || Message.back() == L'.'))
    Message.pop_back();
  return Message.empty() ? "error " + std::to_string(Code) : WideToUtf8(Message);
}

} // namespace

TChildRun::TChildRun(const std::string& Program, const std::vector<std::string>& Arguments)
    : FPlatform(std::make_unique<TPlatform>()) {
  // The program serves both as the application name and as the command line's first token, quoted
  // like the arguments.
  std::wstring CommandLine = Quoted(Utf8ToWide(Program));
  for (const std::string& Argument : Arguments)
    CommandLine += L" " + Quoted(Utf8ToWide(Argument));

  // The pipes are made not inheritable and only the child's ends made so
  // for the moment of the start; children are started one at a time, so no
  // child inherits another's pipe.
  HANDLE OutRead = nullptr, OutWrite = nullptr, InRead = nullptr, InWrite = nullptr;
  // When the second CreatePipe fails, only the first pipe's handles are open, and InRead and
  // InWrite are still null.
  if (!::CreatePipe(&OutRead, &OutWrite, nullptr, 0) ||
      !::CreatePipe(&InRead, &InWrite, nullptr, 0)) {
    const DWORD Code = ::GetLastError();
    CloseIf(OutRead);
    CloseIf(OutWrite);
    throw EError("Cannot start \"" + Program + "\": " + SystemMessage(Code));
  }
  ::SetHandleInformation(OutWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  ::SetHandleInformation(InRead, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  // STARTF_USESTDHANDLES makes the child use these three handles. Only inheritable handles reach
  // it, which is why the two child ends were marked just above.
  STARTUPINFOW Startup{};
  Startup.cb = sizeof(Startup);
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = InRead;
  Startup.hStdOutput = OutWrite;
  Startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION Process{};
  const BOOL Started = ::CreateProcessW(Utf8ToWide(Program).c_str(), CommandLine.data(), nullptr,
                                        nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Process);
  // The error code is read before the closes below, which could replace it.
  const DWORD Code = ::GetLastError();
  // Our copies of the child's ends are closed in either case. Once the child ends, no writer of
  // the output pipe remains, and Read gets its end.
  CloseIf(OutWrite);
  CloseIf(InRead);
  FPlatform->Out = OutRead;
  FPlatform->In = InWrite;
  if (!Started) {
    CloseIf(FPlatform->Out);
    CloseIf(FPlatform->In);
    throw EError("Cannot start \"" + Program + "\": " + SystemMessage(Code));
  }
  ::CloseHandle(Process.hThread);
  // Only the process handle is kept, for Wait and for termination. The thread handle was closed
  // just above.
  FPlatform->Process = Process.hProcess;
}

TChildRun::~TChildRun() {
  // TerminateProcess gives the child exit code 1, which Wait then records.
  if (FPlatform->Process != nullptr && FPlatform->Status < 0) {
    ::TerminateProcess(FPlatform->Process, 1);
    Wait();
  }
  CloseIf(FPlatform->Process);
  CloseIf(FPlatform->Out);
  CloseIf(FPlatform->In);
}

size_t TChildRun::Read(char* Buffer, size_t Size) {
  DWORD Count = 0;
  // Any ReadFile failure reads as the end, not only a broken pipe. Size is narrowed to DWORD.
  if (!::ReadFile(FPlatform->Out, Buffer, static_cast<DWORD>(Size), &Count, nullptr))
    return 0; // ERROR_BROKEN_PIPE: the child has ended
  return Count;
}

bool TChildRun::WriteInput(const std::string& Text) {
  DWORD Done = 0;
  // True only when every byte went out in one call.
  return FPlatform->In != nullptr &&
         ::WriteFile(FPlatform->In, Text.data(), static_cast<DWORD>(Text.size()), &Done, nullptr) &&
         Done == Text.size();
}

int TChildRun::Wait() {
  if (FPlatform->Status >= 0)
    return FPlatform->Status;
  ::WaitForSingleObject(FPlatform->Process, INFINITE);
  // Stays 1 if GetExitCodeProcess fails.
  DWORD ExitCode = 1;
  ::GetExitCodeProcess(FPlatform->Process, &ExitCode);
  // The input end closes once the child has ended, so later WriteInput calls return false.
  CloseIf(FPlatform->In);
  FPlatform->Status = static_cast<int>(ExitCode);
  return FPlatform->Status;
}

std::string TChildRun::OwnProgram() {
  // GetModuleFileNameW fills the whole buffer when the path is too long, so a length equal to the
  // size doubles the buffer and retries. A length of 0 is a failure.
  std::wstring Buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD Length =
        ::GetModuleFileNameW(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
    if (Length == 0)
      throw EError("Cannot find this program's own file: " + SystemMessage(::GetLastError()));
    if (Length < Buffer.size()) {
      Buffer.resize(Length);
      return WideToUtf8(Buffer);
    }
    Buffer.resize(Buffer.size() * 2);
  }
}

} // namespace tesspack::cli
