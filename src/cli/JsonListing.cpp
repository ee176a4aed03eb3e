#include "cli/JsonListing.h"

#include <algorithm>

#include "cli/JsonHost.h"
#include "common/Error.h"
#include "common/Stream.h"
#include "common/Text.h"
#include "convert/Tqx.h"
#include "image/ImageCheck.h"
#include "image/ImageDirectory.h"
#include "image/RegularFile.h"

namespace tesspack::cli {

using namespace common;
using namespace convert;
using namespace image;

namespace {

// The segments of a package entry, as list's indented lines show them.
void AddSegments(TJsonObject& File, TStream& Image, const TDirectoryEntry& Entry) {
  const uint32_t DataSize = Entry.Header.DataSize;
  if (!EndsText(".tqx", Entry.Name) || DataSize < 4)
    return;
  uint32_t Magic = 0;
  Image.SetPosition(static_cast<int64_t>(Entry.DataStart));
  if (Image.Read(&Magic, sizeof(Magic)) != sizeof(Magic) || Magic != TqxMagic)
    return;
  const uint64_t Held =
      std::min<uint64_t>(DataSize, static_cast<uint64_t>(Image.Size()) - Entry.DataStart);
  TTqxHeader Header;
  std::vector<TTqxSegment> Segments;
  Image.SetPosition(static_cast<int64_t>(Entry.DataStart));
  try {
    ReadTqxSegments(Image, static_cast<int64_t>(Held), Header, Segments);
  } catch (const EError&) {
    File.Add("damaged", true);
    return;
  }
  std::vector<TJsonObject> Objects;
  for (const TTqxSegment& Segment : Segments)
    Objects.push_back(TJsonObject()
                          .Add("address", Segment.Address)
                          .Add("size", Segment.Size)
                          .Add("stored", Segment.StoredSize));
  File.Add("segments", Objects);
}

} // namespace

void ListImageAsJson(TJsonHost& Host, const std::filesystem::path& ImageFile) {
  RequireRegularFile(ImageFile);
  TFileStream Image(ImageFile, TFileOpenMode::Read);
  CheckImage(Image, ImageFile, TImageCheck::Directory);
  Image.SetPosition(0);
  TDirectoryInfo Info;
  const std::vector<TDirectoryEntry> Entries =
      ReadDirectoryEntries(Image, Info, static_cast<uint64_t>(Image.Size()));
  for (const TDirectoryEntry& Entry : Entries) {
    TJsonObject File;
    File.Add("event", "file").Add("name", Entry.Name).Add("size", Entry.Header.DataSize);
    AddSegments(File, Image, Entry);
    Host.Send(File);
  }
}

} // namespace tesspack::cli
