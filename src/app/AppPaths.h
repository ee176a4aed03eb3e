// Where the window looks for things by default. The programmer folder has an
// answer per platform (AppPaths_posix.cpp, AppPaths_win32.cpp); the
// settings file's place is the same rule everywhere (AppPaths.cpp).
#pragma once

#include <string>
#include <vector>

namespace tesspack::app {

// The programmer tool's usual installation folder, with a trailing
// separator.
std::string DefaultCubeProgPath();
// The first of Folders that exists, else the last one.
std::string FirstExistingFolder(const std::vector<std::string>& Folders);

struct TSettingsLocation {
  std::string FileName;
  // Where the first-start paths lie; ends in a separator.
  std::string DefaultFolder;
  // The file lies in the user's configuration folder, which a save creates
  // when it is missing.
  bool InConfigFolder = false;
};

// Portable mode: a settings file named as the program with ".ini" beside
// it ("tesspack.ini"), even an empty one, is used, with the first-start
// paths in the program's folder. Otherwise the settings live in the user's
// configuration folder ($XDG_CONFIG_HOME/tesspack/tesspack.ini, or
// ~/.config/tesspack/ when unset; %LOCALAPPDATA%\Tesspack\tesspack.ini on
// Windows), with the first-start paths below the documents folder +
// "Tesspack/". ProgramFile is the running program.
TSettingsLocation LocateSettings(const std::string& ProgramFile);

} // namespace tesspack::app
