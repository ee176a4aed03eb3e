/*
 * Maps a failed chunk comparison onto the image's files. ReadFileSpans walks the directory into
 * name and data spans. DiffersLines marks each chunk byte that some span covers and reports every
 * file whose covered bytes differ, plus one directory line for differing bytes outside all files.
 * CompareChunk builds these lines only after the quick whole-chunk match fails, then logs them and
 * raises.
 */
#include "device/ImageDiff.h"

#include <algorithm>
#include <cstring>

#include "common/Error.h"
#include "common/Stream.h"
#include "image/ImageDirectory.h"
#include "image/ImageNames.h"

namespace tesspack::device {

using namespace common;
using namespace image;

namespace {

struct TFileSpan {
  std::string Name;
  uint64_t Start = 0;
  uint64_t End = 0;
};

// The files of the image's directory, or false when it is no valid image.
// One walk over the directory, reading it once however many files it holds.
bool ReadFileSpans(TStream& Image, std::vector<TFileSpan>& Files) {
  try {
    TDirectoryWalker Walker(Image, 0, static_cast<uint64_t>(Image.Size()));
    TDirectoryEntry Entry;
    while (Walker.Next(Entry))
      Files.push_back({Entry.Name, Entry.DataStart, Entry.DataStart + Entry.Header.DataSize});
  } catch (const EError&) {
    return false; // a damaged directory: plain bytes
  }
  // A walk that yields no entries also counts as plain bytes, so no DIFFERS lines are produced.
  return !Files.empty();
}

} // namespace

std::vector<std::string> DiffersLines(TStream& Image, uint64_t Offset, const uint8_t* Expected,
                                      const uint8_t* Actual, uint32_t Count, uint64_t ActualCount) {
  std::vector<TFileSpan> Files;
  if (!ReadFileSpans(Image, Files))
    return {};
  // Index ActualCount or beyond was not returned by the device, so it differs whatever Expected
  // holds; the short-circuit keeps Actual from being read there.
  auto Differs = [&](uint32_t I) { return I >= ActualCount || Expected[I] != Actual[I]; };
  std::vector<std::string> FileLines;
  std::vector<bool> InFile(Count, false);
  const uint64_t End = Offset + Count;
  for (const TFileSpan& File : Files) {
    // The file's span clipped to the chunk: a file at 0x100..0x300 and a chunk of 0x400 bytes at
    // 0x200 give indexes 0 to 0xFF. A span outside the chunk gives From >= To and marks nothing.
    const uint64_t From = std::max(File.Start, Offset), To = std::min(File.End, End);
    bool Found = false;
    for (uint64_t A = From; A < To; ++A) {
      const uint32_t I = static_cast<uint32_t>(A - Offset);
      InFile[I] = true;
      Found = Found || Differs(I);
    }
    if (Found)
      FileLines.push_back("DIFFERS " + ShownName(File.Name));
  }
  std::vector<std::string> Lines;
  for (uint32_t I = 0; I < Count; ++I)
    if (!InFile[I] && Differs(I)) {
      // One directory line at most, however many bytes outside files differ.
      Lines.push_back("DIFFERS (directory)");
      break;
    }
  Lines.insert(Lines.end(), FileLines.begin(), FileLines.end());
  return Lines;
}

void CompareChunk(TOperationHost& Host, TStream& Image, uint64_t Offset, const uint8_t* Expected,
                  uint32_t Count, TMemoryStream& Device) {
  const uint64_t Got = static_cast<uint64_t>(Device.Size());
  // A short read (Got below Count) always goes on to the line-by-line diff.
  if (Got == Count && (Count == 0 || std::memcmp(Device.Memory(), Expected, Count) == 0))
    return;
  for (const std::string& Line : DiffersLines(Image, Offset, Expected, Device.Memory(), Count, Got))
    Host.Log(Line);
  throw EError("verify failed");
}

} // namespace tesspack::device
