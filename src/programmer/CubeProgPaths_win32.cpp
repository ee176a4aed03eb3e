/*
 * Joins fixed components onto the installation folder for Windows, where the library file, the
 * loaders path and the external-loader folder all lie under bin; nothing here checks that they
 * exist.
 */
#include "programmer/CubeProgPaths.h"

namespace tesspack::programmer {

std::filesystem::path CubeProgrammerLibraryFile(const std::filesystem::path& InstallFolder) {
  return InstallFolder / "bin" / "CubeProgrammer_API.dll";
}

std::filesystem::path CubeProgrammerLoadersPath(const std::filesystem::path& InstallFolder) {
  return InstallFolder / "bin";
}

std::filesystem::path CubeProgrammerLoaderFolder(const std::filesystem::path& InstallFolder) {
  return InstallFolder / "bin" / "ExternalLoader";
}

const char* ProbeAccessHint() {
  return "Check the probe's USB cable and that the probe's driver is installed.";
}

} // namespace tesspack::programmer
