// How often a host shows progress: a build of many small files would
// otherwise redraw the bar, or send a progress object, per file.
#pragma once

#include <cstdint>

namespace tesspack::cli {

class TProgressThrottle {
public:
  // The next step goes out whenever it comes (a new progress).
  void Reset() { FShown = false; }
  // Whether a step goes out at Now (ms): the first one, one that Always
  // must (the last, a redraw), and those between at most once an interval.
  // A step that goes out starts the next interval.
  bool Pass(bool Always, uint32_t Now) {
    if (!Always && FShown && Now - FLast < Interval)
      return false;
    FShown = true;
    FLast = Now;
    return true;
  }

private:
  static constexpr uint32_t Interval = 100; // ms
  bool FShown = false;
  uint32_t FLast = 0;
};

} // namespace tesspack::cli
