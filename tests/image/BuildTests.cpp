// The builder's handling of ".elf" and ".tqx" files, through BuildImage.
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/Files.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "common/Text.h"
#include "image/ImageBuilder.h"
#include "image/ImageFormat.h"
#include "support/ConvertTestUtil.h"
#include "support/ErrorOf.h"
#include "support/LogLines.h"
#include "support/TestHost.h"

using namespace tesspack::common;
using namespace tesspack::image;

namespace {

// One entry's name and stored data, as read back from the image.
struct TEntry {
  std::string Name;
  TBytes Data;
};

// The image's entries, read straight from its bytes.
std::vector<TEntry> EntriesOf(const TBytes& Image) {
  // Entries are walked from offset 0, each header's EntrySize leading to the next. The walk stops
  // when no full header fits, the magic differs, or EntrySize is smaller than a header, a value
  // that could not move At past the current header.
  std::vector<TEntry> Entries;
  size_t At = 0;
  for (;;) {
    TFileEntryHeader Header;
    if (At + sizeof(Header) > Image.size())
      break;
    std::memcpy(&Header, Image.data() + At, sizeof(Header));
    if (Header.Magic != FileEntryMagic || Header.EntrySize < sizeof(Header))
      break;
    // The name is read as a NUL-terminated string starting HeaderSize bytes into the entry.
    std::string Name(reinterpret_cast<const char*>(Image.data() + At + Header.HeaderSize));
    uint64_t Start = EntryDataStart(Header);
    // This check keeps the slice below inside the image and reports an entry whose data runs past
    // its end.
    if (Start + Header.DataSize > Image.size()) {
      ADD_FAILURE() << "data of " << Name << " outside the image";
      break;
    }
    Entries.push_back(
        {Name, TBytes(Image.begin() + static_cast<ptrdiff_t>(Start),
                      Image.begin() + static_cast<ptrdiff_t>(Start + Header.DataSize))});
    At += Header.EntrySize;
  }
  return Entries;
}

class BuildWithPrograms : public ::testing::Test {
protected:
  void SetUp() override {
    FHello = ReadBytes(FixturePath("hello.elf"));
    FText = TextLikeBytes(100, 13);
    FTool = Convert(
        MakeElf({{0x24000000, TextLikeBytes(5000, 14)}, {0x20000000, RandomBytes(64, 15)}}), false);
    WriteFile(FDir / "in/apps/hello.elf", FHello);
    WriteFile(FDir / "in/apps/TOOL.TQX", FTool);
    WriteFile(FDir / "in/readme.txt", FText);
    FOptions.InputPath = FDir / "in";
    FOptions.OutputFile = FDir / "out/image.bin";
  }

  std::vector<TEntry> Build(bool ConvertElf, bool CompressPackages) {
    FOptions.ConvertElfToTqx = ConvertElf;
    FOptions.CompressTqx = CompressPackages;
    // The log is cleared so that each build's lines stand alone.
    FHost.Lines.clear();
    BuildImage(FHost, FOptions);
    return EntriesOf(ReadBytes(FromPath(FOptions.OutputFile)));
  }

  std::string BuildError() {
    return ErrorOf([&] { BuildImage(FHost, FOptions); });
  }

  TTempFolder FDir;
  TBuildOptions FOptions;
  TTestHost FHost;
  TBytes FHello, FText, FTool;
};

} // namespace

TEST_F(BuildWithPrograms, EachOptionChoosesWhatIsStored) {
  struct {
    bool ConvertElf, CompressPackages;
    const char* ElfName;
    TBytes ElfData, ToolData;
  } const Cases[] = {
      {true, true, "apps\\hello.elf.tqx", Convert(FHello, true), Recompress(FTool)},
      {true, false, "apps\\hello.elf.tqx", Convert(FHello, false), FTool},
      {false, true, "apps\\hello.elf", FHello, Recompress(FTool)},
      {false, false, "apps\\hello.elf", FHello, FTool},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string("convert ") + (C.ConvertElf ? "on" : "off") + ", compress " +
                 (C.CompressPackages ? "on" : "off"));
    std::vector<TEntry> Entries = Build(C.ConvertElf, C.CompressPackages);
    // Entries appear in the order shown: the two files under apps first, then readme.txt.
    ASSERT_EQ(Entries.size(), 3u);
    EXPECT_EQ(Entries[0].Name, C.ElfName);
    EXPECT_EQ(Entries[0].Data, C.ElfData);
    EXPECT_EQ(Entries[1].Name, "apps\\TOOL.TQX"); // the extension is compared with case ignored
    EXPECT_EQ(Entries[1].Data, C.ToolData);
    EXPECT_EQ(Entries[2].Name, "readme.txt");
    EXPECT_EQ(Entries[2].Data, FText);
  }
  // The recompressed package really is smaller than the one in the folder.
  EXPECT_LT(Recompress(FTool).size(), FTool.size());
}

