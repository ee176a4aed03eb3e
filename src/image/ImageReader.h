#pragma once

#include <string>
#include <vector>

#include "Host.h"
#include "ImageFormat.h"
#include "Stream.h"

// One directory entry as read from an image.
struct TDirectoryEntry {
  TFileEntryHeader Header{};
  std::string Name;       // decoded from Windows-1252 to UTF-8
  uint64_t DataStart = 0; // in bytes, block offsets resolved
};

// Reads the entry that starts at EntryStart. Returns false when the four
// bytes there are not "FILE" (the end of the directory; the stream then
// stands 18 bytes past EntryStart). Raises "Stream read error" when the
// stream ends inside the header or the name, and a damaged-directory error
// for an EntrySize that would not move past the header (a walk would never
// end). The next entry starts at EntryStart + Entry.Header.EntrySize.
bool ReadDirectoryEntry(TStream& Stream, uint64_t EntryStart, TDirectoryEntry& Entry);

// Walks the directory from the stream's position; appends names and
// SizeToText of each entry's DataSize to the lists that are given.
void ReadDirectory(TStream& Stream, std::vector<std::string>* Names, std::vector<std::string>* Sizes,
                   TDirectoryInfo& Info);

struct TExtractOptions {
  std::string InputFile;   // image file to read
  std::string OutputPath;  // folder to write into
};

// Writes every file of an image into the output folder.
void ExtractImage(TOperationHost& Host, const TExtractOptions& Options);
