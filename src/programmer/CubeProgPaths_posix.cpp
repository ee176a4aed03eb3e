/*
 * Joins fixed components onto the installation folder; nothing here checks that they exist.
 */
#include "programmer/CubeProgPaths.h"

namespace tesspack::programmer {

std::filesystem::path CubeProgrammerLibraryFile(const std::filesystem::path& InstallFolder) {
  // Unlike Windows, the shared library lies under lib while the loaders stay under bin.
  return InstallFolder / "lib" / "libCubeProgrammer_API.so";
}

// Joining a plain name adds no trailing separator.
std::filesystem::path CubeProgrammerLoadersPath(const std::filesystem::path& InstallFolder) {
  return InstallFolder / "bin";
}

std::filesystem::path CubeProgrammerLoaderFolder(const std::filesystem::path& InstallFolder) {
  return InstallFolder / "bin" / "ExternalLoader";
}

const char* ProbeAccessHint() {
  return "Check the probe's USB cable; an ordinary user needs the probe's udev rule installed and "
         "the probe replugged afterwards (see man tesspack-cli).";
}

} // namespace tesspack::programmer
