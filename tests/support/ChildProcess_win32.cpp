#include "support/ChildProcess.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <windows.h>

#include "common/CodePage.h"

using namespace tesspack::common;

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
    Out.append(C == L'"' ? Backslashes * 2 + 1 : Backslashes, L'\\');
    Backslashes = 0;
    Out += C;
  }
  Out.append(Backslashes * 2, L'\\');
  return Out + L"\"";
}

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
  HANDLE In = nullptr; // the write end of the standard input pipe, if any
  std::mutex Lock;
  std::condition_variable Changed;
  std::string Raw[2];
  bool Ended[2] = {false, false};
  std::thread Readers[2];
};

TChildProcess::TChildProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                             const TChildOptions& Options)
    : FPlatform(std::make_unique<TPlatform>()) {
  SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE Read[2] = {nullptr, nullptr}, Write[2] = {nullptr, nullptr};
  for (int I = 0; I < 2; ++I) {
    if (!CreatePipe(&Read[I], &Write[I], &Inherit, 0))
      throw std::runtime_error("pipe failed");
    SetHandleInformation(Read[I], HANDLE_FLAG_INHERIT, 0);
  }
  // A closed pipe: its only reader is gone before the child writes.
  if (Options.OutClosed) {
    CloseHandle(Read[0]);
    Read[0] = nullptr;
  }
  HANDLE OutFile = nullptr;
  if (!Options.OutFile.empty()) {
    OutFile = CreateFileW(Utf8ToWide(Options.OutFile).c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, OPEN_EXISTING, 0, nullptr);
    if (OutFile == INVALID_HANDLE_VALUE)
      throw std::runtime_error("cannot open " + Options.OutFile);
  }
  HANDLE Input = nullptr;
  if (Options.InputPipe) {
    if (!CreatePipe(&Input, &FPlatform->In, &Inherit, 0))
      throw std::runtime_error("pipe failed");
    SetHandleInformation(FPlatform->In, HANDLE_FLAG_INHERIT, 0);
  } else {
    Input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                        OPEN_EXISTING, 0, nullptr);
  }

  std::wstring CommandLine = Quote(std::filesystem::path(Program).wstring());
  for (const std::string& Argument : Arguments)
    CommandLine += L" " + Quote(Utf8ToWide(Argument));
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = Input;
  Startup.hStdOutput = OutFile != nullptr ? OutFile : Write[0];
  Startup.hStdError = Write[1];
  BOOL Started =
      CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                     nullptr, nullptr, &Startup, &FPlatform->Process);
  CloseHandle(Input);
  if (OutFile != nullptr)
    CloseHandle(OutFile);
  CloseHandle(Write[0]);
  CloseHandle(Write[1]);
  // Standard output not in a pipe of ours has nothing to read.
  if (OutFile != nullptr && Read[0] != nullptr) {
    CloseHandle(Read[0]);
    Read[0] = nullptr;
  }
  if (!Started) {
    for (HANDLE Pipe : Read)
      if (Pipe != nullptr)
        CloseHandle(Pipe);
    throw std::runtime_error("cannot start " + Program);
  }
  for (int I = 0; I < 2; ++I) {
    if (Read[I] == nullptr) {
      FPlatform->Ended[I] = true;
      continue;
    }
    FPlatform->Readers[I] = std::thread([W = FPlatform.get(), I, Pipe = Read[I]] {
      char Buffer[4096];
      DWORD Count = 0;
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
}

TChildProcess::~TChildProcess() {
  if (FStatus < 0)
    TerminateProcess(FPlatform->Process.hProcess, 1);
  CloseInput();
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
  if (FPlatform->Ended[0] && FPlatform->Ended[1])
    return false;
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
    {
      // Standard output has ended: no further line, whatever standard error still brings.
      std::lock_guard<std::mutex> Guard(FPlatform->Lock);
      if (FPlatform->Ended[0]) {
        Out = WithoutCarriageReturns(FPlatform->Raw[0]);
        if (Out.find('\n', FLineStart) == std::string::npos)
          return false;
        continue;
      }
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

void TChildProcess::Terminate() {
  // Windows has no termination request a console program could catch and tidy up after.
  TerminateProcess(FPlatform->Process.hProcess, 1);
}

void TChildProcess::WriteInput(const std::string& Text) {
  DWORD Written = 0;
  if (FPlatform->In != nullptr &&
      (!WriteFile(FPlatform->In, Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr) ||
       Written != Text.size()))
    throw std::runtime_error("cannot write to the child's standard input");
}

void TChildProcess::CloseInput() {
  if (FPlatform->In != nullptr)
    CloseHandle(FPlatform->In);
  FPlatform->In = nullptr;
}

int TChildProcess::Wait() {
  while (Pump()) {
  }
  WaitForSingleObject(FPlatform->Process.hProcess, INFINITE);
  DWORD Code = 0;
  GetExitCodeProcess(FPlatform->Process.hProcess, &Code);
  FStatus = static_cast<int>(Code);
  return FStatus;
}

TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments) {
  // Standard input open until the child has ended, as the window keeps it:
  // the machine mode takes its end as Abort.
  TChildOptions Options;
  Options.InputPipe = true;
  TChildProcess Child(Program, Arguments, Options);
  int ExitCode = Child.Wait();
  return {ExitCode, Child.Out, Child.Err};
}
