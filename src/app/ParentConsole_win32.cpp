#include "app/ParentConsole.h"

#include <cstdio>

#include <windows.h>

namespace tesspack::app {

namespace {

bool Leads(DWORD Which) {
  const HANDLE Handle = GetStdHandle(Which);
  return Handle != nullptr && Handle != INVALID_HANDLE_VALUE &&
         GetFileType(Handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

void UseParentConsole() {
  const bool Out = Leads(STD_OUTPUT_HANDLE);
  const bool Err = Leads(STD_ERROR_HANDLE);
  if ((Out && Err) || !AttachConsole(ATTACH_PARENT_PROCESS))
    return;
  // Only the streams that led nowhere: a redirected one stays redirected.
  if (!Out)
    std::freopen("CONOUT$", "w", stdout);
  if (!Err)
    std::freopen("CONOUT$", "w", stderr);
}

} // namespace tesspack::app
