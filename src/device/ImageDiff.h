// Says which files of an image a failed comparison with the device touches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Host.h"

namespace tesspack::common {
class TStream;
class TMemoryStream;
} // namespace tesspack::common

namespace tesspack::device {

// The "DIFFERS" lines of a stretch of the image at Offset whose Count bytes
// Expected differ from the device's Actual bytes (ActualCount of them; bytes
// the device did not return count as differing): "DIFFERS (directory)" when
// bytes outside every file's data differ (the directory, gaps, padding),
// then "DIFFERS <name>" for each file whose data differs there, in
// directory order, with the name as stored in the image (control characters
// shown as "\xHH", as in every listing). None when Image is
// not a valid image: it is then plain bytes.
std::vector<std::string> DiffersLines(common::TStream& Image, uint64_t Offset,
                                      const uint8_t* Expected, const uint8_t* Actual,
                                      uint32_t Count, uint64_t ActualCount);

// Compares the Count bytes Expected at image offset Offset with what the
// device returned; on a difference logs the DIFFERS lines and raises
// "verify failed".
void CompareChunk(common::TOperationHost& Host, common::TStream& Image, uint64_t Offset,
                  const uint8_t* Expected, uint32_t Count, common::TMemoryStream& Device);

} // namespace tesspack::device
