/*
 * Runs a device command on several probes by starting this same program once per probe, in machine
 * mode with its own "--serial=". Each child's output is read on a thread of its own as machine
 * records: log lines go out prefixed with the serial number (or as JSON events) under one mutex,
 * and the status record is kept. The main thread waits on a condition variable until the running
 * count is zero, polling every 50 ms so that an abort request reaches each unfinished child once.
 * It then joins the readers, waits for the children, and ends with an outcome table and DONE or an
 * error block. The probe list itself is also asked of a child.
 */
#include "cli/AllProbes.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/CliCommands.h"
#include "common/ChildProcess.h"
#include "common/Error.h"
#include "product/ChildRequest.h"
#include "product/MachineRecords.h"
#include "product/OperationFrame.h"

namespace tesspack::cli {

using namespace common;
using namespace product;

namespace {

using TClock = std::chrono::steady_clock;

// A child's records come through its standard output; its standard input
// takes an abort request; its standard error is ours.
TChildOptions RecordStreams() {
  TChildOptions Options;
  // Standard input is a pipe so that the abort request can be written to it.
  Options.Input = TChildStream::Pipe;
  Options.Output = TChildStream::Pipe;
  Options.Error = TChildStream::Inherit;
  return Options;
}

// Reads the child's records to the end of its output, handing each to
// Take; a line that is no record is skipped.
void ReadRecords(TChildProcess& Child, const std::function<void(char, const std::string&)>& Take) {
  std::string Pending;
  char Buffer[4096];
  for (;;) {
    const size_t Count = Child.ReadOutput(Buffer, sizeof Buffer);
    if (Count == 0)
      break;
    Pending.append(Buffer, Count);
    // Only complete lines are parsed; a partial line stays in Pending until a later read completes
    // it, so "A\nB" parses A and keeps B, and text after the last line end when output ends is
    // dropped.
    size_t Start = 0;
    for (size_t End; (End = Pending.find('\n', Start)) != std::string::npos; Start = End + 1) {
      std::string Line = Pending.substr(Start, End - Start);
      // A line ending in "\r\n" loses its "\r" as well.
      if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
      char Tag = 0;
      std::string Value;
      if (MachineRecord::Parse(Line, Tag, Value))
        Take(Tag, Value);
    }
    Pending.erase(0, Start);
  }
}

// The message of the ERROR block among a child's log lines ("ERROR", an
// empty line, the message); empty when there is none.
std::string ErrorMessage(const std::vector<std::string>& Log) {
  const auto At = std::find(Log.begin(), Log.end(), "ERROR");
  std::string Message;
  // Empty lines before the message are skipped, later ones kept: {"x","ERROR","","disk
  // full","","retry"} gives "disk full\n\nretry"; with no ERROR line the loop starts at the end
  // and the message stays empty.
  for (auto It = At == Log.end() ? Log.end() : At + 1; It != Log.end(); ++It) {
    if (Message.empty() && It->empty())
      continue;
    Message += (Message.empty() ? "" : "\n") + *It;
  }
  return Message;
}

// The serial numbers of the probes the library lists, asked of a child
// ("probes" in machine mode), so that this process never loads the library.
std::vector<std::string> ListSerials(const std::filesystem::path& Program,
                                     const std::filesystem::path& Folder) {
  TChildRequest Request;
  Request.Operation = TChildOperation::Probes;
  Request.ProgrammerFolder = Folder;
  TChildProcess Child(Program, product::ChildArguments(Request), RecordStreams());
  std::vector<std::string> Serials, Log;
  ReadRecords(Child, [&](char Tag, const std::string& Value) {
    if (Tag == MachineRecord::Probe) {
      std::string Serial = MachineRecord::DecodeProbe(Value).SerialNumber;
      if (!Serial.empty())
        Serials.push_back(std::move(Serial));
    }
    if (Tag == MachineRecord::LogLine)
      Log.push_back(Value);
  });
  const int Status = Child.Wait();
  // An empty list counts as a failure even when the child succeeded.
  if (Serials.empty() || Status != ExitSuccess) {
    const std::string Message = ErrorMessage(Log);
    throw EError(Message.empty() ? "The probe list could not be read (exit status " +
                                       std::to_string(Status) + ")"
                                 : Message);
  }
  return Serials;
}

// One probe's child and what it reported.
struct TProbeRun {
  std::string Serial;
  std::unique_ptr<TChildProcess> Child;
  std::thread Reader;
  int Status = -1;       // its S record; -1 while none came
  bool Finished = false; // its output has ended
  bool Aborted = false;  // asked to stop while it ran
  TClock::time_point Start;
  TClock::time_point End;
};

std::string ResultWord(int ExitCode) {
  if (ExitCode == ExitSuccess)
    return "DONE";
  if (ExitCode == ExitInterrupted || ExitCode == ExitTerminated)
    return "STOPPED";
  return "ERROR";
}

std::string Padded(const std::string& Text, size_t Width) {
  // Longer text is never cut: the column simply widens for that line.
  return Text + std::string(Width > Text.size() ? Width - Text.size() : 0, ' ');
}

} // namespace

// The same serial given twice is still one probe: "A A" gives false, "A B" true, none false.
bool TProbeChoice::IsMany() const {
  if (AllProbes)
    return true;
  for (const std::string& Serial : Serials)
    if (Serial != Serials.front())
      return true;
  return false;
}

std::string TProbeChoice::Single() const {
  return Serials.empty() ? std::string() : Serials.front();
}

std::string ProbeChoiceProblem(const TProbeChoice& Choice, const std::string& Command,
                               bool ManyAllowed, bool MachineMode) {
  if (!Choice.IsMany())
    return "";
  // The message names the option that asked for many probes.
  const std::string What = Choice.AllProbes ? std::string(ChildOption::AllProbes)
                                            : std::string("more than one ") + ChildOption::Serial;
  if (!ManyAllowed)
    return What + " is only for upload, verify, reset and deploy: " + Command +
           " works on one probe";
  if (MachineMode)
    return What + " cannot be used with --machine";
  return "";
}

std::vector<std::string> ChildArguments(const std::vector<std::string>& Arguments,
                                        const std::string& Command, const std::string& Serial) {
  const std::string SerialValued = std::string(ChildOption::Serial) + "=";
  std::vector<std::string> Result = {ChildOption::Machine};
  bool InCommand = false, AfterDashes = false;
  // Arguments[0] is the program name and is dropped. Before the command everything is copied
  // except "--machine", already first; after it the serial options and their values are dropped,
  // and after "--" everything is copied unchanged. Example: {prog, "upload", "--serial", "A",
  // "f.bin"} with Serial B gives {"--machine", "upload", "--serial=B", "f.bin"}.
  for (size_t I = 1; I < Arguments.size(); ++I) {
    const std::string& Argument = Arguments[I];
    if (AfterDashes) {
      Result.push_back(Argument);
    } else if (!InCommand) {
      if (Argument == Command) {
        InCommand = true;
        Result.push_back(Argument);
        Result.push_back(SerialValued + Serial);
      } else if (Argument != ChildOption::Machine) {
        Result.push_back(Argument);
      }
    } else if (Argument == "--") {
      AfterDashes = true;
      Result.push_back(Argument);
    } else if (Argument == ChildOption::Serial) {
      ++I; // and its value
    } else if (Argument != ChildOption::AllProbes && Argument.rfind(SerialValued, 0) != 0) {
      Result.push_back(Argument);
    }
  }
  return Result;
}

std::vector<std::string> OutcomeTable(const std::vector<TProbeOutcome>& Outcomes) {
  size_t Width = 6; // "SERIAL"
  for (const TProbeOutcome& O : Outcomes)
    Width = std::max(Width, O.Serial.size());
  std::vector<std::string> Lines = {Padded("SERIAL", Width + 2) + Padded("RESULT", 9) + "TIME"};
  for (const TProbeOutcome& O : Outcomes) {
    char Time[32];
    // One decimal place, e.g. 12.34 seconds shows "12.3 s".
    std::snprintf(Time, sizeof Time, "%.1f s", O.Seconds);
    Lines.push_back(Padded(O.Serial, Width + 2) + Padded(ResultWord(O.ExitCode), 9) + Time);
  }
  return Lines;
}

std::vector<std::string> ChosenSerials(const std::filesystem::path& ProgrammerFolder,
                                       const TProbeChoice& Choice) {
  std::vector<std::string> Serials;
  if (Choice.AllProbes) {
    const std::vector<std::string> Listed =
        ListSerials(TChildProcess::OwnProgram(), ProgrammerFolder);
    // "--serial" with "--all-probes": the listed ones among them, in the list's order.
    for (const std::string& Serial : Choice.Serials)
      if (std::find(Listed.begin(), Listed.end(), Serial) == Listed.end())
        throw EError("No probe with the serial number " + Serial + " is connected");
    for (const std::string& Serial : Listed)
      if (Choice.Serials.empty() ||
          std::find(Choice.Serials.begin(), Choice.Serials.end(), Serial) != Choice.Serials.end())
        Serials.push_back(Serial);
  } else {
    // Duplicates are dropped and the first order kept: "B A B" gives "B A".
    for (const std::string& Serial : Choice.Serials)
      if (std::find(Serials.begin(), Serials.end(), Serial) == Serials.end())
        Serials.push_back(Serial);
  }
  return Serials;
}

int RunOnManyProbes(TCliContext& Context, const std::string& Command,
                    const std::filesystem::path& ProgrammerFolder, const TProbeChoice& Choice) {
  std::vector<std::string> Serials;
  try {
    // A listing failure becomes an error block and exit status 1, with no child started.
    Serials = ChosenSerials(ProgrammerFolder, Choice);
  } catch (const std::exception& E) {
    LogErrorBlock(Context.Host(), E.what());
    return ExitFailure;
  }
  return RunOnProbes(Context, Command, Serials);
}

int RunOnProbes(TCliContext& Context, const std::string& Command,
                const std::vector<std::string>& Serials) {
  TOperationHost& Host = Context.Host();
  std::filesystem::path Program;
  try {
    Program = TChildProcess::OwnProgram();
  } catch (const std::exception& E) {
    LogErrorBlock(Host, E.what());
    return ExitFailure;
  }

  std::string Names;
  for (const std::string& Serial : Serials)
    Names += (Names.empty() ? "" : ", ") + Serial;
  // For example "2 probes: A, B".
  Host.Log(std::to_string(Serials.size()) + (Serials.size() == 1 ? " probe: " : " probes: ") +
           Names);
  Host.Log("");

  std::mutex Lock; // one line at a time on standard output; guards Running
  std::condition_variable Ended;
  size_t Running = 0;
  // Each line is written under Lock, so lines from different readers never interleave.
  auto Log = [&](const std::string& Serial, const std::string& Text) {
    std::lock_guard<std::mutex> Hold(Lock);
    if (Context.JsonMode)
      Context.JsonHost.Send(
          TJsonObject().Add("event", "line").Add("serial", Serial).Add("text", Text));
    else
      Host.Log("[" + Serial + "]" + (Text.empty() ? "" : " " + Text));
  };

  std::vector<std::unique_ptr<TProbeRun>> Runs;
  for (const std::string& Serial : Serials) {
    auto Run = std::make_unique<TProbeRun>();
    Run->Serial = Serial;
    // Start equals End so that a child that never started reports 0 seconds.
    Run->Start = Run->End = TClock::now();
    try {
      // One at a time: on Windows a child inherits the pipes made for it only
      // while it is being started.
      Run->Child = std::make_unique<TChildProcess>(
          Program, ChildArguments(Context.Arguments, Command, Serial), RecordStreams());
    } catch (const std::exception& E) {
      // A child that cannot be started counts as failed; it has no reader and is not counted in
      // Running.
      Log(Serial, E.what());
      Run->Status = ExitFailure;
      Runs.push_back(std::move(Run));
      continue;
    }
    TProbeRun* R = Run.get();
    // Runs holds each TProbeRun through a unique_ptr, so R stays valid when the vector grows; the
    // locals captured by reference outlive every reader because each is joined before return.
    auto Read = [&, R] {
      try {
        ReadRecords(*R->Child, [&](char Tag, const std::string& Value) {
          if (Tag == MachineRecord::LogLine)
            Log(R->Serial, Value);
          else if (Tag == MachineRecord::Status)
            R->Status = std::atoi(Value.c_str());
        });
      } catch (...) {
        // Out of memory: the child's status still comes from its exit.
      }
      std::lock_guard<std::mutex> Hold(Lock);
      R->End = TClock::now();
      R->Finished = true;
      // Decremented and signalled under Lock, so the wait below cannot miss the last end.
      --Running;
      Ended.notify_all();
    };
    {
      std::lock_guard<std::mutex> Hold(Lock);
      // Counted before the thread starts, so the wait cannot see zero while a reader is still due.
      ++Running;
    }
    try {
      R->Reader = std::thread(Read);
    } catch (const std::exception&) {
      // Reading inline blocks this loop until that child's output ends, so the later probes start
      // after it.
      Read(); // no thread to spare: this child is read to its end here
    }
    Runs.push_back(std::move(Run));
  }

  // Ctrl-C (or termination) reaches every child as its abort request; each
  // stops at its next safe point and still cleans up.
  bool Forwarded = false;
  {
    std::unique_lock<std::mutex> Hold(Lock);
    while (Running > 0) {
      // The timeout lets an abort request be seen even while no child ends.
      Ended.wait_for(Hold, std::chrono::milliseconds(50));
      if (!Forwarded && Context.Host().IsAbortRequested()) {
        Forwarded = true;
        for (auto& Run : Runs)
          if (Run->Child && !Run->Finished) {
            Run->Aborted = true;
            // Finished is checked under Lock, so only children whose output is still being read
            // get the request.
            Run->Child->WriteInput(std::string(MachineRecord::AbortRequest) + "\n");
          }
      }
    }
  }

  std::vector<TProbeOutcome> Outcomes;
  std::vector<std::string> Failed;
  for (auto& Run : Runs) {
    if (Run->Reader.joinable())
      Run->Reader.join();
    int ExitCode = Run->Status;
    if (Run->Child) {
      const int Exit = Run->Child->Wait();
      // Without an S record an exit status of 0 still counts as a failure; any other exit status
      // is kept.
      if (ExitCode < 0) {
        Log(Run->Serial, "tesspack-cli ended without its closing status (exit status " +
                             std::to_string(Exit) + ")");
        ExitCode = Exit == ExitSuccess ? ExitFailure : Exit;
      }
    }
    // A child stopped by the abort request ends with ERROR (status 1) like
    // any failure; the table tells it apart.
    if (Run->Aborted && ExitCode != ExitSuccess)
      ExitCode = ExitInterrupted;
    if (ExitCode != ExitSuccess)
      Failed.push_back(Run->Serial);
    Outcomes.push_back(
        {Run->Serial, ExitCode, std::chrono::duration<double>(Run->End - Run->Start).count()});
  }

  Host.Log("");
  if (Context.JsonMode) {
    for (const TProbeOutcome& Outcome : Outcomes)
      Context.JsonHost.Send(
          TJsonObject()
              .Add("event", "probe-result")
              .Add("serial", Outcome.Serial)
              .Add("status", Outcome.ExitCode)
              .Add("milliseconds", static_cast<int64_t>(Outcome.Seconds * 1000 + 0.5)));
  } else {
    for (const std::string& Line : OutcomeTable(Outcomes))
      Host.Log(Line);
  }
  if (Failed.empty()) {
    Host.Log("");
    Host.Log("DONE");
    return ExitSuccess;
  }
  std::string List;
  for (const std::string& Serial : Failed)
    List += (List.empty() ? "" : ", ") + Serial;
  // For example "1 of 3 devices failed: B".
  LogErrorBlock(Host, std::to_string(Failed.size()) + " of " + std::to_string(Outcomes.size()) +
                          " devices failed: " + List);
  return ExitFailure;
}

} // namespace tesspack::cli
