#include "LibraryProbe.h"

#include <dlfcn.h>

bool IsLibraryLoaded(const std::string& FileName) {
  void* Handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!Handle)
    return false;
  dlclose(Handle);
  return true;
}
