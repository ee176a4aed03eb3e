#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "ImageTestUtil.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Numbers.h"
#include "common/Stream.h"
#include "image/ImageBuilder.h"
#include "image/ImageBuilderPlan.h"
#include "image/ImageReader.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

using namespace tesspack::common;
using namespace tesspack::image;

namespace {

// The folder of the worked example: readme.txt (100 bytes), apps/demo.bin
// (70,000 bytes).
struct TExampleFolder {
  TTempFolder Temp;
  std::string Input = Temp / "in";
  std::string Readme = PatternData(100, 1);
  std::string Demo = PatternData(70000, 2);
  TExampleFolder() {
    WriteFile(Temp / "in/readme.txt", Readme);
    WriteFile(Temp / "in/apps/demo.bin", Demo);
  }
};

void Put(std::string& Image, size_t Offset, const std::string& Bytes) {
  Image.replace(Offset, Bytes.size(), Bytes);
}

std::string Bytes(std::initializer_list<int> Values) {
  std::string Result;
  for (int V : Values)
    Result += static_cast<char>(V);
  return Result;
}

TBuildOptions Options(const std::string& Input, const std::string& Output) {
  TBuildOptions Result;
  Result.InputPath = Input;
  Result.OutputFile = Output;
  return Result;
}

std::string BuildToString(const std::string& Input, const std::string& Output, TTestHost& Host) {
  BuildImage(Host, Options(Input, Output));
  return ReadFile(Output);
}

} // namespace

// The worked example of the format, byte for byte, with its entries in the
// order the example shows them.
TEST(ImageBuilder, WorkedExampleBytesAndLog) {
  TExampleFolder Folder;
  TBuildPlan Plan = PlanImage(Options(Folder.Input, Folder.Temp / "out.bin"));
  ASSERT_EQ(Plan.Items.size(), 2u);
  EXPECT_EQ(Plan.MaxNameLength, 13);
  EXPECT_EQ(Plan.DirectorySize, 0x440u);
  std::sort(Plan.Items.begin(), Plan.Items.end(),
            [](const TBuildItem& A, const TBuildItem& B) { return A.Name > B.Name; });
  ASSERT_EQ(Plan.Items[0].Name, "readme.txt");
  EXPECT_EQ(Plan.Items[0].EntrySize, 32);
  EXPECT_EQ(Plan.Items[1].Name, "apps\\demo.bin");
  EXPECT_EQ(Plan.Items[1].EntrySize, 32);

  TTestHost Host;
  TMemoryStream Image;
  WriteImage(Host, TBuildOptions{}, Plan, Image);

  std::string Expected(0x11800, '\xFF');
  Put(Expected, 0x000,
      "FILE" +
          Bytes({0x20, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x40, 0x04, 0x00, 0x00, 0x12,
                 0x00}) +
          "readme.txt" + Bytes({0x00}));
  Put(Expected, 0x020,
      "FILE" +
          Bytes({0x20, 0x00, 0x00, 0x00, 0x70, 0x11, 0x01, 0x00, 0xB0, 0x04, 0x00, 0x00, 0x12,
                 0x00}) +
          "apps\\demo.bin" + Bytes({0x00}));
  Put(Expected, 0x440, Folder.Readme);
  Put(Expected, 0x4B0, Folder.Demo);
  std::string Actual(Image.Data().begin(), Image.Data().end());
  ASSERT_EQ(Actual.size(), Expected.size());
  EXPECT_TRUE(Actual == Expected);

  EXPECT_EQ(Host.Text(), "readme.txt       0.10 KB\n"
                         "apps\\demo.bin   68.36 KB\n"
                         "\n"
                         "2 file(s)\n"
                         "\n"
                         "70 KB");
  EXPECT_EQ(Host.ProgressPosition, 2);
}

