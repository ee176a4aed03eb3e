#include "convert/LZ4.h"

namespace tesspack::convert {

// The versioned name first: the unversioned link is only present where the
// development package is installed.
const std::vector<std::string>& LZ4LibraryNames() {
  static const std::vector<std::string> Names = {"liblz4.so.1", "liblz4.so"};
  return Names;
}

std::string LZ4SearchPlaces() {
  return "the system's library folders (LD_LIBRARY_PATH, /etc/ld.so.conf) and liblz4's package";
}

} // namespace tesspack::convert
