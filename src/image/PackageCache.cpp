/*
 * Keeps converted packages as files named by a content key, and reads, writes and prunes them.
 * KeyOf hashes the converter's version text, the compression flag and the ELF bytes. EntryPath
 * turns that key into a file name in the folder, and both Find and Store go through it. Find
 * accepts an entry only after its header and checksum match, then refreshes its write time. Store
 * writes the header and the package through an atomic file and records that something was stored.
 * Trim does nothing until a Store has succeeded; then it removes old temporary files and the
 * oldest entries until the total fits the limit.
 */
#include "image/PackageCache.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "common/Text.h"
#include "common/Version.h"
#include "image/BuildRecord.h"

namespace tesspack::image {

using namespace common;

namespace {

// Trim counts only names ending in this suffix or the build-record suffix; it ignores every other
// file in the folder.
const char EntrySuffix[] = ".pkg";
const char TemporarySuffix[] = ".tmp";
// A temporary file this old belongs to a write that was killed, not to one
// still under way in another build.
constexpr std::chrono::hours AbandonedAfter{1};

} // namespace

TPackageCache::TPackageCache(std::filesystem::path Folder, uint64_t Limit)
    : FFolder(std::move(Folder)), FLimit(Limit) {}

// The result depends only on the arguments and the compiled-in version text, so the same ELF bytes
// with the same flag always give the same key.
THash128 TPackageCache::KeyOf(const std::vector<uint8_t>& ElfBytes, bool Compress) {
  TContentHasher Hasher;
  // What the package depends on besides the ELF: the converter (the
  // program's version) and its option. Each part with its length, so no two
  // different inputs run together into the same bytes.
  const std::string Version = VersionText;
  const uint64_t VersionLength = Version.size();
  Hasher.Update(&VersionLength, sizeof(VersionLength));
  Hasher.Update(Version.data(), Version.size());
  // The flag is hashed as a single byte, 1 or 0, so switching compression changes the key and
  // never reuses the other entry.
  const uint8_t Options = Compress ? 1 : 0;
  Hasher.Update(&Options, sizeof(Options));
  const uint64_t ElfLength = ElfBytes.size();
  Hasher.Update(&ElfLength, sizeof(ElfLength));
  Hasher.Update(ElfBytes.data(), ElfBytes.size());
  return Hasher.Finish();
}

// For example, a key whose hex text is K names the file "K.pkg" directly inside FFolder.
std::filesystem::path TPackageCache::EntryPath(const THash128& Key) const {
  return FFolder / ToPath(Key.ToHex() + EntrySuffix);
}

bool TPackageCache::Find(const THash128& Key, std::vector<uint8_t>& Package) const {
  const std::filesystem::path Path = EntryPath(Key);
  try {
    TFileStream File(Path, TFileOpenMode::Read);
    const int64_t Size = File.Size();
    TPackageCacheHeader Header;
    // A file shorter than the 48-byte header cannot hold an entry.
    if (Size < static_cast<int64_t>(sizeof(Header)))
      return false;
    File.ReadBuffer(&Header, sizeof(Header));
    // PackageSize must equal the file size minus the header. For example, a 1,048-byte file must
    // declare exactly 1,000 bytes, so a cut or padded file is rejected before the resize allocates
    // anything.
    if (Header.Magic != PackageCacheMagic || Header.Version != PackageCacheVersion ||
        Header.KeyLow != Key.Low || Header.KeyHigh != Key.High ||
        Header.PackageSize != static_cast<uint64_t>(Size) - sizeof(Header))
      return false;
    Package.resize(static_cast<size_t>(Header.PackageSize));
    File.ReadBuffer(Package.data(), static_cast<int64_t>(Package.size()));
    // The checksum catches a body that was damaged while its length still matches the header.
    const THash128 Sum = HashBytes(Package.data(), Package.size());
    if (Sum.Low != Header.SumLow || Sum.High != Header.SumHigh) {
      Package.clear();
      return false;
    }
  } catch (const std::exception&) {
    Package.clear();
    return false;
  }
  // Errors here are ignored. Trim sorts entries by this time, so a package that was just found
  // moves to the end of the removal order.
  std::error_code Error;
  std::filesystem::last_write_time(Path, std::filesystem::file_time_type::clock::now(), Error);
  return true;
}

void TPackageCache::Store(const THash128& Key, const std::vector<uint8_t>& Package) {
  try {
    // The folder may not exist yet on the first run.
    CreateFolders(FFolder);
    TAtomicFile File(EntryPath(Key));
    const THash128 Sum = HashBytes(Package.data(), Package.size());
    const TPackageCacheHeader Header{PackageCacheMagic, PackageCacheVersion, Key.Low,
                                     Key.High,          Package.size(),      Sum.Low,
                                     Sum.High};
    File.Stream().WriteBuffer(&Header, sizeof(Header));
    File.Stream().WriteBuffer(Package.data(), static_cast<int64_t>(Package.size()));
    File.Commit();
    // This is set only after Commit succeeds, so Trim runs only once this object has added an
    // entry.
    FStored = true;
  } catch (const std::exception&) {
    // A cache that cannot take the entry only means converting next time;
    // an uncommitted entry removes itself.
  }
}

void TPackageCache::Trim() {
  if (!FStored)
    return;
  namespace fs = std::filesystem;
  struct TEntry {
    fs::path Path;
    uint64_t Size;
    fs::file_time_type Time;
  };
  std::vector<TEntry> Entries;
  uint64_t Total = 0;
  const auto Now = fs::file_time_type::clock::now();
  std::error_code Error;
  // The error_code forms never throw. An unreadable folder, or a failed step, simply ends the
  // loop, and the entries gathered so far are kept.
  for (fs::directory_iterator It(FFolder, Error), End; !Error && It != End; It.increment(Error)) {
    std::error_code Look;
    if (!It->is_regular_file(Look))
      continue;
    const std::string Name = FromPath(It->path().filename());
    const fs::file_time_type Time = It->last_write_time(Look);
    if (Look)
      continue;
    // Temporary files are never counted toward the limit. One last written 90 minutes ago is
    // removed; one written 10 minutes ago is left, since another write may still own it.
    if (EndsText(TemporarySuffix, Name)) {
      if (Now - Time > AbandonedAfter)
        fs::remove(It->path(), Look);
      continue;
    }
    // The records of builds (BuildRecord.h) are kept like packages.
    if (!EndsText(EntrySuffix, Name) && !EndsText(BuildRecordSuffix, Name))
      continue;
    const uint64_t Size = It->file_size(Look);
    if (Look)
      continue;
    Entries.push_back({It->path(), Size, Time});
    Total += Size;
  }
  // For example, with the default limit of 256 MiB and 200 MiB of entries, nothing is removed.
  if (Total <= FLimit)
    return;
  // Entries are sorted oldest first by write time, which Find refreshes, so the least recently
  // used go first.
  std::sort(Entries.begin(), Entries.end(),
            [](const TEntry& A, const TEntry& B) { return A.Time < B.Time; });
  for (const TEntry& Entry : Entries) {
    if (Total <= FLimit)
      break;
    std::error_code Remove;
    // Total drops only when a removal succeeds, so a file that cannot be removed stays counted.
    // For example, with a limit of 100 and entries of 60 (oldest), 30 and 40, only the 60 is
    // removed, leaving 70.
    if (fs::remove(Entry.Path, Remove))
      Total -= Entry.Size;
  }
}

} // namespace tesspack::image
