#include "convert/LZ4.h"

namespace tesspack::convert {

// The MSYS2 build of the library first, then a plain build, then the names
// lz4's own Windows builds give the DLL.
const std::vector<std::string>& LZ4LibraryNames() {
  static const std::vector<std::string> Names = {"msys-lz4-1.dll", "lz4.dll", "liblz4.dll",
                                                 "liblz4-1.dll"};
  return Names;
}

} // namespace tesspack::convert
