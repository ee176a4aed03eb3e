// The log lines the device operations share: the probe's lines, the
// "DEBUG: " line, the image's size line and the timing line.
#pragma once

#include <cstdint>
#include <string>

#include "common/Host.h"
#include "product/RegionText.h"

namespace tesspack::programmer {
class TCubeProg;
} // namespace tesspack::programmer

namespace tesspack::device {

// An empty line, then the connected probe's serial number, firmware
// version, target voltage and frequency.
void LogProbeLines(common::TOperationHost& Host, programmer::TCubeProg& CubeProg);

// Whether the region at Address gets the "DEBUG: " line.
bool WantsDebugInfo(uint64_t Address);
// "DEBUG: " and the 32 bytes as eight little-endian words in hexadecimal.
std::string DebugInfoLine(const uint8_t* Data32);
// Logs the "DEBUG: " line for regions that call for it; never fails.
void LogDebugInfo(common::TOperationHost& Host, const product::TRegion& Region,
                  programmer::TCubeProg& CubeProg);

// Raises "file system image is too large" unless the image fits the region;
// compared as signed numbers, so a negative region size (e.g. "-1 KB") holds
// nothing rather than everything.
void CheckImageFits(int64_t ImageSize, int64_t RegionSize);
// The image's size line with an empty line before and after, and the check
// above between them (an image that does not fit ends the log there).
void LogImageSizeAndCheckFit(common::TOperationHost& Host, int64_t ImageSize, int64_t RegionSize);

// Elapsed times of the free-running millisecond clock (Platform) are
// unsigned differences.
inline uint32_t ElapsedMilliseconds(uint32_t Start, uint32_t End) {
  return End - Start;
}
// "%.2f seconds => %.2f KB/s" with "." always; 0 ms shows a rate of 0.00.
std::string TimingLine(uint64_t Bytes, uint32_t ElapsedMs);
// An empty line and the timing line of Bytes moved since Start
// (Platform::GetMilliseconds), the clock read now.
void LogTiming(common::TOperationHost& Host, uint64_t Bytes, uint32_t Start);

} // namespace tesspack::device
