/*
 * POSIX installation paths, for example Install "/opt/t" gives
 * "/opt/t/lib/libCubeProgrammer_API.so".
 */
#include "support/InstallLayout.h"

std::string InstallLibraryFolder(const std::string& Install) {
  return Install + "/lib";
}

std::string InstallLibraryFile(const std::string& Install) {
  return InstallLibraryFolder(Install) + "/libCubeProgrammer_API.so";
}
