/*
 * Provides temporary folders that are removed with everything in them, plus helpers that write,
 * read, list and fill files for tests, reporting their own failures as EError. Paths pass through
 * ToPath and FromPath from common/Files.
 */
#include "support/TestFiles.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "common/Error.h"
#include "common/Files.h"

using namespace tesspack::common;

namespace fs = std::filesystem;

TTempFolder::TTempFolder() {
  static std::atomic<unsigned> Counter{0};
  std::random_device Random;
  // The name joins a random number with a process-wide counter. The loop retries only when
  // create_directory returns false without an error, meaning the name already exists.
  for (;;) {
    fs::path Candidate = fs::temp_directory_path() / ("tesspack-test-" + std::to_string(Random()) +
                                                      "-" + std::to_string(Counter++));
    std::error_code Error;
    if (fs::create_directory(Candidate, Error)) {
      // FPath holds the resolved path, falling back to the unresolved one if canonical fails.
      fs::path Resolved = fs::canonical(Candidate, Error);
      FPath = FromPath(Error ? Candidate : Resolved);
      return;
    }
    if (Error)
      throw EError("Cannot create a temporary folder: " + Error.message());
  }
}

TTempFolder::~TTempFolder() {
  std::error_code Error;
  // Tests may leave folders without write permission behind.
  fs::permissions(ToPath(FPath), fs::perms::owner_all, fs::perm_options::add, Error);
  // Errors are collected and ignored, so the destructor never throws.
  fs::remove_all(ToPath(FPath), Error);
}

std::string TTempFolder::operator/(const std::string& Relative) const {
  // "/" in Relative becomes the native separator, as the program writes paths.
  return FromPath((ToPath(FPath) / ToPath(Relative)).make_preferred());
}

void WriteFile(const std::string& FileName, const std::string& Data) {
  fs::path Path = ToPath(FileName);
  // Missing parent folders are created first; that call throws std::filesystem::filesystem_error,
  // not EError.
  if (Path.has_parent_path())
    fs::create_directories(Path.parent_path());
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File.write(Data.data(), static_cast<std::streamsize>(Data.size()));
  // Checked after the write, so a failed open or a failed write both throw.
  if (!File)
    throw EError("Cannot write " + FileName);
}

void WriteFile(const std::string& FileName, const std::vector<uint8_t>& Data) {
  WriteFile(FileName, std::string(Data.begin(), Data.end()));
}

std::string ReadFile(const std::string& FileName) {
  std::ifstream File(ToPath(FileName), std::ios::binary);
  if (!File)
    throw EError("Cannot read " + FileName);
  std::ostringstream Data;
  Data << File.rdbuf();
  return Data.str();
}

bool PathExists(const std::string& Path) {
  std::error_code Error;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(ToPath(Path), Error));
}

bool IsFile(const std::string& Path) {
  std::error_code Error;
  // This follows links, so a link to a regular file counts as a file.
  return fs::is_regular_file(ToPath(Path), Error);
}

void MakeFolders(const std::string& Folder) {
  std::error_code Error;
  fs::create_directories(ToPath(Folder), Error);
  if (Error)
    throw EError("Cannot create folder " + Folder + ": " + Error.message());
}

void MakeSparseFile(const std::string& FileName, uint64_t Size) {
  WriteFile(FileName, "");
  // resize_file extends the empty file with zeros, which stay sparse on file systems that support
  // it.
  fs::resize_file(ToPath(FileName), Size);
}

std::string PatternData(size_t Size, uint32_t Seed) {
  std::string Data(Size, '\0');
  // Multiplying the seed spreads nearby seeds apart. With Seed 0, State starts at 1, and the first
  // step gives 1015568748, whose top byte is 60.
  uint32_t State = Seed * 2654435761u + 1;
  for (char& C : Data) {
    State = State * 1664525u + 1013904223u; // a plain LCG: enough to tell files apart
    // The top byte is taken because an LCG's low bits have short periods.
    C = static_cast<char>(State >> 24);
  }
  return Data;
}

std::vector<std::string> ListTree(const std::string& Folder) {
  std::vector<std::string> Result;
  fs::path Root = ToPath(Folder);
  // Throws std::filesystem::filesystem_error when Folder is missing. Entries are relative with '/'
  // separators, and folders get a trailing '/', as in "a/" and "a/b.txt".
  for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Root)) {
    std::u8string Generic = Entry.path().lexically_relative(Root).generic_u8string();
    std::string Relative(Generic.begin(), Generic.end());
    if (Entry.is_directory())
      Relative += '/';
    Result.push_back(Relative);
  }
  // Sorting makes the result independent of the order the file system lists entries in.
  std::sort(Result.begin(), Result.end());
  return Result;
}
