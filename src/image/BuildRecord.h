// What the last build of one folder into one image file read and wrote,
// kept beside the package cache, so that the next build takes an unchanged
// program's package without reading the program, and a build with nothing
// changed leaves the image as it is.
//
// One file per folder and conversion options, "<key>.rec" (a build of the
// folder into another image file replaces it, and deploy's private images
// share one): a
// header, one record per file of the image in image order and a hash of
// everything before it. A record that is damaged, cut short or of another
// layout is ignored: the build then reads every file, as without one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ContentHash.h"
#include "common/FileStamp.h"

namespace tesspack::image {

struct TBuildOptions;

constexpr char BuildRecordSuffix[] = ".rec";

struct TRecordedFile {
  std::string Name; // in the image
  // Settled: the stamp stands for the contents that were packed (see
  // StampSettled); otherwise the file is read again next time.
  bool Settled = false;
  common::TFileStamp Stamp;
  common::THash128 Key;  // of an ELF program's package in the cache
  uint64_t DataSize = 0; // bytes in the image
};

struct TBuildRecord {
  std::vector<TRecordedFile> Files;
  std::string OutputPath;    // the image file, absolute, as text
  common::TFileStamp Output; // as the build left it
  uint64_t ImageSize = 0;
};

// The record's file for Options' folder and conversion, in
// Options.CacheFolder; empty without a cache.
std::filesystem::path BuildRecordPath(const TBuildOptions& Options);

// False when there is none or it fails a check.
bool LoadBuildRecord(const std::filesystem::path& Path, TBuildRecord& Record);
// Never fails a build: a record that cannot be written only means reading
// every file next time.
void SaveBuildRecord(const std::filesystem::path& Path, const TBuildRecord& Record);

} // namespace tesspack::image
