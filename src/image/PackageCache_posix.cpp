/*
 * Chooses the default package cache folder on POSIX systems from the environment.
 */
#include <cstdlib>

#include "common/Files.h"
#include "common/Platform.h"
#include "image/PackageCache.h"

namespace tesspack::image {

// The XDG rule: a relative $XDG_CACHE_HOME is ignored.
std::filesystem::path DefaultPackageCacheFolder() {
  const char* Cache = std::getenv("XDG_CACHE_HOME");
  std::string Folder;
  if (Cache != nullptr && Cache[0] == '/') {
    Folder = Cache;
  } else {
    const char* Home = std::getenv("HOME");
    // HOME is used only when it is absolute; otherwise the platform's home folder stands in.
    Folder = (Home != nullptr && Home[0] == '/')
                 ? std::string(Home)
                 : common::FromPath(common::Platform::GetHomeFolder());
    if (Folder.back() != '/')
      Folder += '/';
    Folder += ".cache";
  }
  // Either branch may end without a separator; for example, "/tmp/c" becomes
  // "/tmp/c/tesspack/packages/".
  if (Folder.back() != '/')
    Folder += '/';
  return common::ToPath(Folder + "tesspack/packages/");
}

} // namespace tesspack::image
