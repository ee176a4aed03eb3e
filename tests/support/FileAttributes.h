// The attributes Windows keeps beside a file's permissions. POSIX systems
// have none of them.
#pragma once

#include <string>

// Marks the file hidden and/or system; false where the system has no such
// marks or the file cannot be marked.
bool SetHiddenSystem(const std::string& FileName, bool Hidden, bool System);
