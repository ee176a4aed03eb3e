/*
 * Loads, queries and unloads the simulator through dlopen, naming the POSIX folder and file of the
 * library.
 */
#include "support/SimLoader.h"

#include <dlfcn.h>

std::string SimLibraryFolderName() {
  return "lib";
}
std::string SimLibraryFileName() {
  return "libCubeProgrammer_API.so";
}

void* SimLoad(const std::string& Path, std::string& Error) {
  // RTLD_NOW resolves every symbol at load time, so missing dependencies fail here; RTLD_LOCAL
  // keeps the library's symbols out of later loads.
  void* Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (Handle == nullptr)
    Error = dlerror();
  return Handle;
}

void* SimSymbol(void* Handle, const char* Name) {
  return dlsym(Handle, Name);
}

void SimUnload(void* Handle) {
  dlclose(Handle);
}
