#include "CubeProgPaths.h"

#include "Common.h"

std::string CubeProgrammerLibraryFile(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "lib/libCubeProgrammer_API.so";
}

std::string CubeProgrammerLoadersPath(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin";
}

std::string CubeProgrammerLoaderFolder(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin/ExternalLoader";
}

// The multibyte encoding of a Linux system is UTF-8: nothing to convert.
std::string CubeProgrammerText(const std::string& Utf8) {
  return Utf8;
}

std::string CubeProgrammerTextToUtf8(const std::string& Text) {
  return Text;
}
