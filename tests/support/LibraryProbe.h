#pragma once

#include <string>

// True while the process holds the library file loaded.
bool IsLibraryLoaded(const std::string& FileName);
// An export of a library the process already holds, without loading it; null when the
// library is not loaded or lacks the export.
void* LoadedLibrarySymbol(const std::string& FileName, const char* Name);
