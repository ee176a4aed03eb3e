/*
 * Starts a program with CreateProcessW, handing it standard handles through STARTUPINFOW: pipes,
 * files opened for it, or our own handles. Each argument is quoted so that CommandLineToArgvW
 * parsing in the child gives back the same list, and overrides build a fresh wide environment
 * block. Inheritable handles exist only while StartLock is held, and THandles closes them before
 * it is released. This keeps CreateProcessW, which inherits every inheritable handle, from handing
 * one child the ends meant for another. After a successful start our pipe ends, the process handle
 * and its id live in TPlatform. Status is -1 until Wait stores the exit code, and the control
 * methods act only before then.
 */
#include "common/ChildProcess.h"
#include "common/Files.h"

#include <cwchar>
#include <cwctype>
#include <mutex>
#include <windows.h>

#include "common/CodePage.h"
#include "common/Error.h"

namespace tesspack::common {

namespace {

// nullptr and INVALID_HANDLE_VALUE both mean no handle; either way the slot ends as nullptr.
void CloseIf(HANDLE& Handle) {
  if (Handle != nullptr && Handle != INVALID_HANDLE_VALUE)
    ::CloseHandle(Handle);
  Handle = nullptr;
}

} // namespace

struct TChildProcess::TPlatform {
  // Kept for Wait, Kill and the exit code; ProcessId names the process group that Interrupt
  // signals.
  HANDLE Process = nullptr;
  DWORD ProcessId = 0;
  HANDLE Out = nullptr; // our ends of the pipes
  HANDLE Err = nullptr;
  HANDLE In = nullptr;
  int Status = -1; // once waited for
  ~TPlatform() {
    CloseIf(Process);
    CloseIf(Out);
    CloseIf(Err);
    CloseIf(In);
  }
};

namespace {

// The handles made for one start, closed on every way out.
struct THandles {
  HANDLE OutRead = nullptr, OutWrite = nullptr, ErrRead = nullptr, ErrWrite = nullptr,
         InRead = nullptr, InWrite = nullptr;
  // The NUL device and output files the child gets; our copies close once it has started, since
  // the child holds inherited ones.
  HANDLE Input = nullptr, Output = nullptr, Error = nullptr; // files opened for the child
  ~THandles() {
    for (HANDLE* Handle :
         {&OutRead, &OutWrite, &ErrRead, &ErrWrite, &InRead, &InWrite, &Input, &Output, &Error})
      CloseIf(*Handle);
  }
};

// Children are started one at a time: the child's ends are inheritable only
// for the moment of its start, so no child inherits another's.
std::mutex StartLock;

// One argument quoted as CommandLineToArgvW takes it apart again.
std::wstring Quoted(const std::wstring& Argument) {
  // Text with no space, tab, newline, vertical tab or quote goes as it is; an empty argument
  // becomes "" so that it still counts as one.
  if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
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
  return Result + L"\"";
}

std::string SystemMessage(DWORD Code) {
  wchar_t* Text = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate Text, which LocalFree releases below.
  const DWORD Length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  std::wstring Message = Length != 0 && Text != nullptr ? std::wstring(Text, Length) : L"";
  if (Text != nullptr)
    ::LocalFree(Text);
  // Trailing line breaks, spaces and periods are stripped so that the text reads well after ": "
  // in a sentence.
  while (!Message.empty() && (Message.back() == L'\n' || Message.back() == L'\r' ||
                              Message.back() == L' ' || Message.back() == L'.'))
    Message.pop_back();
  // An empty or unknown message falls back to the number, as in "error 2".
  return Message.empty() ? "error " + std::to_string(Code) : WideToUtf8(Message);
}

// Windows variable names ignore case, so an override of PATH replaces Path; Entry must hold "="
// right after the name.
bool SameName(const std::wstring& Entry, const std::wstring& Name) {
  if (Entry.size() <= Name.size() || Entry[Name.size()] != L'=')
    return false;
  for (size_t I = 0; I < Name.size(); ++I)
    if (std::towupper(Entry[I]) != std::towupper(Name[I]))
      return false;
  return true;
}

// Our environment with Overrides set, as the block CreateProcessW takes.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& Overrides) {
  std::vector<std::wstring> Names;
  for (const auto& Override : Overrides)
    Names.push_back(Utf8ToWide(Override.first));
  std::wstring Block;
  // The block holds entries each ended by NUL, with an empty entry at its end.
  wchar_t* Ours = ::GetEnvironmentStringsW();
  for (const wchar_t* Entry = Ours; Entry != nullptr && *Entry != L'\0';
       Entry += std::wcslen(Entry) + 1) {
    const std::wstring Text = Entry;
    bool Overridden = false;
    for (const std::wstring& Name : Names)
      Overridden = Overridden || SameName(Text, Name);
    if (!Overridden)
      Block += Text + L'\0';
  }
  if (Ours != nullptr)
    ::FreeEnvironmentStringsW(Ours);
  for (const auto& [Name, Value] : Overrides)
    Block += Utf8ToWide(Name) + L"=" + Utf8ToWide(Value) + L'\0';
  // The extra NUL ends the block; the overrides follow the kept entries in their given order.
  return Block + L'\0';
}

// Our end of a pipe not inheritable, the child's end inheritable.
bool MakePipe(HANDLE& Read, HANDLE& Write, bool ChildReads) {
  // CreatePipe with no security attributes makes both ends non-inheritable; only the child's end
  // is then marked inheritable.
  if (!::CreatePipe(&Read, &Write, nullptr, 0))
    return false;
  ::SetHandleInformation(ChildReads ? Read : Write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return true;
}

HANDLE OpenForChild(const std::wstring& Name, DWORD Access, DWORD Disposition) {
  // Inheritable so that the child receives it; shared for reading and writing so that other
  // programs can still open the file.
  SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(Name.c_str(), Access, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                       Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The handle the child gets for an output stream, or INVALID_HANDLE_VALUE
// with the reason in GetLastError.
HANDLE ChildOutput(TChildStream Stream, const TChildOptions& Options, HANDLE& Read, HANDLE& Write,
                   HANDLE& Opened, DWORD Ours) {
  // AsOutput falls through to nullptr; the constructor resolves it for the error stream.
  switch (Stream) {
  case TChildStream::Inherit:
    // Our own standard handle, handed on unchanged.
    return ::GetStdHandle(Ours);
  case TChildStream::Null:
    // Opened goes into THandles, which closes our copy after the start.
    return Opened = OpenForChild(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
  case TChildStream::Pipe:
  case TChildStream::ClosedPipe:
    if (!MakePipe(Read, Write, false))
      return INVALID_HANDLE_VALUE;
    // A closed pipe: its only reader is gone before the child writes.
    if (Stream == TChildStream::ClosedPipe)
      CloseIf(Read);
    return Write;
  case TChildStream::File:
    // OPEN_EXISTING fails on a missing file, and devices open this way too.
    return Opened = OpenForChild(Options.OutputFile.wstring(), GENERIC_WRITE, OPEN_EXISTING);
  case TChildStream::NewFile:
    // CREATE_ALWAYS creates the file or empties it.
    return Opened = OpenForChild(Options.OutputFile.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  case TChildStream::AsOutput:
    break;
  }
  return nullptr;
}

size_t ReadFrom(HANDLE Pipe, char* Buffer, size_t Size) {
  DWORD Count = 0;
  // Any failed read counts as the end, as does a missing pipe.
  if (Pipe == nullptr || !::ReadFile(Pipe, Buffer, static_cast<DWORD>(Size), &Count, nullptr))
    return 0; // ERROR_BROKEN_PIPE: the child has ended
  return Count;
}

} // namespace

TChildProcess::TChildProcess(const std::filesystem::path& Program,
                             const std::vector<std::string>& Arguments,
                             const TChildOptions& Options)
    : FPlatform(std::make_unique<TPlatform>()) {
  // Program also goes in as lpApplicationName, so it is not searched for; the quoted path serves
  // only as the child's first argument.
  std::wstring CommandLine = Quoted(Program.wstring());
  for (const std::string& Argument : Arguments)
    CommandLine += L" " + Quoted(Utf8ToWide(Argument));
  // Built before the lock, so other starts wait only for the handle work and CreateProcessW.
  std::wstring Environment;
  if (!Options.Environment.empty())
    Environment = EnvironmentBlock(Options.Environment);

  // Handles is declared after Guard, so its handles close before the lock is released.
  std::lock_guard<std::mutex> Guard(StartLock);
  THandles Handles;
  STARTUPINFOW Startup{};
  Startup.cb = sizeof(Startup);
  Startup.dwFlags = STARTF_USESTDHANDLES;
  if (Options.Input == TChildStream::Pipe)
    Startup.hStdInput =
        MakePipe(Handles.InRead, Handles.InWrite, true) ? Handles.InRead : INVALID_HANDLE_VALUE;
  else if (Options.Input == TChildStream::Inherit)
    Startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  else
    Startup.hStdInput = Handles.Input = OpenForChild(L"NUL", GENERIC_READ, OPEN_EXISTING);
  Startup.hStdOutput = ChildOutput(Options.Output, Options, Handles.OutRead, Handles.OutWrite,
                                   Handles.Output, STD_OUTPUT_HANDLE);
  Startup.hStdError = Options.Error == TChildStream::AsOutput
                          ? Startup.hStdOutput
                          : ChildOutput(Options.Error, Options, Handles.ErrRead, Handles.ErrWrite,
                                        Handles.Error, STD_ERROR_HANDLE);
  // A failed pipe or open yields INVALID_HANDLE_VALUE; nothing has started yet, and THandles
  // closes what was made.
  if (Startup.hStdInput == INVALID_HANDLE_VALUE || Startup.hStdOutput == INVALID_HANDLE_VALUE ||
      Startup.hStdError == INVALID_HANDLE_VALUE)
    throw EError("Cannot start \"" + FromPath(Program) + "\": " + SystemMessage(::GetLastError()));

  PROCESS_INFORMATION Process{};
  // The block is wchar_t text, which CreateProcessW reads as such only with
  // CREATE_UNICODE_ENVIRONMENT. A group of its own is what lets Interrupt reach the child alone.
  const DWORD Flags = (Options.Interruptible ? CREATE_NEW_PROCESS_GROUP : 0) |
                      (Environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT);
  // bInheritHandles TRUE passes on every inheritable handle, which is why the child's ends are
  // made inheritable under StartLock.
  const BOOL Started = ::CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, TRUE,
                                        Flags, Environment.empty() ? nullptr : Environment.data(),
                                        nullptr, &Startup, &Process);
  if (!Started)
    throw EError("Cannot start \"" + FromPath(Program) + "\": " + SystemMessage(::GetLastError()));
  ::CloseHandle(Process.hThread);
  FPlatform->Process = Process.hProcess;
  FPlatform->ProcessId = Process.dwProcessId;
  // Our ends move into FPlatform; the nullptr swapped back keeps THandles from closing them, while
  // it still closes the child's ends.
  std::swap(FPlatform->Out, Handles.OutRead);
  std::swap(FPlatform->Err, Handles.ErrRead);
  std::swap(FPlatform->In, Handles.InWrite);
}

// The process and the pipes close with FPlatform.
TChildProcess::~TChildProcess() {
  // Kill then Wait, so the process has ended before its handle closes with FPlatform.
  if (FPlatform->Process != nullptr && FPlatform->Status < 0) {
    Kill();
    Wait();
  }
}

size_t TChildProcess::ReadPipe(bool Error, char* Buffer, size_t Size) {
  return ReadFrom(Error ? FPlatform->Err : FPlatform->Out, Buffer, Size);
}

// One WriteFile call: a short write or a failure, as when the child has closed its end, returns
// false; the size is cast to DWORD.
bool TChildProcess::WriteInput(const std::string& Text) {
  DWORD Done = 0;
  return FPlatform->In != nullptr &&
         ::WriteFile(FPlatform->In, Text.data(), static_cast<DWORD>(Text.size()), &Done, nullptr) &&
         Done == Text.size();
}

void TChildProcess::CloseInput() {
  CloseIf(FPlatform->In);
}

void TChildProcess::Interrupt() {
  // The child heads a process group of its own; Ctrl-Break reaches the same
  // handler as Ctrl-C.
  if (FPlatform->Status < 0)
    ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, FPlatform->ProcessId);
}

// Terminate is Kill here, so a terminated child reports exit code 1.
void TChildProcess::Terminate() {
  // Windows has no termination request a console program could catch.
  Kill();
}

void TChildProcess::Kill() {
  // Exit code 1 is what Wait then reports for a killed child.
  if (FPlatform->Status < 0)
    ::TerminateProcess(FPlatform->Process, 1);
}

int TChildProcess::Wait() {
  if (FPlatform->Status >= 0)
    return FPlatform->Status;
  ::WaitForSingleObject(FPlatform->Process, INFINITE);
  // Starts at 1, which Wait reports if GetExitCodeProcess fails; there is no 128 + signal mapping
  // here.
  DWORD ExitCode = 1;
  ::GetExitCodeProcess(FPlatform->Process, &ExitCode);
  // Our input end closes here, so a later WriteInput returns false.
  CloseIf(FPlatform->In);
  FPlatform->Status = static_cast<int>(ExitCode);
  return FPlatform->Status;
}

bool TChildProcess::EndsLinesWithCrLf() {
  return true;
}

std::filesystem::path TChildProcess::OwnProgram() {
  // GetModuleFileNameW truncates a path that does not fit and returns the buffer's size, so a
  // result that fills the buffer doubles it (260, 520, ...) and tries again.
  std::wstring Buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD Length =
        ::GetModuleFileNameW(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
    if (Length == 0)
      throw EError("Cannot find this program's own file: " + SystemMessage(::GetLastError()));
    if (Length < Buffer.size()) {
      Buffer.resize(Length);
      return std::filesystem::path(Buffer);
    }
    Buffer.resize(Buffer.size() * 2);
  }
}

} // namespace tesspack::common
