#include "convert/LZ4.h"

#include <windows.h>

#include "common/CodePage.h"
#include "common/Files.h"
#include "common/Platform.h"

namespace tesspack::convert {

// The MSYS2 build of the library first, then a plain build, then the names
// lz4's own Windows builds give the DLL.
const std::vector<std::string>& LZ4LibraryNames() {
  static const std::vector<std::string> Names = {"msys-lz4-1.dll", "lz4.dll", "liblz4.dll",
                                                 "liblz4-1.dll"};
  return Names;
}

// The places of the system's search order for a name alone, the user's own
// folders first: liblz4.dll ships beside the program.
std::string LZ4SearchPlaces() {
  wchar_t System[MAX_PATH + 1] = {};
  const UINT Length = GetSystemDirectoryW(System, MAX_PATH + 1);
  std::string Places =
      "the program's folder \"" + common::FromPath(common::Platform::GetExeFolder()) + "\"";
  if (Length > 0 && Length <= MAX_PATH)
    Places += ", the system folder \"" + common::WideToUtf8(std::wstring(System, Length)) + "\"";
  return Places + ", the Windows folder, the current folder and the folders on PATH";
}

} // namespace tesspack::convert
