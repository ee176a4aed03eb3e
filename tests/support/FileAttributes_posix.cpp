/*
 * POSIX systems keep no hidden or system marks, so marking always fails.
 */
#include "support/FileAttributes.h"

bool SetHiddenSystem(const std::string&, bool, bool) {
  return false;
}
