// Packages made from ELF programs, kept in a folder by their content, so a
// build converts only the programs that changed since an earlier one.
//
// One file per package, "<key in hex>.pkg": a header (TPackageCacheHeader)
// and the package. The key is a content hash of the ELF file's bytes, the
// conversion options and the program's version; the header repeats it and
// holds the package's length and a hash of it, and an entry is used only
// when all of them hold. Entries are written under a unique temporary name
// and renamed into place, without syncing: an entry cut short by a crash
// fails its check and is made again, never packed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ContentHash.h"

namespace tesspack::image {

constexpr uint64_t DefaultPackageCacheLimit = uint64_t(256) << 20;

// The user's cache folder for packages, with a trailing separator:
// $XDG_CACHE_HOME/tesspack/packages/ (~/.cache when the variable is unset or
// not absolute), on Windows %LOCALAPPDATA%\Tesspack\cache\.
std::filesystem::path DefaultPackageCacheFolder();

#pragma pack(push, 1)
struct TPackageCacheHeader {
  uint32_t Magic;   // "TPKC"
  uint32_t Version; // of this layout
  uint64_t KeyLow, KeyHigh;
  uint64_t PackageSize;
  uint64_t SumLow, SumHigh; // HashBytes of the package
};
#pragma pack(pop)
static_assert(sizeof(TPackageCacheHeader) == 48);

constexpr uint32_t PackageCacheMagic = 0x434B5054; // "TPKC"
constexpr uint32_t PackageCacheVersion = 1;

// Safe to use from several threads at once. Nothing here fails a build:
// a folder that cannot be read or written is a cache that holds nothing.
class TPackageCache {
public:
  TPackageCache(std::filesystem::path Folder, uint64_t Limit);

  // The key of the package made from ElfBytes with the given compression.
  static common::THash128 KeyOf(const std::vector<uint8_t>& ElfBytes, bool Compress);
  std::filesystem::path EntryPath(const common::THash128& Key) const;

  // Fills Package with the entry of Key when there is one that passes every
  // check, and marks it used now (so it is kept longest).
  bool Find(const common::THash128& Key, std::vector<uint8_t>& Package) const;
  void Store(const common::THash128& Key, const std::vector<uint8_t>& Package);
  // After Store: removes the entries used least recently until the folder
  // holds at most Limit bytes; also the temporary files of writes that were
  // killed long ago.
  void Trim();

private:
  std::filesystem::path FFolder;
  uint64_t FLimit;
  std::atomic<bool> FStored{false};
};

} // namespace tesspack::image
