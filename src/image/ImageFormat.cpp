#include "ImageFormat.h"

#include "Common.h"

std::string FileTableLine(const std::string& Name, int MaxNameLength, uint64_t Size) {
  return PadRight(Name, MaxNameLength, ' ') + " " + PadLeft(SizeToText(Size), 10, ' ');
}
