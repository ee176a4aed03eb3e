#include "common/Files.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "common/Error.h"
#include "common/Platform.h"

namespace tesspack::common {

namespace fs = std::filesystem;

fs::path ToPath(const std::string& Utf8) {
  return fs::path(std::u8string(Utf8.begin(), Utf8.end()));
}

std::string FromPath(const fs::path& Path) {
  std::u8string Text = Path.u8string();
  return std::string(Text.begin(), Text.end());
}

namespace {

bool IsSeparator(char C) {
  return C == '/' || C == Platform::PathDelim;
}

} // namespace

std::string ExpandHomeFolder(const std::string& Path) {
  if (Path.empty() || Path[0] != '~' || (Path.size() > 1 && !IsSeparator(Path[1])))
    return Path;
  const char* Variable = std::getenv("HOME");
  std::string Home = Variable && *Variable ? Variable : FromPath(Platform::GetHomeFolder());
  // "~/x" takes the separator from the text; "~" alone is the folder itself.
  while (Home.size() > 1 && IsSeparator(Home.back()))
    Home.pop_back();
  return Home + Path.substr(1);
}

void CreateFolders(const fs::path& Folder) {
  if (Folder.empty())
    return;
  std::error_code Error;
  fs::create_directories(Folder, Error);
  if (!Error || Error == std::errc::file_exists || Error == std::errc::not_a_directory)
    return;
  throw EError("Cannot create folder \"" + FromPath(Folder) + "\". " + Error.message());
}

namespace {

// Path: the folders from the top down to Folder, by identity, so that a
// link leading back to one of them is found instead of followed forever.
void FindAllFilesBelow(const fs::path& Folder, std::vector<fs::path>& List,
                       std::vector<fs::path>* HiddenSystem,
                       std::vector<Platform::TFileIdentity>& Path) {
  const bool Top = Path.empty();
  // The system's own listing, not std::filesystem: on Windows that one
  // mistakes "\\?\" names and long paths for others.
  std::vector<Platform::TFolderEntry> Entries;
  std::string Reason;
  switch (Platform::ListFolder(Folder, Entries, Reason)) {
  case Platform::TListResult::Listed:
    break;
  case Platform::TListResult::Missing:
    if (Top)
      return;
    Reason = "No such file or directory";
    [[fallthrough]];
  case Platform::TListResult::Failed:
    throw EError("Cannot read folder \"" + FromPath(Folder) + "\". " + Reason);
  }
  Platform::TFileIdentity Identity;
  if (!Platform::GetFileIdentity(Folder, Identity))
    throw EError("Cannot read folder \"" + FromPath(Folder) + "\". " +
                 Platform::LastFileErrorText());
  if (std::find(Path.begin(), Path.end(), Identity) != Path.end())
    throw EError("Cannot read folder \"" + FromPath(Folder) +
                 "\". It leads back to a folder that holds it (a loop of links)");
  Path.push_back(Identity);
  for (const Platform::TFolderEntry& Entry : Entries) {
    // Links to folders are followed: what they hold is part of the input.
    if (Entry.IsFolder)
      FindAllFilesBelow(Folder / Entry.Name, List, HiddenSystem, Path);
    else if (Entry.HiddenSystem && HiddenSystem)
      HiddenSystem->push_back(Folder / Entry.Name);
    else
      List.push_back(Folder / Entry.Name);
  }
  Path.pop_back();
}

} // namespace

void FindAllFiles(const fs::path& Folder, std::vector<fs::path>& List,
                  std::vector<fs::path>* HiddenSystem) {
  std::vector<Platform::TFileIdentity> Path;
  FindAllFilesBelow(Folder, List, HiddenSystem, Path);
}

void ReplaceFile(const fs::path& Source, const fs::path& Target) {
  std::string Reason;
  bool InUse = false;
  // Windows refuses a replacement for a moment while another one of the same
  // target is under way (two builds to one output); POSIX renames never fail
  // that way. A few short retries ride it out; a lasting failure is reported.
  for (int Attempt = 0; Attempt < 20; ++Attempt) {
    if (Platform::FileReplace(Source, Target, Reason, InUse))
      return;
    std::error_code Ignored;
    if (!fs::is_regular_file(Source, Ignored) ||
        (fs::exists(Target, Ignored) && !fs::is_regular_file(Target, Ignored)))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The user knows the target, not our temporary name.
  if (InUse)
    throw EError("Cannot replace \"" + FromPath(Target) + "\": it is open in another program");
  std::error_code Ignored;
  if (fs::exists(Target, Ignored) && !fs::is_regular_file(Target, Ignored))
    throw EError("Could not delete file \"" + FromPath(Target) + "\". " + Reason);
  throw EError("Could not rename file \"" + FromPath(Source) + "\" to \"" + FromPath(Target) +
               "\". " + Reason);
}

fs::path AbsolutePath(const fs::path& Path) {
  if (Path.empty() || Path.is_absolute())
    return Path;
  std::error_code Error;
  const std::filesystem::path Current = std::filesystem::current_path(Error);
  if (Error)
    throw EError("The current folder cannot be found (" + Error.message() +
                 "), so the relative path \"" + FromPath(Path) + "\" names nothing");
  return Current / Path;
}

} // namespace tesspack::common
