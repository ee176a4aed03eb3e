// Crafted images: each costs work and memory bounded by its real size and
// ends with a clear error or a correct result.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "ImageTestUtil.h"
#include "common/Format.h"
#include "common/Stream.h"
#include "convert/Tqx.h"
#include "image/ImageDirectory.h"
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
  EXPECT_EQ(ErrorOf([&] { ReadDirectoryEntries(Stream, Info); }), Damaged);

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
  for (uint32_t Data = 0x80010; Directory.size() < 512 * 1024; Data += 16)
    Directory += RawEntry("a", 1, Data);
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
  WriteFile(Temp / "real.bin", RawEntry(std::string(300, 'r'), 1, 0x400) + RawEntry("a", 1, 0x410) +
                                   std::string(1024, '\xFF'));
  Host.Lines.clear();
  ListImage(Host, Temp / "real.bin");
  EXPECT_EQ(Host.Lines[1], FileTableLine("a", 300, 1));
}

// A 1.5 KB image whose package claims a table of 0x0FFFFFFE segments: the
// table is checked against the bytes the file holds, so nothing near 4 GiB
// is asked for. An entry that claims 4 GiB of the image is damage itself.
TEST(HostileImage, PackageCountsAreCheckedAgainstTheFile) {
  const auto ImageOf = [](uint32_t DataSize) {
    std::string Image = RawEntry("evil.tqx", DataSize, 0x400);
    Image += std::string(0x400 - Image.size(), '\xFF');
    TTqxHeader Header{TqxMagic, 0x24000000, 0x0FFFFFFE};
    Image.append(reinterpret_cast<const char*>(&Header), sizeof(Header));
    return Image + std::string(0x600 - Image.size(), '\x11');
  };
  TTempFolder Temp;
  WriteFile(Temp / "evil.bin", ImageOf(0x200));
  WriteFile(Temp / "huge.bin", ImageOf(0xFFFFFFF0u));

  TTestHost Host;
  {
    TAllocationLimit Limit(64 << 20);
    ListImage(Host, Temp / "evil.bin");
    EXPECT_EQ(ErrorOf([&] { ListImage(Host, Temp / "huge.bin"); }),
              "Damaged image directory: files together larger than the image (1536 bytes)");
  }
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"evil.tqx    0.50 KB",
                                                  "    (damaged package: segment table incomplete)",
                                                  "", "1 file(s)"}));
}

namespace {

// An image file of the entries (name, size, data offset) and Size bytes.
std::string ImageWith(const std::vector<std::tuple<std::string, uint32_t, uint32_t>>& Entries,
                      size_t Size) {
  std::string Image;
  for (const auto& [Name, DataSize, Offset] : Entries)
    Image += RawEntry(Name, DataSize, Offset);
  Image += std::string(1024, '\xFF');
  return Image + std::string(Size - Image.size(), 'd');
}

} // namespace

// Entries that claim more data than the image holds, or the same bytes
// twice, are a damaged directory for every reader, before a line is listed
// or a file written; an 89 KB image once listed 188 MB of files and a
// 311 KB one extracted 524 MB.
TEST(HostileImage, DataClaimedTwiceOrBeyondTheImage) {
  const std::string Overlap = "Damaged image directory: data of entries at offset ";
  const std::string Larger = "Damaged image directory: files together larger than the image ";
  const struct {
    const char* What;
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> Entries;
    size_t Size;
    std::string Error;
  } Cases[] = {
      {"back to back", {{"a", 0x100, 0x440}, {"b", 0x100, 0x540}, {"c", 0, 0x540}}, 0x800, ""},
      {"in reverse order", {{"a", 0x100, 0x540}, {"b", 0x100, 0x440}}, 0x800, ""},
      {"empty files share a place", {{"a", 0, 0x440}, {"b", 0, 0x440}, {"c", 4, 0x440}}, 0x800, ""},
      {"the same data",
       {{"a", 0x100, 0x440}, {"b", 0x100, 0x440}},
       0x800,
       Overlap + "0 and 20 overlap"},
      {"one byte shared",
       {{"a", 0x100, 0x440}, {"b", 0x100, 0x53F}},
       0x800,
       Overlap + "0 and 20 overlap"},
      {"inside another, listed later",
       {{"a", 0x10, 0x440}, {"big", 0x300, 0x450}, {"c", 0x10, 0x600}},
       0x800,
       Overlap + "20 and 44 overlap"},
      {"sizes past the image",
       {{"a", 0x500, 0x440}, {"b", 0x400, 0x940}},
       0x800,
       Larger + "(2048 bytes)"},
  };
  for (const auto& Case : Cases) {
    const std::string Image = ImageWith(Case.Entries, Case.Size);
    TMemoryStream Memory = StreamOf(Image);
    TBoundedStream Stream(Memory, 4 * Image.size());
    TDirectoryInfo Info;
    EXPECT_EQ(ErrorOf([&] { ReadDirectoryEntries(Stream, Info, Image.size()); }),
              Case.Error.empty() ? "(no error)" : Case.Error)
        << Case.What;

    TTempFolder Temp;
    WriteFile(Temp / "image.bin", Image);
    TTestHost List, Extracted;
    EXPECT_EQ(ErrorOf([&] { ListImage(List, Temp / "image.bin"); }),
              Case.Error.empty() ? "(no error)" : Case.Error)
        << Case.What;
    TExtractOptions Options;
    Options.InputFile = Temp / "image.bin";
    Options.OutputPath = Temp / "out";
    EXPECT_EQ(ErrorOf([&] { ExtractImage(Extracted, Options); }),
              Case.Error.empty() ? "(no error)" : Case.Error)
        << Case.What;
    if (!Case.Error.empty()) {
      EXPECT_TRUE(List.Lines.empty()) << Case.What;
      EXPECT_TRUE(Extracted.Lines.empty()) << Case.What;
      EXPECT_FALSE(PathExists(Temp / "out")) << Case.What;
    }
  }
}

// Thousands of entries over the same 64 KB: refused after one pass over
// the directory, within a small read budget and memory.
TEST(HostileImage, ManyEntriesOverOneRangeCostTheirSize) {
  std::string Directory;
  for (int I = 0; I < 4000; ++I)
    Directory += RawEntry(Format("f%04d.bin", I), 0x10000, 0x20000);
  Directory += std::string(0x20000 - Directory.size(), '\xFF');
  const std::string Image = Directory + std::string(0x10000, 'd');
  TMemoryStream Memory = StreamOf(Image);
  TBoundedStream Stream(Memory, 2 * Image.size());
  TAllocationLimit Limit(4 << 20);
  TDirectoryInfo Info;
  EXPECT_EQ(ErrorOf([&] { ReadDirectoryInfo(Stream, Info, Image.size()); }),
            "Damaged image directory: files together larger than the image (196608 bytes)");
}
