// An operation host for tests: records what an operation logs and reports,
// and raises the abort request when a test wants it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Host.h"

class TTestHost : public tesspack::common::TOperationHost {
public:
  // Counts the calls; see AbortAfterChecks.
  bool IsAbortRequested() override;
  void ClearAbortRequest() override { FAbort = false; }
  // Keeps the last value and every value in order.
  void SetProgressMax(int64_t Value) override;
  void SetProgressPosition(int64_t Value) override;
  // Counts the calls and runs OnProcessEvents.
  void ProcessEvents() override;
  void SetBusy(bool Value) override;
  void ClearLog() override { Lines.clear(); }

  // As the Abort button: the request stays until cleared.
  void RequestAbort() { FAbort = true; }
  // The request comes on by itself once IsAbortRequested (CheckAbort) has
  // been asked Count times: AbortAfterChecks(1) lets the first CheckAbort
  // pass and stops the operation at the second.
  void AbortAfterChecks(int Count) { FAbortAfter = Count; }

  // Called for every line logged, after it is recorded; may call
  // RequestAbort to stop the operation at a chosen line.
  std::function<void(TTestHost& Host, const std::string& Line)> OnLog;
  // Called on every ProcessEvents, that is while an operation waits for its
  // worker; may call RequestAbort to press Abort in the middle of a transfer.
  std::function<void(TTestHost& Host)> OnProcessEvents;

  // The log as one text, lines joined with "\n" (no final line break).
  std::string Text() const;

  std::vector<std::string> Lines;
  int64_t ProgressMax = 0;
  int64_t ProgressPosition = 0;
  std::vector<int64_t> ProgressMaxHistory;
  std::vector<int64_t> ProgressPositionHistory;
  int AbortChecks = 0;
  int ProcessEventsCalls = 0;
  bool Busy = false;
  int SetBusyCalls = 0;

protected:
  // Records the line (Log has split the text as the window's log would).
  void LogLine(const std::string& Line) override;

private:
  bool FAbort = false;
  int FAbortAfter = -1;
};
