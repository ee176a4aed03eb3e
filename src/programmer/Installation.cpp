/*
 * Looks at a programmer installation through its files alone: whether the library file exists
 * under the given folder, what to tell the user when it does not, and which loader files the
 * loader folder holds. Each function takes the installation folder as given and gets the paths
 * below it from CubeProgrammerLibraryFile and CubeProgrammerLoaderFolder.
 */
#include "programmer/Installation.h"

#include <algorithm>

#include "common/Files.h"
#include "common/Platform.h"
#include "common/Text.h"
#include "programmer/CubeProgPaths.h"

namespace tesspack::programmer {

using namespace common;

bool IsProgrammerInstalled(const std::filesystem::path& InstallFolder) {
  std::error_code Error;
  // The error_code overload keeps a missing or unreadable path from throwing; such a path counts
  // as not installed.
  return !InstallFolder.empty() &&
         std::filesystem::is_regular_file(CubeProgrammerLibraryFile(InstallFolder), Error);
}

std::string MissingLibraryMessage(const std::filesystem::path& InstallFolder) {
  if (InstallFolder.empty())
    return "No programmer folder given: give the installation folder of the programmer tool";
  std::string Message = "The programmer folder \"" + FromPath(InstallFolder) +
                        "\" does not hold the programmer library (looked for " +
                        FromPath(CubeProgrammerLibraryFile(InstallFolder)) + ")";
  // "x/lib/" names the folder lib as "x/lib" does.
  std::filesystem::path Folder = InstallFolder;
  // Strips trailing separators so that the last real folder name is tested, e.g. "C:/Prog/bin/"
  // becomes "C:/Prog/bin", with Name "bin" and Parent "C:/Prog". A root path ends the loop because
  // it has no relative part.
  while (!Folder.has_filename() && Folder.has_relative_path())
    Folder = Folder.parent_path();
  const std::string Name = FromPath(Folder.filename());
  const std::string Parent = FromPath(Folder.parent_path());
  if ((SameText(Name, "lib") || SameText(Name, "bin")) && !Parent.empty())
    Message += "; give the installation folder above it, \"" + Parent + "\"";
  return Message;
}

bool ListExternalLoaders(const std::filesystem::path& InstallFolder,
                         std::vector<std::string>& Names) {
  if (InstallFolder.empty())
    return false;
  const std::filesystem::path Folder = CubeProgrammerLoaderFolder(InstallFolder);
  std::error_code Error;
  if (!std::filesystem::is_directory(Folder, Error))
    return false;
  std::vector<Platform::TFolderEntry> Entries;
  std::string Reason;
  if (Platform::ListFolder(Folder, Entries, Reason) != Platform::TListResult::Listed)
    return false;
  std::vector<std::string> Files;
  for (const Platform::TFolderEntry& Entry : Entries)
    if (!Entry.IsFolder)
      Files.push_back(FromPath(Entry.Name));
  // All file names are sorted before the filter, so the loaders keep the locale's collation order.
  std::sort(Files.begin(), Files.end(), [](const std::string& A, const std::string& B) {
    return Platform::CompareTextLocale(A, B) < 0;
  });
  const std::string Extension = ".stldr";
  Names.clear();
  for (const std::string& Name : Files)
    if (EndsText(Extension, Name))
      Names.push_back(Name.substr(0, Name.size() - Extension.size()));
  return true;
}

} // namespace tesspack::programmer
