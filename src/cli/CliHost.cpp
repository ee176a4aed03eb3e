/*
 * Writes the log to one stream and a redrawn progress bar to another, both behind the operation
 * host interface. FBarLength tracks whether a bar is on screen. On a shared terminal, a log line
 * first blanks the bar and then forces it back below. Progress calls redraw the bar subject to the
 * throttle, and SetBusy(false) wipes it and resets the counts. The abort request is the console's
 * interrupt flag, and the error copy goes to its own stream as one line.
 */
#include "cli/CliHost.h"

#include <algorithm>

#include "cli/Console.h"
#include "common/Format.h"
#include "common/Platform.h"

namespace tesspack::cli {

using namespace common;

namespace {

// The bar never gets more cells than this. A narrow terminal gets fewer, and with fewer than 10
// the cells are dropped and only the counts remain.
const int BarCells = 40;

} // namespace

TCliHost::TCliHost(std::FILE* Out, std::FILE* Progress, std::FILE* ErrorCopy)
    : FOut(Out), FProgress(Progress), FErrorCopy(ErrorCopy) {
  // The screen counts as shared only when there is a progress stream and the log stream is a
  // terminal. SetSharedScreen can change that later.
  FShareTerminal = FProgress && Console::IsTerminal(Out);
}

void TCliHost::LogLine(const std::string& Line) {
  const bool Redraw = FShareTerminal && FBarLength > 0;
  if (Redraw)
    ClearBar();
  FOut.Write(Line + '\n');
  // The bar goes back below the line, so it stays in sight while the log scrolls.
  if (Redraw)
    DrawBar(true);
}

void TCliHost::ErrorLogged(const std::string& Message) {
  if (!FErrorCopy)
    return;
  std::fputs(ErrorCopyLine(Message).c_str(), FErrorCopy);
  std::fflush(FErrorCopy);
}

void TCliHost::ShowRegions(const std::vector<std::string>& Regions,
                           const std::vector<std::string>& Loaders, bool Refilled, bool Failed) {
  // Regions read before the session's teardown failed are still shown.
  if (Failed && (!Refilled || Regions.empty()))
    return;
  Log("");
  for (size_t I = 0; I < Regions.size(); ++I)
    Log(I < Loaders.size() && !Loaders[I].empty()
            ? Regions[I] + "   (external loader " + Loaders[I] + ")"
            : Regions[I]);
}

void TCliHost::ShowProbes(const std::vector<product::TProbeRecord>& Probes) {
  for (const product::TProbeRecord& Probe : Probes)
    Log(Probe.SerialNumber + "  " + Probe.FirmwareVersion + "  " + Probe.Board);
}

bool TCliHost::IsAbortRequested() {
  return Console::IsInterrupted();
}

void TCliHost::ClearAbortRequest() {
  Console::ClearInterrupt();
}

void TCliHost::SetProgressMax(int64_t Value) {
  FMax = Value;
  FRate.Start(Value, FBytesPerStep, Platform::GetMilliseconds());
  DrawBar();
}

void TCliHost::SetProgressPosition(int64_t Value) {
  FPosition = Value;
  FRate.Update(Value, Platform::GetMilliseconds());
  DrawBar();
}

void TCliHost::SetBusy(bool Value) {
  if (Value)
    return;
  ClearBar();
  // Nothing of this operation's bar comes back with a later line.
  FMax = 0;
  FPosition = 0;
  FBytesPerStep = 0;
}

void TCliHost::DrawBar(bool Force) {
  if (!FProgress || FMax <= 0)
    return;
  // The throttle is told to let the draw through when forced or when the position has reached the
  // maximum, so the final position is drawn.
  if (!FThrottle.Pass(Force || FPosition >= FMax, Platform::GetMilliseconds()))
    return;

  // Example: position 512 of 1024, 80 columns, no rate. The counts " 50% 512/1024" are 14
  // characters, Cells = min(40, 80 - 3 - 14) = 40 and Filled = 512 * 40 / 1024 = 20, giving a
  // 56-character bar.
  int64_t Position = std::clamp<int64_t>(FPosition, 0, FMax);
  int Percent = static_cast<int>(Position * 100 / FMax);
  std::string Counts = Format(" %3d%% %lld/%lld", Percent, static_cast<long long>(Position),
                              static_cast<long long>(FMax));
  const std::string Rate = FRate.Text();
  if (!Rate.empty())
    Counts += "  " + Rate;
  // Keep to one line whatever the terminal's width, or "\r" cannot redraw it.
  int Width = Console::TerminalWidth(FProgress);
  if (Width <= 0)
    Width = 80;
  int Cells = std::min(BarCells, Width - 3 - static_cast<int>(Counts.size()));
  std::string Bar;
  if (Cells >= 10) {
    int Filled = static_cast<int>(Position * Cells / FMax);
    Bar = "[" + std::string(static_cast<size_t>(Filled), '#') +
          std::string(static_cast<size_t>(Cells - Filled), '.') + "]";
  }
  Bar += Counts;
  // A line as wide as the terminal would wrap, so it is cut to one character less.
  if (Bar.size() >= static_cast<size_t>(Width))
    Bar.resize(static_cast<size_t>(std::max(Width - 1, 0)));
  // Blanks over whatever a longer bar left behind.
  std::string Line = "\r" + Bar;
  if (Bar.size() < FBarLength)
    Line += std::string(FBarLength - Bar.size(), ' ');
  std::fwrite(Line.data(), 1, Line.size(), FProgress);
  std::fflush(FProgress);
  // Kept at least 1, so a bar cut to nothing still counts as on screen for ClearBar and LogLine.
  FBarLength = std::max<size_t>(Bar.size(), 1);
}

void TCliHost::ClearBar() {
  if (!FProgress || FBarLength == 0)
    return;
  // Blanks the bar and returns the cursor to the line's start, so the next log line begins there.
  std::string Line = "\r" + std::string(FBarLength, ' ') + "\r";
  std::fwrite(Line.data(), 1, Line.size(), FProgress);
  std::fflush(FProgress);
  FBarLength = 0;
}

std::string ErrorCopyLine(const std::string& Message) {
  // One line: the message's lines joined, empty ones left out.
  std::string Joined;
  size_t Start = 0;
  // Splits on each \r and \n separately and skips the empty piece inside a \r\n pair. Example:
  // "Cannot open\r\nfile x\n" gives "tesspack-cli: Cannot open: file x".
  while (Start <= Message.size()) {
    size_t End = Message.find_first_of("\r\n", Start);
    if (End == std::string::npos)
      End = Message.size();
    if (End > Start)
      Joined += (Joined.empty() ? "" : ": ") + Message.substr(Start, End - Start);
    Start = End + 1;
  }
  return "tesspack-cli: " + Joined + "\n";
}

} // namespace tesspack::cli