// The whole build of the example folder: the entries come sorted by full
// path, the layout follows, and the output replaces the temporary file.
TEST(ImageBuilder, BuildsFolderSortedByPath) {
  TExampleFolder Folder;
  TTestHost Host;
  const std::string Output = Folder.Temp / "out/nested/image.bin";
  std::string Image = BuildToString(Folder.Input, Output, Host);

  ASSERT_EQ(Image.size(), 71680u);
  TFileEntryHeader First = HeaderAt(Image, 0), Second = HeaderAt(Image, 32);
  EXPECT_EQ(Image.substr(18, 14), std::string("apps\\demo.bin") + '\0');
  EXPECT_EQ(First.DataOffset, 0x440u);
  EXPECT_EQ(First.DataSize, 70000u);
  EXPECT_EQ(Image.substr(50, 11), std::string("readme.txt") + '\0');
  EXPECT_EQ(Second.DataOffset, 0x115B0u); // 0x440 + 70000, already a multiple of 16
  EXPECT_EQ(Second.DataSize, 100u);
  EXPECT_EQ(Image.substr(0x440, 70000), Folder.Demo);
  EXPECT_EQ(Image.substr(0x115B0, 100), Folder.Readme);
  EXPECT_EQ(Image.substr(0x11614), std::string(0x11800 - 0x11614, '\xFF'));

  EXPECT_EQ(Host.Lines[0], "apps\\demo.bin   68.36 KB");
  EXPECT_EQ(Host.Lines[1], "readme.txt       0.10 KB");
  EXPECT_EQ(Host.ProgressMax, 2);
  EXPECT_EQ(Host.ProgressPosition, 2);
  EXPECT_FALSE(PathExists(Output + ".tmp"));

  // A second build of the unchanged folder gives the same bytes.
  TTestHost Again;
  EXPECT_TRUE(BuildToString(Folder.Input, Folder.Temp / "again.bin", Again) == Image);
}

// Entry sizes and padding for a single file, by name length; the image is
// the directory plus the data, rounded up to 512.
TEST(ImageBuilder, EntrySizeAndPaddingByNameLength) {
  struct {
    std::string Name;
    uint16_t EntrySize;
    uint32_t DirectorySize;
  } Cases[] = {
      {"a", 20, 1056},              // 18 + 1 + 1 = 20
      {"abcdefghijklm", 32, 1056},  // 18 + 13 + 1 = 32: no padding
      {"abcdefghijklmn", 36, 1072}, // one byte more: three bytes of padding
      {std::string(200, 'n'), 220, 1248},
  };
  for (const auto& Case : Cases) {
    TTempFolder Temp;
    WriteFile(Temp / ("in/" + Case.Name), PatternData(600, 3));
    TTestHost Host;
    std::string Image = BuildToString(Temp / "in", Temp / "out.bin", Host);
    TFileEntryHeader Header = HeaderAt(Image, 0);
    EXPECT_EQ(Header.EntrySize, Case.EntrySize) << Case.Name;
    EXPECT_EQ(Header.HeaderSize, 18);
    EXPECT_EQ(Header.Flags, 0);
    EXPECT_EQ(Header.Reserved, 0);
    EXPECT_EQ(Header.DataOffset, Case.DirectorySize) << Case.Name;
    size_t NameEnd = 18 + Case.Name.size() + 1;
    EXPECT_EQ(Image.substr(NameEnd - 1, 1), std::string(1, '\0'));
    EXPECT_EQ(Image.substr(NameEnd, Case.DirectorySize - NameEnd),
              std::string(Case.DirectorySize - NameEnd, '\xFF'))
        << Case.Name;
    EXPECT_EQ(Image.size(), AlignUp(Case.DirectorySize + 600, 512)) << Case.Name;
  }
}