TEST_F(BuildWithPrograms, LogPadsToTheConvertedName) {
  Build(true, true);
  // The name column is 18 wide, the length of this converted name, and sizes are right-aligned in
  // 10 columns.
  const std::string Width18 = "apps\\hello.elf.tqx"; // the longest name, ".tqx" included
  EXPECT_EQ(LineStartingWith(FHost.Lines, Width18 + " "),
            Width18 + " " + PadLeft(SizeToText(Convert(FHello, true).size()), 10, ' '));
  EXPECT_EQ(LineStartingWith(FHost.Lines, "apps\\TOOL.TQX "),
            PadRight("apps\\TOOL.TQX", 18, ' ') + " " +
                PadLeft(SizeToText(Recompress(FTool).size()), 10, ' '));
  EXPECT_EQ(LineStartingWith(FHost.Lines, "readme.txt "),
            PadRight("readme.txt", 18, ' ') + " " + PadLeft(SizeToText(100), 10, ' '));
}

TEST_F(BuildWithPrograms, ConvertedProgramsExtendTheUppercaseExtension) {
  std::filesystem::remove(FDir / "in/apps/hello.elf");
  WriteFile(FDir / "in/apps/HELLO.ELF", FHello);
  std::vector<TEntry> Entries = Build(true, false);
  ASSERT_EQ(Entries.size(), 3u);
  // The appended ".tqx" stays lower case after an upper-case extension.
  EXPECT_EQ(Entries[0].Name, "apps\\HELLO.ELF.tqx");
  EXPECT_EQ(Entries[0].Data, Convert(FHello, false));
}

TEST_F(BuildWithPrograms, BadProgramFailsBeforeTheOutputIsTouched) {
  const TBytes Old = {'o', 'l', 'd'};
  WriteFile(FDir / "out/image.bin", Old);
  // flash.elf has a segment at 08000000, outside every RAM range listed in the message.
  WriteFile(FDir / "in/apps/flash.elf", ReadBytes(FixturePath("flash.elf")));
  // Checked even when nothing is converted; the message stands alone.
  for (bool ConvertElf : {true, false}) {
    FOptions.ConvertElfToTqx = ConvertElf;
    // The program named as below the input folder, and the RAM it may use.
    EXPECT_EQ(
        BuildError(),
        std::string("apps") + Platform::PathDelim +
            "flash.elf: segment at 08000000 is not in the device's RAM "
            "(valid: 00000000-0000FFFF, 20000000-2001FFFF, 24000000-240FFFFF, 30000000-3001FFFF)");
    EXPECT_EQ(ReadBytes(FromPath(FOptions.OutputFile)), Old);
    // Besides the unchanged image, no leftover .tmp file may remain beside it.
    EXPECT_FALSE(IsFile(FromPath(FOptions.OutputFile) + ".tmp"));
  }
  std::filesystem::remove(FDir / "in/apps/flash.elf");

  // Not an ARM executable at all.
  WriteFile(FDir / "in/notes.elf", FText);
  // A text file with an .elf name fails on its header even with conversion off.
  FOptions.ConvertElfToTqx = false;
  EXPECT_EQ(BuildError(), "notes.elf: ELF header error");
  EXPECT_EQ(ReadBytes(FromPath(FOptions.OutputFile)), Old);
}

TEST_F(BuildWithPrograms, ConversionFailureIsWrappedWithThePath) {
  const TBytes Old = {'o', 'l', 'd'};
  WriteFile(FDir / "out/image.bin", Old);
  // Passes the check (its segments are in RAM), fails in the conversion.
  WriteFile(FDir / "in/apps/vector_in_flash.elf", ReadBytes(FixturePath("vector_in_flash.elf")));
  FOptions.ConvertElfToTqx = true;
  EXPECT_EQ(
      BuildError(),
      (FDir / "in/apps/vector_in_flash.elf") +
          "\r\n\r\nvector table at 08000000 is not in the device's RAM "
          "(valid: 00000000-0000FFFF, 20000000-2001FFFF, 24000000-240FFFFF, 30000000-3001FFFF)");
  EXPECT_EQ(ReadBytes(FromPath(FOptions.OutputFile)), Old);

  // A damaged package in the folder when recompressing.
  std::filesystem::remove(FDir / "in/apps/vector_in_flash.elf");
  TBytes Cut = FTool;
  // Dropping the last byte of the package makes recompression fail while reading it.
  Cut.resize(Cut.size() - 1);
  WriteFile(FDir / "in/apps/TOOL.TQX", Cut);
  FOptions.CompressTqx = true;
  EXPECT_EQ(BuildError(), (FDir / "in/apps/TOOL.TQX") + "\r\n\r\nStream read error");
  EXPECT_EQ(ReadBytes(FromPath(FOptions.OutputFile)), Old);
}
