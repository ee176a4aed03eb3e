#include "programmer/CubeProgPaths.h"

#include "common/Files.h"

namespace tesspack::programmer {

using namespace common;

std::string CubeProgrammerLibraryFile(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "lib/libCubeProgrammer_API.so";
}

std::string CubeProgrammerLoadersPath(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin";
}

std::string CubeProgrammerLoaderFolder(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin/ExternalLoader";
}

const char* ProbeAccessHint() {
  return "Check the probe's USB cable; an ordinary user needs the probe's udev rule installed and "
         "the probe replugged afterwards (see man tesspack-cli).";
}

} // namespace tesspack::programmer
