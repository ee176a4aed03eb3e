#include "image/ImageCheck.h"

#include <algorithm>
#include <vector>

#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Stream.h"
#include "image/ImageDirectory.h"
#include "image/ImageFormat.h"

namespace tesspack::image {

using namespace common;

namespace {

// An image is padded with 0xFF up to the next multiple of this.
constexpr int64_t ImageSizeUnit = 512;
// An entry is at most 64 KiB: these bytes from its start always decide it.
constexpr uint64_t LargestEntry = 0x10000 + sizeof(TFileEntryHeader);
// Read at a time, so that a directory takes few reads.
constexpr uint64_t CheckWindowSize = 1 << 20;

std::string NotAnImage(const std::filesystem::path& FileName, const std::string& What) {
  return Format("\"%s\" is not a file-system image: ", FromPath(FileName).c_str()) + What;
}

} // namespace

std::string ImageEndsMessage(const std::filesystem::path& FileName, uint64_t Size,
                             const std::string& Where) {
  return Format("\"%s\" ends at byte %llu, inside ", FromPath(FileName).c_str(),
                static_cast<unsigned long long>(Size)) +
         Where;
}

void CheckImage(TStream& Image, const std::filesystem::path& FileName, TImageCheck Check) {
  const int64_t Size = Image.Size();
  uint8_t Start[4] = {};
  Image.SetPosition(0);
  const int64_t Got = Image.Read(Start, sizeof(Start));
  if (Got <= 0)
    throw EError(NotAnImage(FileName, "it is empty"));
  const bool Directory =
      Got == 4 && Start[0] == 'F' && Start[1] == 'I' && Start[2] == 'L' && Start[3] == 'E';
  const bool Erased = std::all_of(Start, Start + Got, [](uint8_t B) { return B == 0xFF; });
  if (!Directory && !Erased) {
    std::string Bytes;
    for (int64_t I = 0; I < Got; ++I)
      Bytes += Format(I == 0 ? "%.2X" : " %.2X", unsigned(Start[I]));
    throw EError(NotAnImage(FileName, "it starts with " + Bytes));
  }
  const uint64_t FileSize = static_cast<uint64_t>(Size);
  std::vector<uint8_t> Window;
  uint64_t WindowStart = 0;
  uint64_t Position = 0;
  for (;;) {
    // Hold a whole entry from Position on, or the rest of the file.
    const uint64_t Rest = FileSize - Position;
    const uint64_t WindowEnd = WindowStart + Window.size();
    if (Position < WindowStart || WindowEnd < Position + std::min(Rest, LargestEntry)) {
      const uint64_t Wanted = std::min(Rest, CheckWindowSize);
      Window.resize(static_cast<size_t>(Wanted));
      Image.SetPosition(static_cast<int64_t>(Position));
      Image.ReadBuffer(Window.data(), static_cast<int64_t>(Wanted));
      WindowStart = Position;
    }
    const size_t Offset = static_cast<size_t>(Position - WindowStart);
    const size_t Held = Window.size() - Offset;
    TDirectoryEntry Entry;
    const TEntryStatus Status =
        DecodeEntry(Held > 0 ? Window.data() + Offset : nullptr, Held, Position, Entry);
    if (Status == TEntryStatus::End)
      break;
    // The whole rest of the file is held, so more bytes would be past its end.
    if (Status == TEntryStatus::NeedMore ||
        Position + Entry.Header.EntrySize + sizeof(TFileEntryHeader) > FileSize)
      throw EError(ImageEndsMessage(FileName, FileSize, "the directory"));
    if (Check == TImageCheck::Whole && Entry.DataStart + Entry.Header.DataSize > FileSize)
      throw EError(ImageEndsMessage(FileName, FileSize, "the data of \"" + Entry.Name + "\""));
    Position += Entry.Header.EntrySize;
  }
  // Checked last: a damaged directory says more than its size does.
  if (Check == TImageCheck::Whole && Size % ImageSizeUnit != 0)
    throw EError(NotAnImage(
        FileName, Format("its size, %lld bytes, is not a multiple of 512", (long long)Size)));
}

} // namespace tesspack::image
