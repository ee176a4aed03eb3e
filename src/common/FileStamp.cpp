/*
 * A stamp counts as settled only when both of its times lie strictly more than two seconds before
 * the read.
 */
#include "common/FileStamp.h"

namespace tesspack::common {

namespace {

constexpr int64_t SettleNanoseconds = 2'000'000'000;

} // namespace

bool StampSettled(const TFileStamp& Stamp, int64_t ReadFrom) {
  return Stamp.Modified < ReadFrom - SettleNanoseconds &&
         Stamp.Changed < ReadFrom - SettleNanoseconds;
}

} // namespace tesspack::common
