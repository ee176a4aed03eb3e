/*
 * Records each host call for tests by storing values and counting calls, then runs the test's hook
 * when one is set.
 */
#include "support/TestHost.h"

void TTestHost::LogLine(const std::string& Line) {
  Lines.push_back(Line);
  if (OnLog)
    OnLog(*this, Line);
}

void TTestHost::SetProgressMax(int64_t Value) {
  ProgressMax = Value;
  ProgressMaxHistory.push_back(Value);
}

void TTestHost::SetProgressPosition(int64_t Value) {
  ProgressPosition = Value;
  ProgressPositionHistory.push_back(Value);
}

void TTestHost::ProcessEvents() {
  ++ProcessEventsCalls;
  if (OnProcessEvents)
    OnProcessEvents(*this);
}

void TTestHost::SetBusy(bool Value) {
  Busy = Value;
  ++SetBusyCalls;
}

bool TTestHost::IsAbortRequested() {
  // A negative FAbortAfter turns this off; the count is compared before it grows, so with 1 the
  // first check sees 0 and passes, and the second sees 1 and aborts.
  if (FAbortAfter >= 0 && AbortChecks >= FAbortAfter)
    FAbort = true;
  ++AbortChecks;
  return FAbort;
}

std::string TTestHost::Text() const {
  std::string Result;
  for (size_t I = 0; I < Lines.size(); ++I) {
    if (I > 0)
      Result += '\n';
    Result += Lines[I];
  }
  return Result;
}
