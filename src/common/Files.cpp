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

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  if (!Path.empty() && IsSeparator(Path.back()))
    return Path;
  return Path + Platform::PathDelim;
}

std::string ExpandHomeFolder(const std::string& Path) {
  if (Path.empty() || Path[0] != '~' || (Path.size() > 1 && !IsSeparator(Path[1])))
    return Path;
  const char* Variable = std::getenv("HOME");
  std::string Home = Variable && *Variable ? Variable : Platform::GetHomeFolder();
  // "~/x" takes the separator from the text; "~" alone is the folder itself.
  while (Home.size() > 1 && IsSeparator(Home.back()))
    Home.pop_back();
  return Home + Path.substr(1);
}

std::string ExtractFileDir(const std::string& FileName) {
  size_t Pos = FileName.find_last_of(std::string("/") + Platform::PathDelim);
  if (Pos == std::string::npos)
    return std::string();
  if (Pos == 0)
    return FileName.substr(0, 1);
  return FileName.substr(0, Pos);
}

std::string ExtractFileName(const std::string& FileName) {
  size_t Pos = FileName.find_last_of(std::string("/") + Platform::PathDelim);
  return Pos == std::string::npos ? FileName : FileName.substr(Pos + 1);
}

bool FileExists(const std::string& FileName) {
  std::error_code Error;
  return !FileName.empty() && fs::is_regular_file(ToPath(FileName), Error);
}

bool DirectoryExists(const std::string& Folder) {
  std::error_code Error;
  return !Folder.empty() && fs::is_directory(ToPath(Folder), Error);
}

bool ForceDirectories(const std::string& Folder) {
  if (Folder.empty())
    return true;
  std::error_code Error;
  fs::create_directories(ToPath(Folder), Error);
  return DirectoryExists(Folder);
}

void CreateFolders(const std::string& Folder) {
  if (Folder.empty())
    return;
  std::error_code Error;
  fs::create_directories(ToPath(Folder), Error);
  if (!Error || Error == std::errc::file_exists || Error == std::errc::not_a_directory)
    return;
  throw EError("Cannot create folder \"" + Folder + "\". " + Error.message());
}

bool PathTaken(const std::string& Path) {
  std::error_code Error;
  return !Path.empty() && fs::exists(fs::symlink_status(ToPath(Path), Error));
}

bool DeleteFile(const std::string& FileName) {
  std::error_code Error;
  return fs::remove(ToPath(FileName), Error) && !Error;
}

namespace {

// Path: the folders from the top down to Folder, by identity, so that a
// link leading back to one of them is found instead of followed forever.
void FindAllFilesBelow(const std::string& Folder, std::vector<std::string>& List,
                       std::vector<std::string>* HiddenSystem,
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
    throw EError("Cannot read folder \"" + Folder + "\". " + Reason);
  }
  Platform::TFileIdentity Identity;
  if (!Platform::GetFileIdentity(Folder, Identity))
    throw EError("Cannot read folder \"" + Folder + "\". " + Platform::LastFileErrorText());
  if (std::find(Path.begin(), Path.end(), Identity) != Path.end())
    throw EError("Cannot read folder \"" + Folder +
                 "\". It leads back to a folder that holds it (a loop of links)");
  Path.push_back(Identity);
  const std::string Base = IncludeTrailingPathDelimiter(Folder);
  for (const Platform::TFolderEntry& Entry : Entries) {
    // Links to folders are followed: what they hold is part of the input.
    if (Entry.IsFolder)
      FindAllFilesBelow(Base + Entry.Name, List, HiddenSystem, Path);
    else if (Entry.HiddenSystem && HiddenSystem)
      HiddenSystem->push_back(Base + Entry.Name);
    else
      List.push_back(Base + Entry.Name);
  }
  Path.pop_back();
}

} // namespace

void FindAllFiles(const std::string& Folder, std::vector<std::string>& List,
                  std::vector<std::string>* HiddenSystem) {
  std::vector<Platform::TFileIdentity> Path;
  FindAllFilesBelow(Folder, List, HiddenSystem, Path);
}

void ReplaceFile(const std::string& Source, const std::string& Target) {
  std::string Reason;
  bool InUse = false;
  // Windows refuses a replacement for a moment while another one of the same
  // target is under way (two builds to one output); POSIX renames never fail
  // that way. A few short retries ride it out; a lasting failure is reported.
  for (int Attempt = 0; Attempt < 20; ++Attempt) {
    if (Platform::FileReplace(Source, Target, Reason, InUse))
      return;
    std::error_code Ignored;
    if (!fs::is_regular_file(ToPath(Source), Ignored) ||
        (fs::exists(ToPath(Target), Ignored) && !fs::is_regular_file(ToPath(Target), Ignored)))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The user knows the target, not our temporary name.
  if (InUse)
    throw EError("Cannot replace \"" + Target + "\": it is open in another program");
  std::error_code Ignored;
  if (fs::exists(ToPath(Target), Ignored) && !fs::is_regular_file(ToPath(Target), Ignored))
    throw EError("Could not delete file \"" + Target + "\". " + Reason);
  throw EError("Could not rename file \"" + Source + "\" to \"" + Target + "\". " + Reason);
}

std::string AbsolutePath(const std::string& Path) {
  if (Path.empty() || ToPath(Path).is_absolute())
    return Path;
  std::error_code Error;
  const std::filesystem::path Current = std::filesystem::current_path(Error);
  if (Error)
    throw EError("The current folder cannot be found (" + Error.message() +
                 "), so the relative path \"" + Path + "\" names nothing");
  return FromPath(Current / ToPath(Path));
}

} // namespace tesspack::common
