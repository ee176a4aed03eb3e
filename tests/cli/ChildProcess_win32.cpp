/*
 * Runs a test's child program on Windows with CreateProcessW: standard input comes from NUL, and
 * standard output and error go to two anonymous pipes. Each pipe is drained by its own reader
 * thread into TPlatform's Raw buffers under Lock. Pump copies both buffers into Out and Err with
 * each "\r\n" turned into "\n", then waits on Changed until either buffer grows or both pipes end.
 * ReadLine and Wait loop on Pump as they do on POSIX. The destructor terminates a child that Wait
 * never finished, so that the readers see their pipes end and can be joined before TPlatform,
 * which they point to, is freed.
 */
#include "ChildProcess.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <windows.h>

#include "CodePage.h"

// The child writes its outputs in text mode, so lines end in "\r\n"; the tests read them as
// "\n", as the C library's text mode would.

namespace {

// One argument quoted as CommandLineToArgvW takes it apart again.
std::wstring Quote(const std::wstring& Argument) {
  if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return Argument;
  std::wstring Out = L"\"";
  size_t Backslashes = 0;
  for (wchar_t C : Argument) {
    if (C == L'\\') {
      ++Backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and one more escapes the quote itself; backslashes
    // anywhere else stay literal.
    Out.append(C == L'"' ? Backslashes * 2 + 1 : Backslashes, L'\\');
    Backslashes = 0;
    Out += C;
  }
  // Trailing backslashes are doubled so that the closing quote is not escaped.
  Out.append(Backslashes * 2, L'\\');
  return Out + L"\"";
}

// Only a "\r" directly before a "\n" is dropped, so "a\r\nb\r" gives "a\nb\r". A "\r" at the end
// of a buffer stays until its "\n" arrives; Pump rebuilds Out from the whole of Raw each time, so
// it is dropped then.
std::string WithoutCarriageReturns(std::string Text) {
  size_t To = 0;
  for (size_t From = 0; From < Text.size(); ++From)
    if (!(Text[From] == '\r' && From + 1 < Text.size() && Text[From + 1] == '\n'))
      Text[To++] = Text[From];
  Text.resize(To);
  return Text;
}

} // namespace

struct TChildProcess::TPlatform {
  PROCESS_INFORMATION Process{};
  std::mutex Lock;
  std::condition_variable Changed;
  // Index 0 is standard output and 1 is standard error, here as in Ended and Readers.
  std::string Raw[2];
  bool Ended[2] = {false, false};
  std::thread Readers[2];
};

TChildProcess::TChildProcess(const std::string& Program, const std::vector<std::string>& Arguments)
    : FPlatform(std::make_unique<TPlatform>()) {
  SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE Read[2], Write[2];
  for (int I = 0; I < 2; ++I) {
    if (!CreatePipe(&Read[I], &Write[I], &Inherit, 0))
      throw std::runtime_error("pipe failed");
    // Only the write ends are inheritable, so the child holds nothing but its own side of each
    // pipe.
    SetHandleInformation(Read[I], HANDLE_FLAG_INHERIT, 0);
  }
  // Opened with the inheritable attributes, so the child can read it as its standard input and
  // finds nothing there.
  HANDLE Null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                            OPEN_EXISTING, 0, nullptr);

