#include "programmer/CubeProgPaths.h"

#include "common/Files.h"

namespace tesspack::programmer {

using namespace common;

std::string CubeProgrammerLibraryFile(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin\\CubeProgrammer_API.dll";
}

std::string CubeProgrammerLoadersPath(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin";
}

std::string CubeProgrammerLoaderFolder(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin\\ExternalLoader";
}

const char* ProbeAccessHint() {
  return "Check the probe's USB cable and that the probe's driver is installed.";
}

} // namespace tesspack::programmer
