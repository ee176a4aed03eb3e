#include "cli/MachineHost.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "cli/Console.h"
#include "product/MachineRecords.h"

namespace tesspack::cli {

using namespace product;

namespace {

// Outside the host: the reader thread is never joined (it may block on
// standard input until the program ends) and must not outlive its flag.
std::atomic<bool> GAbortLine{false};

void ReadRequests() {
  std::string Line;
  char Buffer[256];
  while (size_t Count = Console::ReadInput(Buffer, sizeof(Buffer))) {
    for (size_t I = 0; I < Count; ++I) {
      if (Buffer[I] != '\n') {
        if (Line.size() < 64) // requests are short; ignore the rest of a long line
          Line += Buffer[I];
        continue;
      }
      if (IsAbortLine(Line))
        GAbortLine.store(true);
      Line.clear();
    }
  }
  // The end of standard input: the window that started us is gone, and
  // nobody would ever ask to stop an operation left running on the probe.
  GAbortLine.store(true);
}

} // namespace

bool IsAbortLine(const std::string& Line) {
  std::string Text = Line;
  if (!Text.empty() && Text.back() == '\r')
    Text.pop_back();
  return Text == MachineRecord::AbortRequest;
}

void TMachineHost::StartAbortReader() {
  if (FReaderStarted)
    return;
  FReaderStarted = true;
  std::thread(ReadRequests).detach();
}

void TMachineHost::SeparateRecords() {
  if (FSeparated || FOut.File() != stdout)
    return;
  FSeparated = true;
  std::string Reason;
  if (std::FILE* Records = Console::TakeStandardOutput(Reason))
    FOut.SetFile(Records);
  else
    std::fprintf(stderr, "tesspack-cli: the records stay on standard output: %s\n", Reason.c_str());
}

bool TMachineHost::IsAbortRequested() {
  return GAbortLine.load() || Console::IsInterrupted();
}

void TMachineHost::ClearAbortRequest() {
  GAbortLine.store(false);
  Console::ClearInterrupt();
}

void TMachineHost::SetProgressMax(int64_t Value) {
  FLastPosition = -1;
  Send(MachineRecord::ProgressMax, std::to_string(Value));
}

void TMachineHost::SetProgressPosition(int64_t Value) {
  if (Value == FLastPosition)
    return;
  FLastPosition = Value;
  Send(MachineRecord::ProgressPosition, std::to_string(Value));
}

void TMachineHost::SetProgressUnit(int64_t BytesPerStep) {
  Send(MachineRecord::ProgressUnit, std::to_string(BytesPerStep));
}

void TMachineHost::ShowRegions(const std::vector<std::string>& Regions,
                               const std::vector<std::string>& Loaders, bool Refilled,
                               bool Failed) {
  (void)Failed;
  if (!Refilled)
    return;
  Send(MachineRecord::RegionCount, std::to_string(Regions.size()));
  for (size_t I = 0; I < Regions.size(); ++I) {
    Send(MachineRecord::Region, Regions[I]);
    if (I < Loaders.size() && !Loaders[I].empty())
      Send(MachineRecord::RegionLoader, Loaders[I]);
  }
}

void TMachineHost::ShowProbes(const std::vector<TProbeRecord>& Probes) {
  Send(MachineRecord::ProbeCount, std::to_string(Probes.size()));
  for (const TProbeRecord& Probe : Probes)
    Send(MachineRecord::Probe, MachineRecord::EncodeProbe(Probe));
}

void TMachineHost::SendStatus(int ExitStatus) {
  Send(MachineRecord::Status, std::to_string(ExitStatus));
}

void TMachineHost::LogLine(const std::string& Line) {
  Send(MachineRecord::LogLine, Line);
}

void TMachineHost::Send(char Tag, const std::string& Value) {
  FOut.Write(MachineRecord::Make(Tag, Value));
}

} // namespace tesspack::cli
