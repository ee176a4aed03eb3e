#pragma once

#include <string>

// True while the process holds the library file loaded.
bool IsLibraryLoaded(const std::string& FileName);
