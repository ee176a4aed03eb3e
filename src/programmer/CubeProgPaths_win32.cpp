#include "CubeProgPaths.h"

#include "CodePage.h"
#include "Common.h"

// Last: its macros (DeleteFile, LoadLibrary ...) would rename our own helpers.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

std::string CubeProgrammerLibraryFile(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin\\CubeProgrammer_API.dll";
}

std::string CubeProgrammerLoadersPath(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin";
}

std::string CubeProgrammerLoaderFolder(const std::string& InstallFolder) {
  return IncludeTrailingPathDelimiter(InstallFolder) + "bin\\ExternalLoader";
}

// The library takes the system's ANSI code page; the conversion replaces
// what the code page lacks, as the library's own tools would.
std::string CubeProgrammerText(const std::string& Utf8) {
  std::wstring Wide = Utf8ToWide(Utf8);
  if (Wide.empty())
    return std::string();
  int Length = WideCharToMultiByte(CP_ACP, 0, Wide.data(), static_cast<int>(Wide.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string Out(static_cast<size_t>(Length > 0 ? Length : 0), '\0');
  if (Length > 0)
    WideCharToMultiByte(CP_ACP, 0, Wide.data(), static_cast<int>(Wide.size()), Out.data(), Length,
                        nullptr, nullptr);
  return Out;
}

std::string CubeProgrammerTextToUtf8(const std::string& Text) {
  if (Text.empty())
    return std::string();
  int Length =
      MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring Wide(static_cast<size_t>(Length > 0 ? Length : 0), L'\0');
  if (Length > 0)
    MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), Wide.data(), Length);
  return WideToUtf8(Wide);
}
