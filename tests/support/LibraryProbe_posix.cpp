/*
 * Asks the dynamic loader about libraries already in the process, without ever loading them.
 */
#include "support/LibraryProbe.h"

#include <dlfcn.h>

bool IsLibraryLoaded(const std::string& FileName) {
  // RTLD_NOLOAD returns a handle only when the library is already loaded, but it still adds a
  // reference, which dlclose gives back.
  void* Handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!Handle)
    return false;
  dlclose(Handle);
  return true;
}

void* LoadedLibrarySymbol(const std::string& FileName, const char* Name) {
  void* Handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!Handle)
    return nullptr;
  void* Symbol = dlsym(Handle, Name);
  // The holder's own reference keeps the symbol valid.
  dlclose(Handle);
  return Symbol;
}
