// Crafted images: each costs work and memory bounded by its real size and
// ends with a clear error or a correct result.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestUtil.h"
#include "common/Common.h"
#include "common/Stream.h"
#include "convert/Tqx.h"
#include "image/ImageFormat.h"
#include "image/ImageListing.h"
#include "image/ImageReader.h"
#include "support/Bounded.h"
#include "support/ErrorOf.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

using namespace tesspack::common;
using namespace tesspack::convert;
using namespace tesspack::image;

namespace {

// 512 KB of entries whose names hold no zero byte and run on through every
// following entry to the end of the file: read name by name, the file is
// read about a thousand times over.
std::string RunOnNames() {
  const size_t Size = 512 * 1024, EntrySize = 0x0114;
  std::string Image(Size, 'A');
  for (size_t At = 0; At + EntrySize < Size; At += EntrySize) {
    TFileEntryHeader Header;
    std::memset(&Header, 1, sizeof(Header)); // no zero byte anywhere
    Header.Magic = FileEntryMagic;
    Header.EntrySize = EntrySize;
    Header.HeaderSize = 0x0101;
    std::memcpy(&Image[At], &Header, sizeof(Header));
  }
  Image.back() = '\0';
  return Image;
}

} // namespace

TEST(HostileImage, NamesRunningPastTheirEntriesAreDamage) {
  const std::string Image = RunOnNames();
  TMemoryStream Memory = StreamOf(Image);
  TBoundedStream Stream(Memory, 4 * Image.size());
  TDirectoryInfo Info;
  const std::string Damaged =
      "Damaged image directory: name of entry at offset 0 runs past the entry";
  EXPECT_EQ(ErrorOf([&] { ReadDirectory(Stream, nullptr, nullptr, Info); }), Damaged);

  TTempFolder Temp;
  WriteFile(Temp / "image.bin", Image);
  TTestHost Host;
  EXPECT_EQ(ErrorOf([&] { ListImage(Host, Temp / "image.bin"); }), Damaged);
  EXPECT_TRUE(Host.Lines.empty());
}

// Many entries and one long name: every line would be padded to the long
// name, 1.4 GB for a 512 KB image. Such a table is not padded.
TEST(HostileImage, PaddingStaysWithinTheImageSize) {
  const std::string LongName(60000, 'n');
  std::string Directory = RawEntry(LongName, 1, 0x80000);
  while (Directory.size() < 512 * 1024)
    Directory += RawEntry("a", 1, 0x80000);
  const int Count = static_cast<int>(Directory.size() - LongName.size() - 20) / 20 + 1;
  TTempFolder Temp;
  WriteFile(Temp / "image.bin", Directory + std::string(1024, '\xFF'));
  TTestHost Host;
  ListImage(Host, Temp / "image.bin");
  ASSERT_EQ(Host.Lines.size(), static_cast<size_t>(Count) + 2);
  uint64_t Printed = 0;
  for (const std::string& Line : Host.Lines)
    Printed += Line.size() + 1;
  EXPECT_LT(Printed, 64u * Directory.size());
  EXPECT_EQ(Host.Lines[1], "a    0.00 KB");
  EXPECT_EQ(Host.Lines.back(), Format("%d file(s)", Count));

  // A real directory keeps its padding.
  WriteFile(Temp / "real.bin", RawEntry(std::string(300, 'r'), 1, 0x400) + RawEntry("a", 1, 0x400) +
                                   std::string(1024, '\xFF'));
  Host.Lines.clear();
  ListImage(Host, Temp / "real.bin");
  EXPECT_EQ(Host.Lines[1], FileTableLine("a", 300, 1));
}

// A 1.5 KB image whose package entry claims 0xFFFFFFF0 bytes and a table of
// 0x0FFFFFFE segments: the table is checked against the bytes the file
// holds, so nothing near 4 GiB is asked for.
TEST(HostileImage, PackageCountsAreCheckedAgainstTheFile) {
  std::string Image = RawEntry("evil.tqx", 0xFFFFFFF0u, 0x400);
  Image += std::string(0x400 - Image.size(), '\xFF');
  TTqxHeader Header{TqxMagic, 0x24000000, 0x0FFFFFFE};
  Image.append(reinterpret_cast<const char*>(&Header), sizeof(Header));
  Image += std::string(0x600 - Image.size(), '\x11');
  TTempFolder Temp;
  WriteFile(Temp / "evil.bin", Image);

  TTestHost Host;
  {
    TAllocationLimit Limit(64 << 20);
    ListImage(Host, Temp / "evil.bin");
  }
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"evil.tqx    4.00 GB",
                                                  "    (damaged package: segment table incomplete)",
                                                  "", "1 file(s)"}));
}
