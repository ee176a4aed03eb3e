#include "common/TransferRate.h"

#include "common/Format.h"

namespace tesspack::common {

namespace {

// Below this the rate is mostly the start-up of the first chunk.
const uint32_t MinimumElapsed = 500; // ms

} // namespace

void TTransferRate::Start(int64_t Max, int64_t BytesPerStep, uint32_t Now) {
  FMax = Max;
  FBytesPerStep = BytesPerStep;
  FStartPosition = -1;
  FPosition = 0;
  FStart = Now;
  FElapsed = 0;
}

void TTransferRate::Update(int64_t Position, uint32_t Now) {
  // The clock starts at the first position reported: a transfer that
  // resumes part-way (a download after its directory scan) is timed only
  // for what it moves itself.
  if (FStartPosition < 0) {
    FStartPosition = Position;
    FStart = Now;
  }
  FPosition = Position;
  FElapsed = Now - FStart;
}

std::string TTransferRate::Text() const {
  if (FBytesPerStep <= 0 || FStartPosition < 0 || FElapsed < MinimumElapsed ||
      FPosition <= FStartPosition)
    return "";
  const double Bytes = static_cast<double>(FPosition - FStartPosition) * FBytesPerStep;
  const double BytesPerSecond = Bytes * 1000.0 / FElapsed;
  const double Left = FMax > FPosition ? static_cast<double>(FMax - FPosition) * FBytesPerStep : 0;
  // Two decimals with ".", whatever the user's locale, as the timing line.
  return FormatFixed2(BytesPerSecond / 1024.0) + " KB/s, " +
         FormatDuration(static_cast<uint64_t>(Left / BytesPerSecond + 0.5)) + " left";
}

std::string FormatDuration(uint64_t Seconds) {
  const unsigned long long H = Seconds / 3600, M = Seconds / 60 % 60, S = Seconds % 60;
  return H > 0 ? Format("%llu:%02llu:%02llu", H, M, S) : Format("%llu:%02llu", M, S);
}

} // namespace tesspack::common
