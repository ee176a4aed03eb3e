// The operation host of the command-line program: the log goes to standard
// output line by line, the progress bar to a terminal on standard error,
// and Ctrl-C (or termination) is the abort request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/Host.h"

namespace tesspack::cli {

class TCliHost : public common::TOperationHost {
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
  // Nothing to pump: Ctrl-C arrives by signal.
  void ProcessEvents() override {}
  // The end of an operation takes the progress bar away.
  void SetBusy(bool Value) override;

  // Whether a line could not be written to the log's stream, and why.
  bool OutputFailed() const { return !FOutputError.empty(); }
  const std::string& OutputError() const { return FOutputError; }

protected:
  // Each line ends with "\n" and is flushed at once, so a reader sees it as
  // it happens.
  void LogLine(const std::string& Line) override;
  void ErrorLogged(const std::string& Message) override;

private:
  void DrawBar();
  void ClearBar();

  std::FILE* FOut;
  std::FILE* FProgress;
  std::FILE* FErrorCopy;
  std::string FOutputError;
  bool FShareTerminal = false; // log and bar on one screen: clear the bar before a line
  int64_t FMax = 0;
  int64_t FPosition = 0;
  size_t FBarLength = 0; // characters of the bar on screen, 0 when none
  bool FDrawn = false;
  uint32_t FLastDraw = 0;
};

// "tesspack-cli: " and the message's non-empty lines joined by ": ", with
// a final line break.
std::string ErrorCopyLine(const std::string& Message);

} // namespace tesspack::cli
