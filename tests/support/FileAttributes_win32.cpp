/*
 * Sets a file's Windows hidden and system attributes, replacing whatever attributes it had before.
 */
#include "support/FileAttributes.h"

#include <windows.h>

#include "common/CodePage.h"

bool SetHiddenSystem(const std::string& FileName, bool Hidden, bool System) {
  DWORD Attributes = (Hidden ? FILE_ATTRIBUTE_HIDDEN : 0) | (System ? FILE_ATTRIBUTE_SYSTEM : 0);
  // With neither mark asked for, FILE_ATTRIBUTE_NORMAL stands for no attributes at all, which
  // clears both marks.
  return SetFileAttributesW(tesspack::common::Utf8ToWide(FileName).c_str(),
                            Attributes ? Attributes : FILE_ATTRIBUTE_NORMAL) != 0;
}
