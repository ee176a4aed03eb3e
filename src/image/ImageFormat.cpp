/*
 * Builds one file-table line: the escaped name padded to MaxNameLength, a blank, and the size text
 * right-aligned in ten.
 */
#include "image/ImageFormat.h"

#include "common/Format.h"
#include "common/Text.h"
#include "image/ImageNames.h"

namespace tesspack::image {

using namespace common;

std::string FileTableLine(const std::string& Name, int MaxNameLength, uint64_t Size) {
  return PadRight(ShownName(Name), MaxNameLength, ' ') + " " + PadLeft(SizeToText(Size), 10, ' ');
}

} // namespace tesspack::image
