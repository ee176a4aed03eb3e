#include "image/ImageDirectory.h"

#include <algorithm>
#include <cstring>

#include "common/CodePage.h"
#include "common/Error.h"
#include "common/Format.h"
#include "common/Stream.h"
#include "image/ImageNames.h"

namespace tesspack::image {

using namespace common;

void TByteReader::Seek(size_t Position) {
  if (Position > FSize)
    throw EError("Stream read error");
  FPosition = Position;
}

void TByteReader::Read(void* Buffer, size_t Count) {
  if (Count > Remaining())
    throw EError("Stream read error");
  std::memcpy(Buffer, FData + FPosition, Count);
  FPosition += Count;
}

bool TByteReader::ReadZeroTerminated(size_t MaxCount, std::string& Text) {
  const size_t Count = std::min(MaxCount, Remaining());
  const void* Zero = std::memchr(FData + FPosition, 0, Count);
  if (!Zero)
    return false;
  const size_t Length =
      static_cast<size_t>(static_cast<const uint8_t*>(Zero) - (FData + FPosition));
  Text.assign(reinterpret_cast<const char*>(FData + FPosition), Length);
  FPosition += Length + 1;
  return true;
}

TEntryStatus DecodeEntry(const uint8_t* Bytes, size_t Size, uint64_t Start,
                         TDirectoryEntry& Entry) {
  TByteReader Reader(Bytes, Size);
  if (Reader.Remaining() < sizeof(TFileEntryHeader))
    return TEntryStatus::NeedMore;
  TFileEntryHeader Header;
  Reader.Read(&Header, sizeof(Header));
  if (Header.Magic != FileEntryMagic)
    return TEntryStatus::End;
  if (Header.EntrySize < FileEntryHeaderSize)
    throw EError(Format("Damaged image directory: entry at offset %llu has size %u",
                        static_cast<unsigned long long>(Start), unsigned(Header.EntrySize)));
  // The name must end inside its entry: a name that ran on would be read
  // again from every following entry.
  const auto NameRunsOn = [&] {
    return EError(
        Format("Damaged image directory: name of entry at offset %llu runs past the entry",
               static_cast<unsigned long long>(Start)));
  };
  if (Header.HeaderSize >= Header.EntrySize)
    throw NameRunsOn();
  if (Header.HeaderSize > Size)
    return TEntryStatus::NeedMore;
  Reader.Seek(Header.HeaderSize);
  std::string AnsiName;
  if (!Reader.ReadZeroTerminated(Header.EntrySize - Header.HeaderSize, AnsiName)) {
    if (Size < Header.EntrySize)
      return TEntryStatus::NeedMore;
    throw NameRunsOn();
  }
  Entry.Header = Header;
  Entry.Start = Start;
  Entry.Name = AnsiToUtf8(AnsiName);
  Entry.DataStart = EntryDataStart(Header);
  return TEntryStatus::Entry;
}

namespace {

// Large enough that a directory of thousands of entries takes a few reads;
// an entry is at most 64 KiB, so one block always completes one.
constexpr size_t WalkBlockSize = 1 << 16;
// Padding a file table may add, per byte of the directory.
constexpr uint64_t MaxPaddingPerByte = 64;

} // namespace

TDirectoryWalker::TDirectoryWalker(TStream& Stream, uint64_t Start, uint64_t ImageSize)
    : FStream(Stream), FPosition(Start), FBufferStart(Start), FImageSize(ImageSize) {}

void TDirectoryWalker::CheckRanges() {
  // Sorted by start, a range overlaps an earlier one exactly when it starts
  // before the furthest end so far.
  std::sort(FRanges.begin(), FRanges.end(), [](const TDataRange& A, const TDataRange& B) {
    return A.Start != B.Start ? A.Start < B.Start : A.Entry < B.Entry;
  });
  const TDataRange* Furthest = nullptr;
  for (const TDataRange& Range : FRanges) {
    if (Furthest && Range.Start < Furthest->End)
      throw EError(
          Format("Damaged image directory: data of entries at offset %llu and %llu overlap",
                 static_cast<unsigned long long>(std::min(Furthest->Entry, Range.Entry)),
                 static_cast<unsigned long long>(std::max(Furthest->Entry, Range.Entry))));
    if (!Furthest || Range.End > Furthest->End)
      Furthest = &Range;
  }
  FRanges.clear();
  FRanges.shrink_to_fit();
}

bool TDirectoryWalker::Next(TDirectoryEntry& Entry) {
  for (;;) {
    // An entry may end past the bytes read so far (its padding): then
    // nothing of the next one is held yet.
    const uint64_t Offset = FPosition - FBufferStart;
    const size_t Held = Offset < FBuffer.size() ? FBuffer.size() - static_cast<size_t>(Offset) : 0;
    const uint8_t* Bytes = Held > 0 ? FBuffer.data() + Offset : nullptr;
    const TEntryStatus Status = DecodeEntry(Bytes, Held, FPosition, Entry);
    if (Status == TEntryStatus::Entry) {
      FPosition += Entry.Header.EntrySize;
      if (const uint32_t Size = Entry.Header.DataSize) {
        FDataBytes += Size;
        if (FDataBytes > FImageSize)
          throw EError(Format("Damaged image directory: files together larger than the image "
                              "(%llu bytes)",
                              static_cast<unsigned long long>(FImageSize)));
        FRanges.push_back({Entry.DataStart, Entry.DataStart + Size, Entry.Start});
      }
      return true;
    }
    if (Status == TEntryStatus::End) {
      if (!FEnded)
        CheckRanges();
      FEnded = true;
      return false;
    }
    // Keep the undecoded rest, append the next block behind it.
    FBuffer.erase(FBuffer.begin(), FBuffer.end() - static_cast<std::ptrdiff_t>(Held));
    FBufferStart = FPosition;
    FBuffer.resize(Held + WalkBlockSize);
    FStream.SetPosition(static_cast<int64_t>(FBufferStart + Held));
    const int64_t Count = FStream.Read(FBuffer.data() + Held, WalkBlockSize);
    FBuffer.resize(Held + static_cast<size_t>(std::max<int64_t>(Count, 0)));
    if (Count <= 0)
      throw EError("Stream read error");
  }
}

namespace {

// Walks the directory from the stream's position, handing each entry to
// Keep, and fills Info.
template <typename TKeep>
void WalkDirectory(TStream& Stream, TDirectoryInfo& Info, uint64_t ImageSize, TKeep&& Keep) {
  Info.Count = 0;
  Info.MaxNameLength = 0;
  const uint64_t Start = static_cast<uint64_t>(Stream.Position());
  TDirectoryWalker Walker(Stream, Start, ImageSize);
  TDirectoryEntry Entry;
  while (Walker.Next(Entry)) {
    // As the table shows it, control characters escaped.
    Info.MaxNameLength =
        std::max(Info.MaxNameLength, static_cast<int>(Utf8Length(ShownName(Entry.Name))));
    ++Info.Count;
    Keep(Entry);
  }
  // Every line is padded to the longest name, so one long name among many
  // short ones could make a small image print gigabytes. No real directory
  // comes near this bound (it allows names of over 1,000 characters).
  const uint64_t DirectoryBytes = Walker.Position() - Start;
  if (uint64_t(Info.MaxNameLength) * uint64_t(Info.Count) > MaxPaddingPerByte * DirectoryBytes)
    Info.MaxNameLength = 0;
  // Where a reader of single entries would stand: past the closing header.
  Stream.SetPosition(static_cast<int64_t>(Walker.Position() + sizeof(TFileEntryHeader)));
}

} // namespace

std::vector<TDirectoryEntry> ReadDirectoryEntries(TStream& Stream, TDirectoryInfo& Info,
                                                  uint64_t ImageSize) {
  std::vector<TDirectoryEntry> Entries;
  WalkDirectory(Stream, Info, ImageSize,
                [&](TDirectoryEntry& Entry) { Entries.push_back(std::move(Entry)); });
  return Entries;
}

void ReadDirectoryInfo(TStream& Stream, TDirectoryInfo& Info, uint64_t ImageSize) {
  WalkDirectory(Stream, Info, ImageSize, [](TDirectoryEntry&) {});
}

void LogFileCount(TOperationHost& Host, int Count) {
  Host.Log("");
  Host.Log(Format("%d file(s)", Count));
}

} // namespace tesspack::image
