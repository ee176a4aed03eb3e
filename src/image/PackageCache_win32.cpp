#include <cstdlib>

#include "common/CodePage.h"
#include "common/Platform.h"
#include "image/PackageCache.h"

namespace tesspack::image {

std::string DefaultPackageCacheFolder() {
  const wchar_t* Local = _wgetenv(L"LOCALAPPDATA");
  std::string Folder = (Local != nullptr && Local[0] != 0)
                           ? common::WideToUtf8(Local)
                           : common::Platform::GetHomeFolder() + "AppData\\Local";
  if (Folder.back() != '\\')
    Folder += '\\';
  return Folder + "Tesspack\\cache\\";
}

} // namespace tesspack::image
