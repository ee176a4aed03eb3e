// The two passes of BuildImage, apart so that a test can write an image
// into a stream of its own (an image past 4 GiB without 4 GiB on disk).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Host.h"
#include "common/Stream.h"
#include "image/ImageBuilder.h"

namespace tesspack::image {

enum class TBuildAction { Copy, ConvertElf, CompressTqx };

struct TBuildItem {
  std::filesystem::path Path; // full path on disk
  std::string Name;           // name in the image, UTF-8, "\" between folders
  std::string AnsiName;       // the same in Windows-1252, as stored
  uint16_t EntrySize = 0;
  TBuildAction Action = TBuildAction::Copy;
};

struct TBuildPlan {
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
void WriteImage(common::TOperationHost& Host, const TBuildOptions& Options, const TBuildPlan& Plan,
                common::TStream& Image);

} // namespace tesspack::image
