/*
 * Turns the program's host callbacks into a stream of JSON objects, one per line, each tagged with
 * an "event" member: start, progress, file, region, probe, line, done or error. Progress is
 * throttled: SetProgressMax resets the counters and sends an opening event, and
 * SetProgressPosition drops repeated positions and lets the rest through FThrottle, with the final
 * position always sent. Abort requests are the console's stop request. Finish closes the stream
 * with a done event for status 0 and an error event otherwise.
 */
#include "cli/JsonHost.h"

#include "cli/Console.h"
#include "common/Platform.h"

namespace tesspack::cli {

using namespace common;

bool TJsonHost::IsAbortRequested() {
  return Console::IsInterrupted();
}

void TJsonHost::ClearAbortRequest() {
  Console::ClearInterrupt();
}

// FSentPosition -1 marks that nothing was sent yet; SendProgress overwrites it with 0 when FMax is
// positive.
void TJsonHost::SetProgressMax(int64_t Value) {
  FMax = Value;
  FPosition = 0;
  FSentPosition = -1;
  FThrottle.Reset();
  SendProgress();
}

void TJsonHost::SetProgressPosition(int64_t Value) {
  FPosition = Value;
  // The first and the last step always go out; those between at most once
  // an interval.
  if (Value == FSentPosition)
    return;
  // The first argument is true only for the last step, e.g. Value 100 with FMax 100, so that step
  // passes however recently the previous one was sent.
  if (!FThrottle.Pass(Value == FMax, Platform::GetMilliseconds()))
    return;
  SendProgress();
}

void TJsonHost::SendProgress() {
  // Without a positive total no progress event goes out, and FSentPosition keeps its old value.
  if (FMax <= 0)
    return;
  FSentPosition = FPosition;
  // The send is passed through the throttle as well, the one from SetProgressMax included, so the
  // next interval is measured from this send.
  FThrottle.Pass(true, Platform::GetMilliseconds());
  Send(TJsonObject().Add("event", "progress").Add("done", FPosition).Add("total", FMax));
}

void TJsonHost::FileListed(const std::string& Name, uint64_t Size) {
  Send(
      TJsonObject().Add("event", "file").Add("name", Name).Add("size", static_cast<int64_t>(Size)));
}

void TJsonHost::ImageFileListed(const TListedFile& File) {
  TJsonObject Object;
  Object.Add("event", "file").Add("name", File.Name).Add("size", static_cast<int64_t>(File.Size));
  // Damaged files carry only the flag. Packages carry their segments. Plain files carry neither.
  if (File.Damaged) {
    Object.Add("damaged", true);
  } else if (File.IsPackage) {
    std::vector<TJsonObject> Segments;
    for (const TListedSegment& Segment : File.Segments)
      Segments.push_back(TJsonObject()
                             .Add("address", Segment.Address)
                             .Add("size", Segment.Size)
                             .Add("stored", Segment.StoredSize));
    Object.Add("segments", Segments);
  }
  Send(Object);
}

void TJsonHost::ShowRegions(const std::vector<std::string>& Regions,
                            const std::vector<std::string>& Loaders, bool Refilled, bool Failed) {
  // Nothing is sent for a failed run whose regions were not refilled.
  if (Failed && !Refilled)
    return;
  for (size_t I = 0; I < Regions.size(); ++I) {
    TJsonObject Region;
    Region.Add("event", "region").Add("name", Regions[I]);
    // Loaders are matched to regions by index; when a loader is missing or empty, the key is left
    // out.
    if (I < Loaders.size() && !Loaders[I].empty())
      Region.Add("loader", Loaders[I]);
    Send(Region);
  }
}

void TJsonHost::ShowProbes(const std::vector<product::TProbeRecord>& Probes) {
  for (const product::TProbeRecord& Probe : Probes)
    Send(TJsonObject()
             .Add("event", "probe")
             .Add("serial", Probe.SerialNumber)
             .Add("firmware", Probe.FirmwareVersion)
             .Add("voltage", Probe.TargetVoltage)
             .Add("board", Probe.Board));
}

void TJsonHost::Start(const std::string& Command) {
  FStarted = true;
  Send(TJsonObject()
           .Add("event", "start")
           .Add("version", JsonVersion)
           .Add("program", "tesspack-cli")
           .Add("command", Command));
}

void TJsonHost::Finish(int ExitStatus, const std::string& Message) {
  if (ExitStatus == 0) {
    Send(TJsonObject().Add("event", "done").Add("status", ExitStatus));
    return;
  }
  // Line breaks as LF alone, whichever the message was raised with.
  std::string Text;
  // The given message wins; the stored FErrorMessage is used only when it is empty. E.g.
  // "a\r\nb\rc" becomes "a\nb\nc", and an empty text with status 2 becomes "exit status 2".
  const std::string& Raw = !Message.empty() ? Message : FErrorMessage;
  for (size_t I = 0; I < Raw.size(); ++I) {
    if (Raw[I] == '\r' && I + 1 < Raw.size() && Raw[I + 1] == '\n')
      continue;
    Text += Raw[I] == '\r' ? '\n' : Raw[I];
  }
  if (Text.empty())
    Text = "exit status " + std::to_string(ExitStatus);
  Send(TJsonObject().Add("event", "error").Add("message", Text).Add("status", ExitStatus));
}

void TJsonHost::LogLine(const std::string& Line) {
  Send(TJsonObject().Add("event", "line").Add("text", Line));
}

void TJsonHost::Send(const TJsonObject& Object) {
  // The trailing LF keeps each event on its own line.
  FOut.Write(Object.Text() + '\n');
}

} // namespace tesspack::cli
