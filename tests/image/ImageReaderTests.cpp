#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "ImageTestUtil.h"
#include "common/Error.h"
#include "common/Format.h"
#include "common/Stream.h"
#include "image/ImageBuilder.h"
#include "image/ImageDirectory.h"
#include "image/ImageReader.h"
#include "support/ErrorOf.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

using namespace tesspack::common;
using namespace tesspack::image;

namespace {

std::string Fill(size_t Count) {
  return std::string(Count, '\xFF');
}

void Build(const std::string& Input, const std::string& Output) {
  TTestHost Host;
  TBuildOptions Options;
  Options.InputPath = Input;
  Options.OutputFile = Output;
  BuildImage(Host, Options);
}

void Extract(TTestHost& Host, const std::string& Image, const std::string& Output) {
  TExtractOptions Options;
  Options.InputFile = Image;
  Options.OutputPath = Output;
  ExtractImage(Host, Options);
}

} // namespace

TEST(ReadDirectoryEntries, ListsNamesSizesAndLongestName) {
  std::string Image = RawEntry("readme.txt", 100, 0x440) + RawEntry("Gr\xFC\xDF"
                                                                    "e-long.txt",
                                                                    70000, 0x4B0);
  Image += Fill(1024);
  TMemoryStream Stream = StreamOf(Image);
  TDirectoryInfo Info;
  std::vector<std::string> Names;
  std::vector<uint64_t> Sizes;
  for (const TDirectoryEntry& Entry : ReadDirectoryEntries(Stream, Info)) {
    Names.push_back(Entry.Name);
    Sizes.push_back(Entry.Header.DataSize);
  }
  EXPECT_EQ(Info.Count, 2);
  EXPECT_EQ(Info.MaxNameLength, 14); // characters, not the 16 bytes of UTF-8
  EXPECT_EQ(Names, (std::vector<std::string>{"readme.txt", "Gr\xC3\xBC\xC3\x9F"
                                                           "e-long.txt"}));
  EXPECT_EQ(Sizes, (std::vector<uint64_t>{100, 70000}));
  // The stream stands 18 bytes past the end of the directory.
  EXPECT_EQ(Stream.Position(), static_cast<int64_t>(Image.size() - 1024 + 18));
}

// The directory starts where the stream stands, and ends at the first
// position that does not read "FILE".
TEST(ReadDirectoryEntries, NoEntryResetsTheCounts) {
  TMemoryStream Stream = StreamOf(std::string("FILX") + Fill(60));
  TDirectoryInfo Info;
  Info.Count = 7;
  Info.MaxNameLength = 7;
  EXPECT_TRUE(ReadDirectoryEntries(Stream, Info).empty());
  EXPECT_EQ(Info.Count, 0);
  EXPECT_EQ(Info.MaxNameLength, 0);
  EXPECT_EQ(Stream.Position(), 18);
}

// A longer header than 18 bytes: the name is found at HeaderSize.
TEST(ReadDirectoryEntries, NameAtHeaderSize) {
  std::string Image =
      RawEntry("long-header.bin", 5, 0x400, 0, "\xAB\xCD") + RawEntry("next", 6, 0x410) + Fill(40);
  ASSERT_EQ(Image.substr(16, 2), std::string("\x14\x00", 2)); // HeaderSize 20
  TMemoryStream Stream = StreamOf(Image);
  TDirectoryInfo Info;
  std::vector<std::string> Names;
  for (const TDirectoryEntry& Entry : ReadDirectoryEntries(Stream, Info))
    Names.push_back(Entry.Name);
  EXPECT_EQ(Names, (std::vector<std::string>{"long-header.bin", "next"}));
}

TEST(ReadDirectoryEntries, DamagedOrShortDirectoryFails) {
  const std::string First = RawEntry("first.txt", 1, 0x400); // 28 bytes
  struct {
    const char* What;
    std::string Image;
    std::string Message;
  } Cases[] = {
      {"stream shorter than a header", "FILE\x20", "Stream read error"},
      {"ends inside a header", First + "FILE" + Fill(4), "Stream read error"},
      {"ends inside a name", First + RawEntry("second.txt", 1, 0x400).substr(0, 22),
       "Stream read error"},
      {"entry size 0", First + RawEntry("x", 1, 0x400, 0, "", 0) + Fill(40),
       "Damaged image directory: entry at offset 28 has size 0"},
      {"entry size 17", RawEntry("x", 1, 0x400, 0, "", 17) + Fill(40),
       "Damaged image directory: entry at offset 0 has size 17"},
  };
  for (const auto& Case : Cases) {
    TMemoryStream Stream = StreamOf(Case.Image);
    TDirectoryInfo Info;
    EXPECT_EQ(ErrorOf([&] { ReadDirectoryEntries(Stream, Info); }), Case.Message) << Case.What;
  }
}

