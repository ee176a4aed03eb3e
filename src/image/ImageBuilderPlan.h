// The two passes of BuildImage, apart so that a test can write an image
// into a stream of its own (an image past 4 GiB without 4 GiB on disk).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/FileStamp.h"
#include "common/Host.h"
#include "common/Stream.h"
#include "image/BuildRecord.h"
#include "image/ImageBuilder.h"

namespace tesspack::image {

enum class TBuildAction { Copy, ConvertElf, CompressTqx };

struct TBuildItem {
  std::filesystem::path Path; // full path on disk
  std::string Name;           // name in the image, UTF-8, "\" between folders
  std::string AnsiName;       // the same in Windows-1252, as stored
  uint16_t EntrySize = 0;
  TBuildAction Action = TBuildAction::Copy;
  // The file as the plan found it (Stamped: it could be looked at).
  common::TFileStamp Stamp;
  bool Stamped = false;
};

struct TBuildPlan {
  int64_t Started = 0;           // FileClockNow() before any file was looked at
  std::vector<TBuildItem> Items; // in image order
  int MaxNameLength = 0;         // characters
  uint32_t DirectorySize = 0;
  // Temporary files of unfinished writes ("<name>.XXXXXX.tmp") found in
  // the input and left out: Build says so, one line each.
  std::vector<std::filesystem::path> LeftOut;
  // Files the system marks hidden and system (desktop.ini, Thumbs.db): the
  // system's own, not the user's, so left out.
  std::vector<std::filesystem::path> HiddenSystem;
};

// Collects and sorts the input files and runs the first pass (ELF checks,
// names, entry sizes). Raises "no files" for an empty or missing folder,
// and names both files when two give one name in the image.
TBuildPlan PlanImage(const TBuildOptions& Options);

// Writes the whole image from position 0 of an empty Image: the directory
// area, every file's data and entry (second pass), the tail padding and the
// closing log lines. Moves the progress position by one per file. ELF
// programs are converted on Options.Jobs threads and through the package
// cache of Options.CacheFolder; neither changes a byte of the image or log.
// With Previous, the record of the build before, a program whose stamp it
// holds settled is not read again while its package is in the cache; Next,
// when given, is filled with this build's record (all but Output).
void WriteImage(common::TOperationHost& Host, const TBuildOptions& Options, const TBuildPlan& Plan,
                common::TStream& Image, const TBuildRecord* Previous = nullptr,
                TBuildRecord* Next = nullptr);

// Whether Output is the image the build of Record wrote, and every file of
// Plan the one it packed, unchanged since.
bool ImageUpToDate(const TBuildPlan& Plan, const TBuildRecord& Record,
                   const std::filesystem::path& Output);

} // namespace tesspack::image
