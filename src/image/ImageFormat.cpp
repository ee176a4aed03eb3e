#include "image/ImageFormat.h"

#include "common/Common.h"

namespace tesspack::image {

using namespace common;

std::string FileTableLine(const std::string& Name, int MaxNameLength, uint64_t Size) {
  return PadRight(Name, MaxNameLength, ' ') + " " + PadLeft(SizeToText(Size), 10, ' ');
}

} // namespace tesspack::image
