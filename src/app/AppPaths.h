// Where the window looks for things by default; each platform has its own
// answer (AppPaths_posix.cpp, AppPaths_win32.cpp).
#pragma once

#include <string>

// The programmer tool's usual installation folder, with a trailing
// separator.
std::string DefaultCubeProgPath();
