/*
 * Looks up already loaded modules by file name. GetModuleHandleW adds no reference, so nothing
 * needs releasing afterwards.
 */
#include "support/LibraryProbe.h"

#include <windows.h>

#include "common/CodePage.h"

using namespace tesspack::common;

bool IsLibraryLoaded(const std::string& FileName) {
  return GetModuleHandleW(Utf8ToWide(FileName).c_str()) != nullptr;
}

void* LoadedLibrarySymbol(const std::string& FileName, const char* Name) {
  HMODULE Module = GetModuleHandleW(Utf8ToWide(FileName).c_str());
  return Module ? reinterpret_cast<void*>(GetProcAddress(Module, Name)) : nullptr;
}
