#include "LZ4.h"

// The MSYS2 build of the library first, then a plain build.
const std::vector<std::string>& LZ4LibraryNames() {
  static const std::vector<std::string> Names = {"msys-lz4-1.dll", "lz4.dll"};
  return Names;
}
