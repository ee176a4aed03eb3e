#include "support/ChildProcess.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/ChildProcess.h"
#include "common/Files.h"

namespace common = tesspack::common;

namespace {

common::TChildOptions Streams(const TRunOptions& Options) {
  common::TChildOptions Result;
  Result.Input = Options.InputPipe ? common::TChildStream::Pipe : common::TChildStream::Null;
  Result.Output = !Options.OutFile.empty() ? common::TChildStream::File
                  : Options.OutClosed      ? common::TChildStream::ClosedPipe
                                           : common::TChildStream::Pipe;
  Result.OutputFile = common::ToPath(Options.OutFile);
  Result.Error = common::TChildStream::Pipe;
  Result.Interruptible = true;
  return Result;
}

} // namespace

struct TRunningProgram::TPlatform {
  TPlatform(const std::string& Program, const std::vector<std::string>& Arguments,
            const TRunOptions& Options)
      : Child(common::ToPath(Program), Arguments, Streams(Options)), InputOpen(Options.InputPipe) {}

  // Moves what the reader of pipe I brought into Target. Where the child
  // writes "\r\n" the tests read "\n", as the C library's text mode would;
  // a "\r" at the end waits for what follows it.
  void Take(int I, std::string& Target) {
    std::string& From = Raw[I];
    size_t Count = From.size();
    if (CrLf && !Ended[I] && Count > 0 && From.back() == '\r')
      --Count;
    for (size_t At = 0; At < Count; ++At)
      if (!(CrLf && From[At] == '\r' && At + 1 < From.size() && From[At + 1] == '\n'))
        Target += From[At];
    From.erase(0, Count);
  }

  common::TChildProcess Child;
  const bool CrLf = common::TChildProcess::EndsLinesWithCrLf();
  bool InputOpen;
  std::mutex Lock;
  std::condition_variable Changed;
  std::string Raw[2];              // brought by the readers, not yet taken
  bool Ended[2] = {false, false};  // the pipe has ended (or is none of ours)
  unsigned Arrivals = 0, Seen = 0; // what the readers brought, what Pump took
  bool OutputTaken = false;        // standard output has ended and is all in Out
  std::thread Readers[2];
};

TRunningProgram::TRunningProgram(const std::string& Program,
                                 const std::vector<std::string>& Arguments,
                                 const TRunOptions& Options)
    : FPlatform(std::make_unique<TPlatform>(Program, Arguments, Options)) {
  TPlatform* P = FPlatform.get();
  // Standard output not in a pipe of ours has nothing to read.
  P->Ended[0] = P->OutputTaken = !Options.OutFile.empty() || Options.OutClosed;
  for (int I = 0; I < 2; ++I) {
    if (P->Ended[I])
      continue;
    P->Readers[I] = std::thread([P, I] {
      char Buffer[4096];
      for (;;) {
        const size_t Count = I == 0 ? P->Child.ReadOutput(Buffer, sizeof Buffer)
                                    : P->Child.ReadError(Buffer, sizeof Buffer);
        std::lock_guard<std::mutex> Guard(P->Lock);
        ++P->Arrivals;
        P->Changed.notify_all();
        if (Count == 0) {
          P->Ended[I] = true;
          return;
        }
        P->Raw[I].append(Buffer, Count);
      }
    });
  }
}

TRunningProgram::~TRunningProgram() {
  if (FStatus < 0)
    FPlatform->Child.Kill();
  CloseInput();
  for (std::thread& Reader : FPlatform->Readers)
    if (Reader.joinable())
      Reader.join();
}

bool TRunningProgram::Pump() {
  TPlatform& P = *FPlatform;
  std::unique_lock<std::mutex> Guard(P.Lock);
  P.Changed.wait(Guard, [&] { return P.Arrivals != P.Seen || (P.Ended[0] && P.Ended[1]); });
  P.Seen = P.Arrivals;
  P.Take(0, Out);
  P.Take(1, Err);
  P.OutputTaken = P.Ended[0];
  return !(P.Ended[0] && P.Ended[1]);
}

bool TRunningProgram::ReadLine(std::string& Line) {
  for (;;) {
    const size_t End = Out.find('\n', FLineStart);
    if (End != std::string::npos) {
      Line = Out.substr(FLineStart, End - FLineStart);
      FLineStart = End + 1;
      return true;
    }
    // Standard output has ended: no further line, whatever standard error still brings.
    if (FPlatform->OutputTaken)
      return false;
    Pump();
  }
}

void TRunningProgram::Interrupt() {
  FPlatform->Child.Interrupt();
}

void TRunningProgram::Terminate() {
  FPlatform->Child.Terminate();
}

void TRunningProgram::WriteInput(const std::string& Text) {
  if (FPlatform->InputOpen && !FPlatform->Child.WriteInput(Text))
    throw std::runtime_error("cannot write to the child's standard input");
}

void TRunningProgram::CloseInput() {
  FPlatform->Child.CloseInput();
  FPlatform->InputOpen = false;
}

int TRunningProgram::Wait() {
  while (Pump()) {
  }
  FStatus = FPlatform->Child.Wait();
  return FStatus;
}

TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments) {
  // Standard input open until the child has ended, as the window keeps it:
  // the machine mode takes its end as Abort.
  TRunOptions Options;
  Options.InputPipe = true;
  TRunningProgram Child(Program, Arguments, Options);
  int ExitCode = Child.Wait();
  return {ExitCode, Child.Out, Child.Err};
}