// What the builder packs comes back byte for byte, in the same folders,
// under the same names; files in the output folder that the image does not
// name stay, those it names are replaced.
TEST(ExtractImage, RoundTrip) {
  TTempFolder Temp;
  const std::string Names[] = {"readme.txt",
                               "apps/demo.bin",
                               "apps/deeper/still/more.dat",
                               "empty.txt",
                               "Gr\xC3\xBC\xC3\x9F"
                               "e.txt",
                               "apps/deeper/big.bin"};
  uint32_t Seed = 10;
  for (const std::string& Name : Names) {
    WriteFile(Temp / ("in/" + Name), Name == "empty.txt" ? "" : PatternData(Seed * 1000 + 3, Seed));
    ++Seed;
  }
  WriteFile(Temp / "in/apps/deeper/big.bin", PatternData(3 << 20, 99)); // more than one copy chunk
  Build(Temp / "in", Temp / "image.bin");

  WriteFile(Temp / "out/readme.txt", "to be replaced");
  WriteFile(Temp / "out/mine.txt", "not in the image");
  TTestHost Host;
  Extract(Host, Temp / "image.bin", Temp / "out");

  std::vector<std::string> Expected = ListTree(Temp / "in");
  Expected.push_back("mine.txt");
  std::sort(Expected.begin(), Expected.end());
  ASSERT_EQ(ListTree(Temp / "out"), Expected);
  for (const std::string& Name : Names)
    EXPECT_TRUE(ReadFile(Temp / ("out/" + Name)) == ReadFile(Temp / ("in/" + Name))) << Name;
  EXPECT_EQ(ReadFile(Temp / "out/mine.txt"), "not in the image");

  // Sorted by path, names padded to the longest (26 characters).
  ASSERT_EQ(Host.Lines.size(), 8u);
  EXPECT_EQ(Host.Lines[0], "apps\\deeper\\big.bin              3 MB");
  EXPECT_EQ(Host.Lines[1], "apps\\deeper\\still\\more.dat   11.72 KB");
  EXPECT_EQ(Host.Lines[3], "empty.txt                        0 KB");
  EXPECT_EQ(Host.Lines[4], "Gr\xC3\xBC\xC3\x9F"
                           "e.txt                    13.67 KB");
  EXPECT_EQ(Host.Lines[6], "");
  EXPECT_EQ(Host.Lines[7], "6 file(s)");
  EXPECT_EQ(Host.ProgressMax, 6);
  EXPECT_EQ(Host.ProgressPosition, 6);
}

// Many files of every size class, so that the writer's and the reader's
// buffers fill, flush and refill several times and small files lie across
// their edges: the image keeps the layout file by file (data one after the
// other from the directory's end, each at the next multiple of 16, 0xFF in
// between and up to a multiple of 512), and extracts to the same files.
TEST(ExtractImage, LayoutAndRoundTripOfManyFiles) {
  TTempFolder Temp;
  const size_t Sizes[] = {0,     1,     15,    16,     17,      200,           2000,   65535,
                          65536, 65537, 70000, 300000, 1 << 20, (1 << 20) + 7, 1500000};
  std::vector<std::string> Names;
  for (int I = 0; I < 600; ++I) {
    const std::string Name = Format("d%d/f%03d.bin", I / 50, I);
    const size_t Size =
        I % 7 == 0 ? Sizes[(I / 7) % std::size(Sizes)] : size_t(300 + I * 37 % 4000);
    WriteFile(Temp / ("in/" + Name), PatternData(Size, static_cast<uint32_t>(I)));
    Names.push_back(Name);
  }
  Build(Temp / "in", Temp / "image.bin");

  const std::string Image = ReadFile(Temp / "image.bin");
  TMemoryStream Stream = StreamOf(Image);
  TDirectoryInfo Info;
  const std::vector<TDirectoryEntry> Entries = ReadDirectoryEntries(Stream, Info);
  ASSERT_EQ(Entries.size(), Names.size());
  uint64_t DirectoryEnd = 0;
  for (const TDirectoryEntry& Entry : Entries)
    DirectoryEnd += Entry.Header.EntrySize;
  EXPECT_EQ(Image.substr(DirectoryEnd, 18), Fill(18));
  uint64_t End = Entries[0].DataStart; // the directory area's end
  EXPECT_EQ(End % 16, 0u);
  for (const TDirectoryEntry& Entry : Entries) {
    const uint64_t Start = (End + 15) / 16 * 16;
    EXPECT_EQ(Entry.DataStart, Start) << Entry.Name;
    EXPECT_EQ(Image.substr(End, Start - End), Fill(Start - End)) << Entry.Name;
    std::string Path = Entry.Name;
    std::replace(Path.begin(), Path.end(), '\\', '/');
    const std::string Data = ReadFile(Temp / ("in/" + Path));
    ASSERT_EQ(Entry.Header.DataSize, Data.size()) << Entry.Name;
    EXPECT_TRUE(Image.compare(Start, Data.size(), Data) == 0) << Entry.Name;
    End = Start + Data.size();
  }
  EXPECT_EQ(Image.size(), (End + 511) / 512 * 512);
  EXPECT_EQ(Image.substr(End), Fill(Image.size() - End));

  TTestHost Host;
  Extract(Host, Temp / "image.bin", Temp / "out");
  ASSERT_EQ(ListTree(Temp / "out"), ListTree(Temp / "in"));
  for (const std::string& Name : Names)
    EXPECT_TRUE(ReadFile(Temp / ("out/" + Name)) == ReadFile(Temp / ("in/" + Name))) << Name;
}

