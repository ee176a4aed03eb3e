// Reading the image directory: one bounds-checked decoder of an entry over
// bytes, and one walker that returns the entries of an image stream. Every
// reader of the directory (Extract, the listing, Download's scan) goes
// through these, so the rules for a damaged entry live here only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Host.h"
#include "common/Stream.h"
#include "image/ImageFormat.h"

namespace tesspack::image {

// Reads a span of bytes front to back; a read that would pass the span's end
// raises "Stream read error" instead of reading bytes that are not there.
class TByteReader {
public:
  TByteReader(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  size_t Position() const { return FPosition; }
  size_t Remaining() const { return FSize - FPosition; }
  void Seek(size_t Position);
  void Read(void* Buffer, size_t Count);
  // The bytes before the next zero byte among the next MaxCount bytes (the
  // zero is consumed); false, with nothing consumed, when there is none.
  bool ReadZeroTerminated(size_t MaxCount, std::string& Text);

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPosition = 0;
};

// One directory entry as read from an image.
struct TDirectoryEntry {
  TFileEntryHeader Header{};
  uint64_t Start = 0;     // of the entry, in the image
  std::string Name;       // decoded from Windows-1252 to UTF-8
  uint64_t DataStart = 0; // in bytes, block offsets resolved
};

enum class TEntryStatus {
  Entry,   // an entry was decoded
  End,     // the bytes do not start with "FILE": the directory ends here
  NeedMore // the span ends inside the header or the name
};

// Decodes the entry whose bytes start at Bytes (Start: its offset in the
// image, for messages). The name starts at HeaderSize and must end with its
// zero byte inside the entry's EntrySize. Raises "Damaged image directory:
// entry at offset N has size S" for an EntrySize that would not move past
// the header, and "Damaged image directory: name of entry at offset N runs
// past the entry" for a name without its zero byte inside the entry.
TEntryStatus DecodeEntry(const uint8_t* Bytes, size_t Size, uint64_t Start, TDirectoryEntry& Entry);

// No image size to hold the files against: a caller that takes the image's
// end from the entries themselves (the files' data cannot then exceed it,
// as the walk refuses overlapping data).
constexpr uint64_t UnknownImageSize = UINT64_MAX;

// Walks the directory of an image stream from a start position, reading
// the stream in large blocks. The stream's position is its own between
// calls (a caller may read file data in between).
//
// A directory whose files' data overlap, or whose file sizes together
// exceed ImageSize, is damaged: read as it claims, a small image could make
// a listing or an extract cost gigabytes.
class TDirectoryWalker {
public:
  TDirectoryWalker(common::TStream& Stream, uint64_t Start, uint64_t ImageSize = UnknownImageSize);
  // The next entry; false at the directory's end (the first position that
  // does not read "FILE"). "Stream read error" when the stream ends inside
  // an entry's header or name (a closing position needs a whole header too).
  // "Damaged image directory: files together larger than the image (N
  // bytes)" as soon as the sizes pass ImageSize; "Damaged image directory:
  // data of entries at offset A and B overlap" at the directory's end.
  bool Next(TDirectoryEntry& Entry);
  // Where the next entry starts, or the directory's end after Next gave false.
  uint64_t Position() const { return FPosition; }

private:
  struct TDataRange {
    uint64_t Start, End, Entry;
  };
  void CheckRanges();

  common::TStream& FStream;
  uint64_t FPosition;
  uint64_t FBufferStart;
  std::vector<uint8_t> FBuffer;
  uint64_t FImageSize;
  uint64_t FDataBytes = 0;
  // Of every entry with data: at most 24 bytes per entry of at least 20.
  std::vector<TDataRange> FRanges;
  bool FEnded = false;
};

// Every entry of the directory from the stream's position, with the count
// and the longest name. A directory whose padded file table would be more
// than 64 times its size (a hostile one) gets a MaxNameLength of 0: its
// lines are not padded. ImageSize as for TDirectoryWalker.
std::vector<TDirectoryEntry> ReadDirectoryEntries(common::TStream& Stream, TDirectoryInfo& Info,
                                                  uint64_t ImageSize = UnknownImageSize);
// The same count and longest name without keeping the entries.
void ReadDirectoryInfo(common::TStream& Stream, TDirectoryInfo& Info,
                       uint64_t ImageSize = UnknownImageSize);

// The closing lines of every file table: an empty line and "N file(s)".
void LogFileCount(common::TOperationHost& Host, int Count);

} // namespace tesspack::image
