// Temporary folders and small file helpers for tests. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh, empty folder in the system's temporary folder, removed with
// everything in it when the object goes. Its path is resolved (no links on
// the way), so it compares equal to what the current directory reports.
class TTempFolder {
public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder, without a trailing separator.
  const std::string& Path() const { return FPath; }
  // Path + separator + Relative ("/" works between folder names in Relative and becomes
  // the native separator).
  std::string operator/(const std::string& Relative) const;

private:
  std::string FPath;
};

// Writes Data to a file, creating the missing folders on the way.
void WriteFile(const std::string& FileName, const std::string& Data);
void WriteFile(const std::string& FileName, const std::vector<uint8_t>& Data);
// The whole file; throws EError when it cannot be read.
std::string ReadFile(const std::string& FileName);
// Whether anything (file, folder, link) exists at the path.
bool PathExists(const std::string& Path);
// Whether the path names a regular file (links followed).
bool IsFile(const std::string& Path);
// Makes the folder and the missing ones on its way; throws EError when it
// cannot.
void MakeFolders(const std::string& Folder);
// Makes a file of Size bytes that takes no room on disk (a hole).
void MakeSparseFile(const std::string& FileName, uint64_t Size);
// Size bytes that differ from file to file (Seed) and do not repeat soon.
std::string PatternData(size_t Size, uint32_t Seed);
// Every file and folder below Folder, as relative paths with "/", sorted;
// folders end in "/".
std::vector<std::string> ListTree(const std::string& Folder);