// Flags bit 0: DataOffset 0x00800001 counts blocks, so the data is at
// 0x100000200 (a file with a hole; nothing of the 4 GiB is written).
TEST(ExtractImage, BlockOffset) {
  TTempFolder Temp;
  const std::string ImageFile = Temp / "image.bin";
  {
    TFileStream Image(ImageFile, TFileOpenMode::Create);
    std::string Directory =
        RawEntry("far.txt", 11, 0x00800001, FileEntryFlagBlockOffset) + Fill(1024);
    Image.WriteBuffer(Directory.data(), static_cast<int64_t>(Directory.size()));
    Image.SetPosition(0x100000200);
    Image.WriteBuffer("far away!\r\n", 11);
  }
  TDirectoryEntry Entry;
  TFileStream Image(ImageFile, TFileOpenMode::Read);
  ASSERT_TRUE(ReadDirectoryEntry(Image, 0, Entry));
  EXPECT_EQ(Entry.DataStart, 0x100000200u);

  TTestHost Host;
  Extract(Host, ImageFile, Temp / "out");
  EXPECT_EQ(ReadFile(Temp / "out/far.txt"), "far away!\r\n");
}

// Two entries of one name would leave one file and count two: the second
// is refused, naming both, and the first file stays whole.
TEST(ExtractImage, SecondEntryOfTheSameNameIsRefused) {
  TTempFolder Temp;
  std::string Image = RawEntry("twice.txt", 5, 0x440) + RawEntry("twice.txt", 6, 0x450);
  Image += Fill(0x440 - Image.size()) + "first" + Fill(11) + "second" + Fill(512 - 0x456 % 512);
  WriteFile(Temp / "image.bin", Image);
  TTestHost Host;
  EXPECT_EQ(ErrorOf([&] { Extract(Host, Temp / "image.bin", Temp / "out"); }),
            "Entries \"twice.txt\" and \"twice.txt\" of the image give one file");
  EXPECT_EQ(ReadFile(Temp / "out/twice.txt"), "first");
}

TEST(ExtractImage, EmptyDirectoryWritesNothing) {
  TTempFolder Temp;
  WriteFile(Temp / "image.bin", Fill(512));
  TTestHost Host;
  Extract(Host, Temp / "image.bin", Temp / "out");
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"", "0 file(s)"}));
  EXPECT_FALSE(PathExists(Temp / "out"));
}

