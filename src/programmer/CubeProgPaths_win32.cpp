#include "CubeProgPaths.h"

#include "Common.h"

std::string CubeProgrammerLibraryFile(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin\\CubeProgrammer_API.dll";
}

std::string CubeProgrammerLoadersPath(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin";
}

std::string CubeProgrammerLoaderFolder(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin\\ExternalLoader";
}
