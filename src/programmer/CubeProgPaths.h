// Where the programmer library and its loaders sit below the programmer
// tool's installation folder, and how text crosses the library's 8-bit
// interface. Each platform has its own paths (CubeProgPaths_posix.cpp,
// CubeProgPaths_win32.cpp), the text rule is one (CubeProgrammerAPI.cpp); the window's "tool ready"
// test uses the same file name as the session does.
#pragma once

#include <filesystem>

namespace tesspack::programmer {

// The library file: <install>/lib/libCubeProgrammer_API.so here,
// <install>\bin\CubeProgrammer_API.dll on Windows.
std::filesystem::path CubeProgrammerLibraryFile(const std::filesystem::path& InstallFolder);
// The folder handed to the library's setLoadersPath: <install>/bin, without
// a trailing separator.
std::filesystem::path CubeProgrammerLoadersPath(const std::filesystem::path& InstallFolder);
// The folder whose ".stldr" files are offered as external loaders:
// <install>/bin/ExternalLoader.
std::filesystem::path CubeProgrammerLoaderFolder(const std::filesystem::path& InstallFolder);

// The line that follows "ST-LINK adapter not found": what to check on this
// system.
const char* ProbeAccessHint();

} // namespace tesspack::programmer
