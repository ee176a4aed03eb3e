// Files and folders, and the one conversion between our UTF-8 text and paths.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tesspack::common {

// Text of ours is UTF-8; std::filesystem reads narrow text in the system's code page on
// Windows, so paths go through these two and nowhere else.
std::filesystem::path ToPath(const std::string& Utf8);
std::string FromPath(const std::filesystem::path& Path);

// "~" and "~/..." (or "~\\..." with the system's separator) name the user's
// home folder ($HOME when set, as a shell reads it); any other text is
// returned as it is. For paths a shell did not expand: typed into a field,
// or after "=" in "--file=~/x.img". Text in, text out: "~" is something
// typed, not a path yet.
std::string ExpandHomeFolder(const std::string& Path);
// std::filesystem::create_directories that raises "Cannot create folder
// "<Folder>". <reason>" ("Read-only file system"). Something other than a
// folder in the way is left to the file that is created next, which then
// says so. An empty Folder (a file name without one) creates nothing.
void CreateFolders(const std::filesystem::path& Folder);
// Appends the full path of every file below Folder, in directory order;
// links to folders are followed, and one that leads back to a folder on
// its own path raises "Cannot read folder "<folder>". It leads back to a
// folder that holds it (a loop of links)". A missing Folder holds no files;
// a folder that cannot be read raises "Cannot read folder "<folder>".
// <reason>", so that no file is left out unnoticed. With HiddenSystem, files
// the system marks hidden and system (Windows only) go there instead.
void FindAllFiles(const std::filesystem::path& Folder, std::vector<std::filesystem::path>& List,
                  std::vector<std::filesystem::path>* HiddenSystem = nullptr);
// Puts a finished file in the place of another in one step, so a failure
// leaves the previous target as it was; the error names the system's
// reason, and a target open in another program is reported by its own name.
void ReplaceFile(const std::filesystem::path& Source, const std::filesystem::path& Target);
// Path made absolute against the current folder (an empty or absolute one
// as it is). Raises when the current folder has no path any more (deleted
// meanwhile): the relative path then names nothing.
std::filesystem::path AbsolutePath(const std::filesystem::path& Path);

} // namespace tesspack::common
