#include "LibraryProbe.h"

#include <windows.h>

#include "CodePage.h"

bool IsLibraryLoaded(const std::string& FileName) {
  return GetModuleHandleW(Utf8ToWide(FileName).c_str()) != nullptr;
}
