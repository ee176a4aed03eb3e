/*
 * Chooses the default package cache folder on Windows from LOCALAPPDATA, read as wide text and
 * converted to UTF-8.
 */
#include <cstdlib>

#include "common/CodePage.h"
#include "common/Files.h"
#include "common/Platform.h"
#include "image/PackageCache.h"

namespace tesspack::image {

std::filesystem::path DefaultPackageCacheFolder() {
  const wchar_t* Local = _wgetenv(L"LOCALAPPDATA");
  // When the variable is unset or empty, "AppData\Local" is appended to the home folder's text.
  std::string Folder = (Local != nullptr && Local[0] != 0)
                           ? common::WideToUtf8(Local)
                           : common::FromPath(common::Platform::GetHomeFolder()) + "AppData\\Local";
  if (Folder.back() != '\\')
    Folder += '\\';
  return common::ToPath(Folder + "Tesspack\\cache\\");
}

} // namespace tesspack::image
