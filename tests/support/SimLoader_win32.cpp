#include "support/SimLoader.h"

#include <filesystem>
#include <windows.h>

std::string SimLibraryFolderName() {
  return "bin";
}
std::string SimLibraryFileName() {
  return "CubeProgrammer_API.dll";
}

void* SimLoad(const std::string& Path, std::string& Error) {
  std::wstring Name = std::filesystem::path(Path).wstring();
  // The library's own folder is searched for what it depends on, as a program loads it.
  HMODULE Handle = ::LoadLibraryExW(Name.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (Handle == nullptr)
    Error = "error " + std::to_string(::GetLastError());
  return reinterpret_cast<void*>(Handle);
}

void* SimSymbol(void* Handle, const char* Name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Handle), Name));
}

void SimUnload(void* Handle) {
  ::FreeLibrary(static_cast<HMODULE>(Handle));
}
