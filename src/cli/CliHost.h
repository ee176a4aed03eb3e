// The operation host of the command-line program: the log goes to standard
// output line by line, the progress bar to a terminal on standard error
// (when both share the terminal, the bar stays on the last line, below the
// log), and Ctrl-C (or termination) is the abort request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandHost.h"
#include "cli/LineOutput.h"
#include "cli/ProgressThrottle.h"
#include "common/TransferRate.h"

namespace tesspack::cli {

class TCliHost : public TCommandHost {
public:
  // Progress null: no progress bar (standard error is not a terminal).
  // ErrorCopy: where the message of the error block is written again as
  // "tesspack-cli: <message>" (standard error when the log is redirected,
  // so the user still sees why it failed); null: nowhere.
  TCliHost(std::FILE* Out, std::FILE* Progress, std::FILE* ErrorCopy = nullptr);

  bool IsAbortRequested() override;
  void ClearAbortRequest() override;
  void SetProgressMax(int64_t Value) override;
  void SetProgressPosition(int64_t Value) override;
  void SetProgressUnit(int64_t BytesPerStep) override { FBytesPerStep = BytesPerStep; }
  // Nothing to pump: Ctrl-C arrives by signal.
  void ProcessEvents() override {}
  // The end of an operation takes the progress bar away.
  void SetBusy(bool Value) override;
  // The error copy on its stream.
  void ErrorLogged(const std::string& Message) override;

  // An empty line and one region a line, its loader in parentheses; nothing
  // after a failure that left no region to show.
  void ShowRegions(const std::vector<std::string>& Regions, const std::vector<std::string>& Loaders,
                   bool Refilled, bool Failed) override;
  // "SERIAL  FIRMWARE  BOARD", one probe a line.
  void ShowProbes(const std::vector<product::TProbeRecord>& Probes) override;

  // Whether the log and the bar show on one screen (told from the streams:
  // both a terminal), so that a log line takes the bar's place and the bar
  // is drawn again below it.
  void SetSharedScreen(bool Value) { FShareTerminal = Value; }

  // Whether a line could not be written to the log's stream, and why.
  const TLineOutput& Output() const { return FOut; }

protected:
  // Each line ends with "\n" and is flushed at once, so a reader sees it as
  // it happens.
  void LogLine(const std::string& Line) override;

private:
  // Force: draw now, however recently the bar was drawn (after a log line
  // took its place).
  void DrawBar(bool Force = false);
  void ClearBar();

  TLineOutput FOut;
  std::FILE* FProgress;
  std::FILE* FErrorCopy;
  bool FShareTerminal = false; // log and bar on one screen: clear the bar before a line
  int64_t FMax = 0;
  int64_t FPosition = 0;
  int64_t FBytesPerStep = 0;
  common::TTransferRate FRate;
  size_t FBarLength = 0; // characters of the bar on screen, 0 when none
  TProgressThrottle FThrottle;
};

// "tesspack-cli: " and the message's non-empty lines joined by ": ", with
// a final line break.
std::string ErrorCopyLine(const std::string& Message);

} // namespace tesspack::cli
