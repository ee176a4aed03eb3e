#include "programmer/Installation.h"

#include <algorithm>

#include "common/Files.h"
#include "common/Platform.h"
#include "common/Text.h"
#include "programmer/CubeProgPaths.h"

namespace tesspack::programmer {

using namespace common;

bool IsProgrammerInstalled(const std::string& InstallFolder) {
  return !InstallFolder.empty() && FileExists(CubeProgrammerLibraryFile(InstallFolder));
}

std::string MissingLibraryMessage(const std::string& InstallFolder) {
  if (InstallFolder.empty())
    return "No programmer folder given: give the installation folder of the programmer tool";
  std::string Message = "The programmer folder \"" + InstallFolder +
                        "\" does not hold the programmer library (looked for " +
                        CubeProgrammerLibraryFile(InstallFolder) + ")";
  std::string Folder = InstallFolder;
  while (Folder.size() > 1 && (Folder.back() == '/' || Folder.back() == Platform::PathDelim))
    Folder.pop_back();
  const std::string Name = ExtractFileName(Folder);
  const std::string Parent = ExtractFileDir(Folder);
  if ((SameText(Name, "lib") || SameText(Name, "bin")) && !Parent.empty())
    Message += "; give the installation folder above it, \"" + Parent + "\"";
  return Message;
}

bool ListExternalLoaders(const std::string& InstallFolder, std::vector<std::string>& Names) {
  if (InstallFolder.empty())
    return false;
  const std::string Folder = CubeProgrammerLoaderFolder(InstallFolder);
  if (!DirectoryExists(Folder))
    return false;
  std::vector<Platform::TFolderEntry> Entries;
  std::string Reason;
  if (Platform::ListFolder(Folder, Entries, Reason) != Platform::TListResult::Listed)
    return false;
  std::vector<std::string> Files;
  for (const Platform::TFolderEntry& Entry : Entries)
    if (!Entry.IsFolder)
      Files.push_back(Entry.Name);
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