// Names come from the image: none may lead out of the output folder,
// whichever separator it uses. The first entry is fine and gets written;
// the bad one stops the extraction before anything of it is written.
TEST(ExtractImage, RefusesNamesLeavingTheOutputFolder) {
  const std::string BadNames[] = {
      "..\\evil.txt",
      "../evil.txt",
      "sub\\..\\..\\evil.txt",
      "sub/../../evil.txt",
      "sub\\..\\evil.txt",
      "\\evil.txt",
      "/evil.txt",
      "C:\\evil.txt",
      "C:evil.txt",
      "sub\\a:b.txt",
      ".\\evil.txt",
      "sub/./evil.txt",
      "..",
      "sub\\..",
      "",
  };
  for (const std::string& Bad : BadNames) {
    TTempFolder Temp;
    std::string Image = RawEntry("good.txt", 4, 0x440) + RawEntry(Bad, 4, 0x450);
    Image += Fill(0x440 - Image.size()) + "good" + Fill(12) + "evil" + Fill(0x600 - 0x454);
    WriteFile(Temp / "image.bin", Image);
    TTestHost Host;
    EXPECT_EQ(ErrorOf([&] { Extract(Host, Temp / "image.bin", Temp / "place/out"); }),
              "Invalid file name in image: " + Bad);
    EXPECT_EQ(ListTree(Temp.Path()),
              (std::vector<std::string>{"image.bin", "place/", "place/out/", "place/out/good.txt"}))
        << Bad;
  }
}

TEST(ExtractImage, Failures) {
  TTempFolder Temp;
  WriteFile(Temp / "in/a.txt", PatternData(3000, 1));
  WriteFile(Temp / "in/b.txt", PatternData(3000, 2));
  Build(Temp / "in", Temp / "image.bin");
  const std::string Image = ReadFile(Temp / "image.bin");
  // Cut inside the data of b.txt (at 4064 + 3000), still longer than the
  // two files together; cut shorter, the directory claims too much.
  WriteFile(Temp / "truncated.bin", Image.substr(0, 7000));
  WriteFile(Temp / "short.bin", Image.substr(0, 5000));
  WriteFile(Temp / "damaged.bin", RawEntry("x", 1, 0x400, 0, "", 0) + Fill(1024));
  WriteFile(Temp / "a-file", "not a folder");

  struct {
    const char* What;
    std::string ImageFile, Output, MessageStart;
    std::vector<std::string> Left; // what the output folder holds afterwards
  } Cases[] = {
      // (A damaged image: should the check go, nothing is written to "/".)
      {"no output folder", Temp / "damaged.bin", "", "No output folder given", {}},
      {"missing image",
       Temp / "missing.bin",
       Temp / "out1",
       "Cannot open file \"" + (Temp / "missing.bin") + "\"",
       {}},
      // The cut-off b.txt is not left behind as if it were complete.
      {"shorter than its files",
       Temp / "short.bin",
       Temp / "out4",
       "Damaged image directory: files together larger than the image (5000 bytes)",
       {}},
      {"truncated data",
       Temp / "truncated.bin",
       Temp / "out2",
       "\"" + (Temp / "truncated.bin") + "\" ends at byte 7000, inside the data of \"b.txt\"",
       {"a.txt"}},
      {"damaged directory",
       Temp / "damaged.bin",
       Temp / "out3",
       "Damaged image directory: entry at offset 0 has size 0",
       {}},
  };
  for (const auto& Case : Cases) {
    TTestHost Host;
    std::string Message = ErrorOf([&] { Extract(Host, Case.ImageFile, Case.Output); });
    EXPECT_EQ(Message.rfind(Case.MessageStart, 0), 0u) << Case.What << ": " << Message;
    EXPECT_EQ(PathExists(Case.Output) ? ListTree(Case.Output) : std::vector<std::string>{},
              Case.Left)
        << Case.What;
  }

  // The output folder is a file: no target can be created below it.
  TTestHost Host;
  std::string Message = ErrorOf([&] { Extract(Host, Temp / "image.bin", Temp / "a-file"); });
  EXPECT_EQ(Message.rfind("Cannot create file \"" + (Temp / "a-file/a.txt") + "\"", 0), 0u)
      << Message;
  EXPECT_EQ(ReadFile(Temp / "a-file"), "not a folder");
  EXPECT_EQ(ReadFile(Temp / "out2/a.txt"), ReadFile(Temp / "in/a.txt"));
}

// Abort stops before the next entry; what was written stays. The error is
// the abort error itself, not wrapped.
TEST(ExtractImage, Abort) {
  TTempFolder Temp;
  WriteFile(Temp / "in/a.txt", "first");
  WriteFile(Temp / "in/b.txt", "second");
  Build(Temp / "in", Temp / "image.bin");
  TTestHost Host;
  Host.AbortAfterChecks(1);
  EXPECT_THROW(Extract(Host, Temp / "image.bin", Temp / "out"), EAbortError);
  EXPECT_EQ(ListTree(Temp / "out"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"a.txt    0.00 KB", "", "=> ABORT"}));
}
