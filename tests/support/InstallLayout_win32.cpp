/*
 * Windows installation paths, for example Install "C:\t" gives "C:\t\bin\CubeProgrammer_API.dll".
 */
#include "support/InstallLayout.h"

std::string InstallLibraryFolder(const std::string& Install) {
  return Install + "\\bin";
}

std::string InstallLibraryFile(const std::string& Install) {
  return InstallLibraryFolder(Install) + "\\CubeProgrammer_API.dll";
}
