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

// The library decodes its 8-bit text as UTF-8, on Windows too: our text goes
// as it is, and nothing the code page lacks is lost.
std::string CubeProgrammerText(const std::string& Utf8) { return Utf8; }

std::string CubeProgrammerTextToUtf8(const std::string& Text) { return Text; }
