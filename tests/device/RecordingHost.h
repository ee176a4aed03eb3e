// A host for device tests: records the log and the progress calls, and lets
// a test press Abort from inside the wait loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Host.h"

class TRecordingHost : public TOperationHost {
public:
  std::vector<std::string> Lines;
  std::vector<int64_t> ProgressMax, ProgressPositions;
  int ProcessEventsCalls = 0;
  bool Abort = false;
  // Runs on every ProcessEvents (that is, while the worker is busy).
  std::function<void(TRecordingHost&)> OnProcessEvents;

  void Log(const std::string& Text) override { Lines.push_back(Text); }
  bool IsAbortRequested() override { return Abort; }
  void ClearAbortRequest() override { Abort = false; }
  void SetProgressMax(int64_t Value) override { ProgressMax.push_back(Value); }
  void SetProgressPosition(int64_t Value) override { ProgressPositions.push_back(Value); }
  void ProcessEvents() override {
    ++ProcessEventsCalls;
    if (OnProcessEvents)
      OnProcessEvents(*this);
  }

  // The log as one text, a line break after each line.
  std::string Text() const {
    std::string Result;
    for (const auto& L : Lines)
      Result += L + "\n";
    return Result;
  }
};