  // The program path goes through std::filesystem::path and the arguments through Utf8ToWide; each
  // is quoted so that the child's argument parser splits them back as given.
  std::wstring CommandLine = Quote(std::filesystem::path(Program).wstring());
  for (const std::string& Argument : Arguments)
    CommandLine += L" " + Quote(Utf8ToWide(Argument));
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = Null;
  Startup.hStdOutput = Write[0];
  Startup.hStdError = Write[1];
  // Inheriting handles is needed for the three standard handles. CREATE_NEW_PROCESS_GROUP makes
  // the child's process id its group id, which Interrupt targets. CommandLine.data() gives the
  // writable buffer that CreateProcessW requires.
  BOOL Started =
      CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                     nullptr, nullptr, &Startup, &FPlatform->Process);
  CloseHandle(Null);
  // The parent's write ends must close, or ReadFile would never fail and the readers would never
  // end.
  CloseHandle(Write[0]);
  CloseHandle(Write[1]);
  if (!Started) {
    CloseHandle(Read[0]);
    CloseHandle(Read[1]);
    throw std::runtime_error("cannot start " + Program);
  }
  for (int I = 0; I < 2; ++I)
    FPlatform->Readers[I] = std::thread([W = FPlatform.get(), I, Pipe = Read[I]] {
      char Buffer[4096];
      DWORD Count = 0;
      // Reading ends when ReadFile fails, as it does once every write end has closed, or when it
      // returns no bytes.
      while (ReadFile(Pipe, Buffer, sizeof Buffer, &Count, nullptr) && Count > 0) {
        std::lock_guard<std::mutex> Guard(W->Lock);
        W->Raw[I].append(Buffer, Count);
        W->Changed.notify_all();
      }
      CloseHandle(Pipe);
      std::lock_guard<std::mutex> Guard(W->Lock);
      W->Ended[I] = true;
      W->Changed.notify_all();
    });
}

TChildProcess::~TChildProcess() {
  if (FStatus < 0)
    TerminateProcess(FPlatform->Process.hProcess, 1);
  for (std::thread& Reader : FPlatform->Readers)
    if (Reader.joinable())
      Reader.join();
  CloseHandle(FPlatform->Process.hThread);
  CloseHandle(FPlatform->Process.hProcess);
}

bool TChildProcess::Pump() {
  std::unique_lock<std::mutex> Guard(FPlatform->Lock);
  Out = WithoutCarriageReturns(FPlatform->Raw[0]);
  Err = WithoutCarriageReturns(FPlatform->Raw[1]);
  // When both pipes have ended, Out and Err have just been given everything, so Wait's final
  // values are complete.
  if (FPlatform->Ended[0] && FPlatform->Ended[1])
    return false;
  // The predicate compares against these sizes, so a spurious wakeup does not return before
  // anything changed.
  size_t Seen[2] = {FPlatform->Raw[0].size(), FPlatform->Raw[1].size()};
  FPlatform->Changed.wait(Guard, [&] {
    return FPlatform->Raw[0].size() != Seen[0] || FPlatform->Raw[1].size() != Seen[1] ||
           (FPlatform->Ended[0] && FPlatform->Ended[1]);
  });
  Out = WithoutCarriageReturns(FPlatform->Raw[0]);
  Err = WithoutCarriageReturns(FPlatform->Raw[1]);
  return true;
}

bool TChildProcess::ReadLine(std::string& Line) {
  for (;;) {
    size_t End = Out.find('\n', FLineStart);
    if (End != std::string::npos) {
      Line = Out.substr(FLineStart, End - FLineStart);
      FLineStart = End + 1;
      return true;
    }
    if (!Pump())
      return false;
  }
}

void TChildProcess::Interrupt() {
  // The child heads a process group of its own; Ctrl-Break reaches the same handler as
  // Ctrl-C. This needs a console shared with the child.
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, FPlatform->Process.dwProcessId);
}

int TChildProcess::Wait() {
  while (Pump()) {
  }
  WaitForSingleObject(FPlatform->Process.hProcess, INFINITE);
  DWORD Code = 0;
  GetExitCodeProcess(FPlatform->Process.hProcess, &Code);
  // The exit code is taken as it is; unlike POSIX, nothing here maps an ending to 128 plus a
  // signal.
  FStatus = static_cast<int>(Code);
  return FStatus;
}

TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments) {
  TChildProcess Child(Program, Arguments);
  int ExitCode = Child.Wait();
  return {ExitCode, Child.Out, Child.Err};
}
