/*
 * Produces the output of the list command and the per-file package facts behind it. ListImage
 * checks the image and reads every directory entry first, so the longest name is known. For each
 * entry it then logs the table line and, for a .tqx whose data starts with the package magic, one
 * line per segment taken from ListedFile. A segment table that fails to read marks that file
 * damaged instead of ending the listing.
 */
#include "image/ImageListing.h"

#include <algorithm>

#include "common/Error.h"
#include "common/Format.h"
#include "common/Stream.h"
#include "common/Text.h"
#include "image/ImageCheck.h"
#include "image/ImageDirectory.h"
#include "image/RegularFile.h"

namespace tesspack::image {

using namespace common;
using namespace convert;

std::string TqxSegmentLine(const TTqxSegment& Segment) {
  std::string Ratio = "-";
  if (Segment.Size > 0) {
    // In integers, so no locale can turn the point into a comma.
    uint64_t Tenths = (uint64_t(Segment.StoredSize) * 1000 + Segment.Size / 2) / Segment.Size;
    Ratio = Format("%llu.%llu%%", static_cast<unsigned long long>(Tenths / 10),
                   static_cast<unsigned long long>(Tenths % 10));
  }
  return Format("    %.8X  %10u -> %10u  ", Segment.Address, Segment.Size, Segment.StoredSize) +
         PadLeft(Ratio, 6, ' ');
}

TListedFile ListedFile(TStream& Image, const std::string& Name, uint64_t DataStart,
                       uint32_t DataSize) {
  TListedFile File;
  File.Name = Name;
  File.Size = DataSize;
  // Fewer than four bytes cannot hold the magic, so such a file is listed plainly.
  if (!EndsText(".tqx", Name) || DataSize < 4)
    return File;
  uint32_t Magic = 0;
  Image.SetPosition(static_cast<int64_t>(DataStart));
  // Data the image does not hold is no package to describe.
  if (Image.Read(&Magic, sizeof(Magic)) != sizeof(Magic) || Magic != TqxMagic)
    return File;
  File.IsPackage = true;

  // The package ends where its entry says or where the image ends: a
  // table is checked against the bytes really there before it is read.
  const uint64_t Held =
      std::min<uint64_t>(DataSize, static_cast<uint64_t>(Image.Size()) - DataStart);
  TTqxHeader Header;
  std::vector<TTqxSegment> Segments;
  // Back to the package's start, since reading the magic moved the position.
  Image.SetPosition(static_cast<int64_t>(DataStart));
  try {
    ReadTqxSegments(Image, static_cast<int64_t>(Held), Header, Segments);
  } catch (const EError&) {
    // The rest of the directory is still worth seeing.
    File.Damaged = true;
    return File;
  }
  for (const TTqxSegment& Segment : Segments)
    File.Segments.push_back({Segment.Address, Segment.Size, Segment.StoredSize});
  return File;
}

std::vector<std::string> TqxListingLines(const TListedFile& File) {
  std::vector<std::string> Lines;
  if (File.Damaged)
    Lines.push_back("    (damaged package: segment table incomplete)");
  for (const TListedSegment& Segment : File.Segments)
    Lines.push_back(TqxSegmentLine({Segment.Address, Segment.Size, 0, Segment.StoredSize}));
  return Lines;
}

std::vector<std::string> TqxListingLines(TStream& Image, const std::string& Name,
                                         uint64_t DataStart, uint32_t DataSize) {
  return TqxListingLines(ListedFile(Image, Name, DataStart, DataSize));
}

void ListImage(TOperationHost& Host, const std::filesystem::path& ImageFile) {
  RequireRegularFile(ImageFile);
  TFileStream Image(ImageFile, TFileOpenMode::Read);
  CheckImage(Image, ImageFile, TImageCheck::Directory);
  // The directory walk starts at position 0, wherever the check left the stream.
  Image.SetPosition(0);
  TDirectoryInfo Info;
  const std::vector<TDirectoryEntry> Entries =
      ReadDirectoryEntries(Image, Info, static_cast<uint64_t>(Image.Size()));
  for (const TDirectoryEntry& Entry : Entries) {
    const TListedFile File = ListedFile(Image, Entry.Name, Entry.DataStart, Entry.Header.DataSize);
    Host.Log(FileTableLine(Entry.Name, Info.MaxNameLength, Entry.Header.DataSize));
    for (const std::string& Line : TqxListingLines(File))
      Host.Log(Line);
    Host.ImageFileListed(File);
  }
  LogFileCount(Host, Info.Count);
}

} // namespace tesspack::image
