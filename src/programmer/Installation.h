// What an installation of the programmer tool offers, found from its files
// alone: the library is never loaded here, so the window can ask without
// bringing the library (and its Qt) into its own process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tesspack::programmer {

// Whether the programmer library file exists below InstallFolder.
bool IsProgrammerInstalled(const std::filesystem::path& InstallFolder);
// What to tell the user whose programmer folder does not hold the library:
// the file looked for and, for a folder named like the installation's
// "lib" or "bin" folder, its parent as the folder to give instead.
std::string MissingLibraryMessage(const std::filesystem::path& InstallFolder);

// The external loaders of the installation: the names of the ".stldr" files
// (any case) of its loader folder without that extension, in the order of
// the locale's collation of the file names. False when the folder does not
// exist (Names is then left alone).
bool ListExternalLoaders(const std::filesystem::path& InstallFolder,
                         std::vector<std::string>& Names);

} // namespace tesspack::programmer