// Nested folders, an empty file between two others, and a name beyond
// ASCII: stored in Windows-1252, counted in bytes for the entry and in
// characters for the log's padding.
TEST(ImageBuilder, NestedEmptyAndNonAsciiNames) {
  TTempFolder Temp;
  WriteFile(Temp / "in/a/b/c.txt", PatternData(40, 4));
  WriteFile(Temp / "in/empty.dat", "");
  WriteFile(Temp / "in/Gr\xC3\xBC\xC3\x9F"
                   "e.txt",
            PatternData(33, 5));
  TTestHost Host;
  std::string Image = BuildToString(Temp / "in", Temp / "out.bin", Host);

  // a\b\c.txt: 18 + 9 + 1 -> 28; empty.dat: 28; Grüße.txt, 9 bytes: 28.
  EXPECT_EQ(Image.substr(18, 10), std::string("a\\b\\c.txt") + '\0');
  EXPECT_EQ(Image.substr(28 + 18, 10), std::string("empty.dat") + '\0');
  EXPECT_EQ(Image.substr(56 + 18, 10), std::string("Gr\xFC\xDF"
                                                   "e.txt") +
                                           '\0');
  EXPECT_EQ(HeaderAt(Image, 56).EntrySize, 28);
  const uint32_t DirectorySize = 1120; // 1024 + 3 * 28 = 1108, up to 16
  EXPECT_EQ(HeaderAt(Image, 0).DataOffset, DirectorySize);
  // The empty file takes no room: the next data starts where it "starts".
  TFileEntryHeader Empty = HeaderAt(Image, 28);
  EXPECT_EQ(Empty.DataSize, 0u);
  EXPECT_EQ(Empty.DataOffset, DirectorySize + 48);
  EXPECT_EQ(HeaderAt(Image, 56).DataOffset, DirectorySize + 48);

  EXPECT_EQ(Host.Lines[0], "a\\b\\c.txt    0.04 KB");
  EXPECT_EQ(Host.Lines[1], "empty.dat       0 KB");
  EXPECT_EQ(Host.Lines[2], "Gr\xC3\xBC\xC3\x9F"
                           "e.txt    0.03 KB");
}

// Failures before anything is written: no image, no temporary file, and an
// earlier output stays as it was.
TEST(ImageBuilder, RefusesInputsBeforeWriting) {
  struct TCase {
    const char* What;
    void (*Prepare)(const TTempFolder& Temp);
    std::string Culprit; // relative to the input folder; empty: the message is exact
    std::string Message;
  };
  const TCase Cases[] = {
      {"missing folder", [](const TTempFolder& T) { MakeFolders(T / "other"); }, "",
       "Cannot read folder \"<in>\". No such file or directory"},
      {"a file given as the folder", [](const TTempFolder& T) { WriteFile(T / "in", "x"); }, "",
       "\"<in>\" is not a folder"},
      {"only empty folders", [](const TTempFolder& T) { MakeFolders(T / "in/sub/deeper"); }, "",
       "no files"},
      {"name beyond Windows-1252",
       [](const TTempFolder& T) {
         WriteFile(T / "in/ok.txt", "x");
         WriteFile(T / "in/\xE6\x97\xA5\xE6\x9C\xAC.txt", "x");
       },
       "\xE6\x97\xA5\xE6\x9C\xAC.txt",
       "File name holds a character that an image cannot store (Windows-1252)"},
#ifndef _WIN32 // a Windows name cannot hold one
      {"backslash in a name", [](const TTempFolder& T) { WriteFile(T / "in/a\\b.txt", "x"); },
       "a\\b.txt", "File name holds a \"\\\", which separates folders in an image"},
#endif
#ifndef _WIN32 // FIFOs are POSIX's
      {"pipe",
       [](const TTempFolder& T) {
         MakeFolders(T / "in");
         ASSERT_EQ(mkfifo((T / "in/pipe").c_str(), 0600), 0);
       },
       "pipe", "Not a regular file"},
#endif
      {"4 GiB file",
       [](const TTempFolder& T) { MakeSparseFile(T / "in/huge.bin", uint64_t(1) << 32); },
       "huge.bin", "File too large for an image (4 GB or more)"},
  };
  for (const TCase& Case : Cases) {
    TTempFolder Temp;
    Case.Prepare(Temp);
    WriteFile(Temp / "out.bin", "previous image");
    TTestHost Host;
    try {
      BuildImage(Host, Options(Temp / "in", Temp / "out.bin"));
      ADD_FAILURE() << Case.What << ": no error";
    } catch (const EError& E) {
      std::string Expected = Case.Culprit.empty()
                                 ? Case.Message
                                 : (Temp / "in/" + Case.Culprit) + "\r\n\r\n" + Case.Message;
      if (const size_t At = Expected.find("<in>"); At != std::string::npos)
        Expected.replace(At, 4, Temp / "in");
      EXPECT_EQ(E.Message(), Expected) << Case.What;
    }
    EXPECT_EQ(ReadFile(Temp / "out.bin"), "previous image") << Case.What;
    EXPECT_FALSE(PathExists(Temp / "out.bin.tmp")) << Case.What;
    EXPECT_TRUE(Host.Lines.empty()) << Case.What;
  }
}

