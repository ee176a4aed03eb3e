#include "LZ4.h"

// The versioned name first: the unversioned link is only present where the
// development package is installed.
const std::vector<std::string>& LZ4LibraryNames() {
  static const std::vector<std::string> Names = {"liblz4.so.1", "liblz4.so"};
  return Names;
}
