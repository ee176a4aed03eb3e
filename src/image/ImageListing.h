// The directory of an image as "tesspack-cli list" prints it, with the
// segments of the executable packages it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Host.h"
#include "common/Stream.h"
#include "convert/Tqx.h"

namespace tesspack::image {

// One line per segment, indented by four blanks: the address (8 hex
// digits), the unpacked size, "->", the stored size, and the stored size
// as a share of the unpacked one with one decimal ("-" for an empty
// segment), e.g. "    24000000        8192 ->       3072   37.5%".
std::string TqxSegmentLine(const convert::TTqxSegment& Segment);

// The image entry Name whose DataSize bytes start at DataStart of Image as
// the listing reports it: a package when Name ends in ".tqx" (case ignored)
// and the data begins with "TQX" and a zero byte, with its segments, or
// Damaged when its table is cut short (by its DataSize or by the end of the
// image).
common::TListedFile ListedFile(common::TStream& Image, const std::string& Name, uint64_t DataStart,
                               uint32_t DataSize);
// The segment lines of File: none for a file that is no package, the one
// line "    (damaged package: segment table incomplete)" for a damaged one.
std::vector<std::string> TqxListingLines(const common::TListedFile& File);
// The same for the entry, read as ListedFile reads it.
std::vector<std::string> TqxListingLines(common::TStream& Image, const std::string& Name,
                                         uint64_t DataStart, uint32_t DataSize);

// One line per entry exactly as Extract logs it (name padded to the
// longest name, size text padded to 10), under an executable package one
// indented line per segment (TqxListingLines), then an empty line and
// "%d file(s)". Each file is reported to Host.ImageFileListed after its
// lines.
void ListImage(common::TOperationHost& Host, const std::filesystem::path& ImageFile);

} // namespace tesspack::image
