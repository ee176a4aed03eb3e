// Loads the simulator the way a program loads a dynamic library, without the tool's own
// wrapper (the tests here check the binary interface, not the binding), and knows where the
// library lies in an installation folder.
#pragma once

#include <string>

// Folder of the library below the installation folder: "lib" on POSIX systems, "bin" on
// Windows, as in the programmer tool's installations.
std::string SimLibraryFolderName();
// The library's file name in that folder.
std::string SimLibraryFileName();

// Null on failure, with the system's reason in Error.
void* SimLoad(const std::string& Path, std::string& Error);
void* SimSymbol(void* Handle, const char* Name);
void SimUnload(void* Handle);
