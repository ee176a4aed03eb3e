#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/Host.h"
#include "common/Stream.h"
#include "image/ImageDirectory.h"
#include "image/ImageFormat.h"

namespace tesspack::image {

// Reads the entry that starts at EntryStart (TDirectoryWalker's rules);
// false at the directory's end. The next entry starts at EntryStart +
// Entry.Header.EntrySize.
bool ReadDirectoryEntry(common::TStream& Stream, uint64_t EntryStart, TDirectoryEntry& Entry);

struct TExtractOptions {
  std::filesystem::path InputFile;  // image file to read
  std::filesystem::path OutputPath; // folder to write into
};

// Writes every file of an image into the output folder. Refuses an image
// that is no regular file, names a folder cannot hold (control characters
// anywhere, device names and a trailing dot or space on Windows) and a
// second entry for a file written already; removes the temporary files a
// killed Extract left beside a file it writes.
void ExtractImage(common::TOperationHost& Host, const TExtractOptions& Options);

} // namespace tesspack::image