// A file that fails while it is packed is named with the error, the files
// before it are logged, and the output stays as it was.
TEST(ImageBuilder, FailureWhilePackingNamesTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a symbolic link to nowhere (POSIX)";
#else
  TTempFolder Temp;
  WriteFile(Temp / "in/a.txt", "first");
  MakeFolders(Temp / "in");
  // A link to nowhere is listed like a file but cannot be opened.
  ASSERT_EQ(symlink((Temp / "missing").c_str(), (Temp / "in/b.txt").c_str()), 0);
  WriteFile(Temp / "out.bin", "previous image");
  TTestHost Host;
  try {
    BuildImage(Host, Options(Temp / "in", Temp / "out.bin"));
    ADD_FAILURE() << "no error";
  } catch (const EError& E) {
    EXPECT_EQ(E.Message().rfind((Temp / "in/b.txt") + "\r\n\r\nCannot open file \"", 0), 0u)
        << E.Message();
  }
  EXPECT_EQ(Host.Lines, std::vector<std::string>{"a.txt    0.00 KB"});
  EXPECT_EQ(ReadFile(Temp / "out.bin"), "previous image");
#endif
}

TEST(ImageBuilder, OutputThatCannotBeCreated) {
  TExampleFolder Folder;
  WriteFile(Folder.Temp / "blocker", "a file where a folder should be");
  TTestHost Host;
  try {
    BuildImage(Host, Options(Folder.Input, Folder.Temp / "blocker/out.bin"));
    ADD_FAILURE() << "no error";
  } catch (const EError& E) {
    // Named as the user knows it, not by the pattern of its temporary.
    EXPECT_EQ(
        E.Message().rfind("Cannot create file \"" + (Folder.Temp / "blocker/out.bin") + "\"", 0),
        0u)
        << E.Message();
  }
  // No output at all: refused before a temporary file appears anywhere.
  try {
    BuildImage(Host, Options(Folder.Input, ""));
    ADD_FAILURE() << "no error";
  } catch (const EError& E) {
    EXPECT_EQ(E.Message(), "No output file given");
  }
  EXPECT_FALSE(PathExists(".tmp"));
}

// Abort during a build: the first file is packed, the second stops with
// the abort lines, the error names it, and the output stays as it was.
TEST(ImageBuilder, AbortStopsBeforeTheNextFile) {
  TExampleFolder Folder;
  const std::string Output = Folder.Temp / "out.bin";
  WriteFile(Output, "previous image");
  TTestHost Host;
  Host.AbortAfterChecks(1);
  try {
    BuildImage(Host, Options(Folder.Input, Output));
    ADD_FAILURE() << "no error";
  } catch (const EError& E) {
    EXPECT_EQ(E.Message(), (Folder.Temp / "in/readme.txt") + "\r\n\r\nABORT");
  }
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"apps\\demo.bin   68.36 KB", "", "=> ABORT"}));
  EXPECT_EQ(ReadFile(Output), "previous image");
}

