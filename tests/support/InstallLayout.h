// Where the programmer library lies in an installation folder on this system, as the
// programmer tool's installations keep it: <Install>/lib/libCubeProgrammer_API.so on POSIX
// systems, <Install>\bin\CubeProgrammer_API.dll on Windows. Tests lay out installations
// with these and check the binding against them, so they are written down here again
// instead of borrowed from the code under test.
#pragma once

#include <string>

// <Install>/lib (Windows: <Install>\bin), without a trailing separator.
std::string InstallLibraryFolder(const std::string& Install);
// The library file in that folder.
std::string InstallLibraryFile(const std::string& Install);
