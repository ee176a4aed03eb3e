// The rate and the time left of a transfer, as a progress display shows
// them next to its bar: "512.00 KB/s, 0:42 left". Both front ends use it, so
// the window and the terminal agree.
#pragma once

#include <cstdint>
#include <string>

namespace tesspack::common {

class TTransferRate {
public:
  // A new transfer: Max steps of BytesPerStep bytes each, started at Now
  // (milliseconds of a free-running clock). BytesPerStep 0: the steps are
  // no bytes (files, say), and Text stays empty.
  void Start(int64_t Max, int64_t BytesPerStep, uint32_t Now);
  // The position reached at Now.
  void Update(int64_t Position, uint32_t Now);
  // "R KB/s, M:SS left" (H:MM:SS past an hour); empty until a rate can be
  // told: less than half a second in, or nothing moved yet.
  std::string Text() const;

private:
  int64_t FMax = 0;
  int64_t FBytesPerStep = 0;
  int64_t FStartPosition = -1; // where the clock started: the first position seen
  int64_t FPosition = 0;
  uint32_t FStart = 0;
  uint32_t FElapsed = 0;
};

// "0:42", "12:05", "1:02:03": a duration in whole seconds.
std::string FormatDuration(uint64_t Seconds);

} // namespace tesspack::common
