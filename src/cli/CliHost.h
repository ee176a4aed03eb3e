// The operation host of the command-line program: the log goes to standard
// output line by line, the progress bar to a terminal on standard error,
// and Ctrl-C is the abort request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "Host.h"

class TCliHost : public TOperationHost {
public:
  // Progress null: no progress bar (standard error is not a terminal).
  TCliHost(std::FILE* Out, std::FILE* Progress);

  // Every line break of Text (CR LF, CR or LF) ends a line; each line ends
  // with "\n" and is flushed at once, so a reader sees it as it happens.
  void Log(const std::string& Text) override;
  bool IsAbortRequested() override;
  void ClearAbortRequest() override;
  void SetProgressMax(int64_t Value) override;
  void SetProgressPosition(int64_t Value) override;
  // Nothing to pump: Ctrl-C arrives by signal.
  void ProcessEvents() override {}
  // The end of an operation takes the progress bar away.
  void SetBusy(bool Value) override;

private:
  void DrawBar();
  void ClearBar();

  std::FILE* FOut;
  std::FILE* FProgress;
  bool FShareTerminal = false; // log and bar on one screen: clear the bar before a line
  int64_t FMax = 0;
  int64_t FPosition = 0;
  size_t FBarLength = 0; // characters of the bar on screen, 0 when none
  bool FDrawn = false;
  uint32_t FLastDraw = 0;
};