namespace {

// Takes an image of any size without the room for it: keeps the bytes of
// the first 64 KiB and of the 64 KiB from 4 KiB below 4 GiB on, and only
// counts the rest.
class TWindowedSink : public TStream {
public:
  static constexpr int64_t Window = 1 << 16;
  static constexpr int64_t HighStart = (int64_t(1) << 32) - 4096;
  std::string Low = std::string(Window, '\0');
  std::string High = std::string(Window, '\0');

  // Bytes of the high window at an image position.
  std::string At(int64_t Position, size_t Count) const {
    return High.substr(static_cast<size_t>(Position - HighStart), Count);
  }

  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const char* Bytes = static_cast<const char*>(Buffer);
    Keep(Low, 0, Bytes, Count);
    Keep(High, HighStart, Bytes, Count);
    FPosition += Count;
    FSize = std::max(FSize, FPosition);
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t Base = Origin == TSeekOrigin::Begin     ? 0
                   : Origin == TSeekOrigin::Current ? FPosition
                                                    : FSize;
    FPosition = Base + Offset;
    return FPosition;
  }
  int64_t Size() override { return FSize; }
  void SetSize(int64_t NewSize) override { FSize = NewSize; }

private:
  void Keep(std::string& Target, int64_t TargetStart, const char* Bytes, int64_t Count) {
    int64_t From = std::max(FPosition, TargetStart);
    int64_t To = std::min(FPosition + Count, TargetStart + Window);
    if (From < To)
      std::memcpy(&Target[static_cast<size_t>(From - TargetStart)], Bytes + (From - FPosition),
                  static_cast<size_t>(To - From));
  }
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

} // namespace

// Data that starts below 4 GiB keeps a byte offset even when it runs past
// 4 GiB; data that starts at or beyond it is aligned to 512 and stored as a
// block offset. A directory area that reaches just below 4 GiB gets there
// without reading gigabytes.
TEST(ImageBuilder, DataFromFourGiBOnUsesBlockOffsets) {
  TTempFolder Temp;
  const std::string FirstData = "0123456789abcdef0123456789ABCDEF";
  WriteFile(Temp / "first", FirstData);
  WriteFile(Temp / "second", "tail data");
  TBuildPlan Plan;
  Plan.Items.push_back({Temp / "first", "first", "first", 24, TBuildAction::Copy});
  Plan.Items.push_back({Temp / "second", "second", "second", 28, TBuildAction::Copy});
  Plan.MaxNameLength = 6;
  Plan.DirectorySize = 0xFFFFFFF0u;
  TTestHost Host;
  TWindowedSink Image;
  WriteImage(Host, TBuildOptions{}, Plan, Image);

  TFileEntryHeader First = HeaderAt(Image.Low, 0), Second = HeaderAt(Image.Low, 24);
  EXPECT_EQ(First.Flags, 0);
  EXPECT_EQ(First.DataOffset, 0xFFFFFFF0u);
  EXPECT_EQ(First.DataSize, 32u);
  EXPECT_EQ(Image.At(0xFFFFFFF0, 32), FirstData);
  // It ends at 0x100000010: past 4 GiB, so the next data starts at the next
  // multiple of 512, counted in blocks.
  EXPECT_EQ(Second.Flags, FileEntryFlagBlockOffset);
  EXPECT_EQ(Second.DataOffset, 0x00800001u);
  EXPECT_EQ(Second.DataSize, 9u);
  EXPECT_EQ(Image.At(0x100000010, 0x1F0), std::string(0x1F0, '\xFF'));
  EXPECT_EQ(Image.At(0x100000200, 9), "tail data");
  EXPECT_EQ(Image.Size(), 0x100000400);
  EXPECT_EQ(Image.At(0x100000209, 0x1F7), std::string(0x1F7, '\xFF'));
  EXPECT_EQ(Host.Lines[1], "second    0.01 KB");
  EXPECT_EQ(Host.Lines.back(), "4.00 GB");
}
