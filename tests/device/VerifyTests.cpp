/*
 * Tests for verifying an image file against the simulated device's memory. The memory is read back
 * in 512 KiB chunks through saveMemoryToFile and compared with the file, with progress counted in
 * KiB. Bad input stops the check before connecting, and reads stop at the first chunk that
 * differs. When the file is an image, DIFFERS lines name the files, the directory or the padding
 * that changed. The DiffersLines tests build a stream by hand to check name escaping and that the
 * directory is read no more than once.
 */
#include "support/DeviceTestSupport.h"

#include <algorithm>
#include <cstring>

#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Stream.h"
#include "device/ImageDiff.h"
#include "image/ImageDirectory.h"
#include "image/ImageFormat.h"
#include "support/Bounded.h"

using namespace tesspack::device;
using tesspack::common::FromPath;
using tesspack::common::ToPath;

namespace {

class Verify : public TDeviceTest {};

} // namespace

// A 1 MB match: two READ lines and two reads of 524288 bytes with no download. Progress runs to a
// maximum of 1024 KiB, settling at 512 and 1024.
TEST_F(Verify, AcceptsTheSameBytes) {
  const auto Image = PatternBytes(0x100000, 5);
  Sim.WriteDevice(NorRegion, Image);
  WriteFile(Options.ImageFile, Image);
  VerifyImage(Host, Options);

  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, {"", "1 MB", "", "READ 0090100000 - 009017FFFF ...",
                    "READ 0090180000 - 00901FFFFF ...", "", Host.Lines.at(12)});
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
  EXPECT_TRUE(IsTimingLine(Host.Lines.at(12))) << Host.Lines.at(12);
  EXPECT_EQ(Trace({"setExternalLoaderPath", "saveMemoryToFile", "downloadFile"}),
            (std::vector<std::string>{"setExternalLoaderPath path=MX25U12835F_TESSERA.stldr -> ok",
                                      "saveMemoryToFile address=0x90100000 size=524288 -> 0",
                                      "saveMemoryToFile address=0x90180000 size=524288 -> 0"}));
  EXPECT_EQ(Host.ProgressMaxHistory, std::vector<int64_t>{1024}); // KiB
  EXPECT_TRUE(ProgressSettles(Host.ProgressPositionHistory, {0, 0, 512, 1024}));
  EXPECT_TRUE(TransferFiles().empty());
}

// The bar moves within a chunk as the library reports its transfer (every
// 64 KiB), not only from one chunk to the next.
TEST_F(Verify, ProgressMovesWithinAChunk) {
  // At 2000000 bytes per second, a 524288-byte chunk takes about 0.26 s. That is long enough for
  // the library's 64 KiB reports to show between chunk boundaries.
  Sim.Set("Simulator", "Profile", "realistic");
  Sim.Set("Simulator", "ReadBytesPerSecond", "2000000"); // about a quarter second per chunk
  const auto Image = PatternBytes(0x100000, 5);
  Sim.WriteDevice(NorRegion, Image);
  WriteFile(Options.ImageFile, Image);
  VerifyImage(Host, Options);
  const std::vector<int64_t>& History = Host.ProgressPositionHistory;
  EXPECT_TRUE(ProgressSettles(History, {0, 0, 512, 1024}));
  // The structured bindings are copied into the lambda through init-captures. Each range needs at
  // least one position strictly inside it.
  for (const auto& [From, To] : {std::pair<int64_t, int64_t>{0, 512}, {512, 1024}})
    EXPECT_TRUE(std::any_of(History.begin(), History.end(),
                            [From = From, To = To](int64_t P) { return P > From && P < To; }))
        << "nothing between " << From << " and " << To;
  // The bar never moves backwards.
  EXPECT_TRUE(std::is_sorted(History.begin(), History.end()));
}

// The device holds 0x3000 bytes but the file only 0x2000, so a single read of 8192 bytes is made
// and the rest of the device is ignored.
TEST_F(Verify, ComparesOnlyTheFilesLength) {
  auto Device = PatternBytes(0x3000, 5);
  Sim.WriteDevice(NorRegion, Device);
  WriteFile(Options.ImageFile, std::vector<uint8_t>(Device.begin(), Device.begin() + 0x2000));
  EXPECT_NO_THROW(VerifyImage(Host, Options));
  EXPECT_EQ(Trace({"saveMemoryToFile"}),
            std::vector<std::string>{"saveMemoryToFile address=0x90100000 size=8192 -> 0"});
}

TEST_F(Verify, StopsAtTheChunkThatDiffers) {
  auto Image = PatternBytes(0x180000, 5);
  Sim.WriteDevice(NorRegion, Image);
  // 0xFFFFF is the last byte of the second chunk (0x80000 to 0xFFFFF). The third chunk is never
  // read, and no timing line is logged.
  Image[0xFFFFF] ^= 0x01; // the last byte of the second chunk
  WriteFile(Options.ImageFile, Image);
  EXPECT_EQ(ErrorOf([&] { VerifyImage(Host, Options); }), "verify failed");
  std::vector<std::string> Expected = {"READ 0090100000 - 009017FFFF ...",
                                       "READ 0090180000 - 00901FFFFF ..."};
  Append(Expected, ClosingLines(true)); // no timing line
  EXPECT_EQ(LogFrom("READ"), Expected);
  EXPECT_TRUE(TransferFiles().empty());
}

// 1025 bytes do not fit 1 KB, and the size is shown rounded up as "2 KB". The refusal comes before
// any log line or library call.
TEST_F(Verify, RefusesAFileLargerThanTheRegionBeforeConnecting) {
  Options.FileSystem = "0090100000 # 1 KB";
  WriteFile(Options.ImageFile, PatternBytes(1025, 1));
  EXPECT_EQ(ErrorOf([&] { VerifyImage(Host, Options); }),
            "The image \"" + FromPath(Options.ImageFile) +
                "\" (2 KB) does not fit the region 0090100000 # 1 KB");
  EXPECT_TRUE(Host.Lines.empty());
  EXPECT_TRUE(Trace().empty());
}

// An empty file reads nothing: only blank lines and a zero timing line.
TEST_F(Verify, AnEmptyFileReadsNothing) {
  WriteFile(Options.ImageFile, {});
  VerifyImage(Host, Options);
  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, {"", "0 KB", "", "", "0.00 seconds => 0.00 KB/s"});
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
  EXPECT_TRUE(Trace({"saveMemoryToFile"}).empty());
}

TEST_F(Verify, AMissingFileFailsBeforeConnecting) {
  // No image file is written in this test, so opening it fails before connecting.
  const std::string Message = ErrorOf([&] { VerifyImage(Host, Options); });
  EXPECT_EQ(Message.rfind("Cannot open file \"" + FromPath(Options.ImageFile) + "\"", 0), 0u)
      << Message;
  EXPECT_TRUE(Trace().empty());
  EXPECT_TRUE(Host.Lines.empty());
}

TEST_F(Verify, AFailedReadIsReported) {
  // The first chunk read returns -5, and the error says reading failed with that code.
  Sim.Set("Faults", "Fail1", "saveMemoryToFile:1:-5");
  WriteFile(Options.ImageFile, PatternBytes(100, 1));
  EXPECT_EQ(ErrorOf([&] { VerifyImage(Host, Options); }),
            "Reading the device's memory failed: the programmer library reported an error (-5)");
  EXPECT_TRUE(TransferFiles().empty());
}

// Each case flips bits at the given offsets and expects exactly the listed DIFFERS lines, followed
// by the blank line that starts the closing lines. 0xDBFFF is the last byte of apps\two.bin and
// 0x90000 is in one.bin, yet the lines come in file order. Changed padding past 0x13DA80 is
// reported as the directory. 0x13DA7F, the last byte of three.bin, lies in the last chunk.
TEST_F(Verify, NamesTheFilesThatDiffer) {
  // Directory 0x460 bytes; one.bin up to 0x92C20, apps\two.bin up to
  // 0xDC000, three.bin up to 0x13DA80, then padding.
  const auto Image =
      MakeImage({{"one.bin", 600000}, {"apps\\two.bin", 300000}, {"three.bin", 400000}});
  Sim.WriteDevice(NorRegion, Image);
  const struct {
    const char* What;
    std::vector<size_t> Changed;
    std::vector<std::string> Lines; // after the READ lines
  } Cases[] = {
      {"a file", {0x10000}, {"DIFFERS one.bin"}},
      {"two files in one chunk", {0xDBFFF, 0x90000}, {"DIFFERS one.bin", "DIFFERS apps\\two.bin"}},
      {"the directory", {0x20}, {"DIFFERS (directory)"}},
      {"a name", {0x12}, {"DIFFERS (directory)"}},
      {"the directory and a file", {0x300, 0x500}, {"DIFFERS (directory)", "DIFFERS one.bin"}},
      {"the padding", {0x13DB00}, {"DIFFERS (directory)"}},
      {"a file in the last chunk", {0x13DA7F}, {"DIFFERS three.bin"}},
  };
  for (const auto& C : Cases) {
    auto Local = Image;
    for (size_t At : C.Changed)
      Local.at(At) ^= 0x40;
    WriteFile(Options.ImageFile, Local);
    Host.Lines.clear();
    EXPECT_EQ(ErrorOf([&] { VerifyImage(Host, Options); }), "verify failed") << C.What;
    auto Got = LogFrom("DIFFERS");
    // Cut to one line more than expected, so an extra DIFFERS line would show up where the blank
    // line belongs.
    Got.resize(std::min(Got.size(), C.Lines.size() + 1));
    auto Expected = C.Lines;
    Expected.push_back(""); // the closing lines follow
    EXPECT_EQ(Got, Expected) << C.What;
  }
}

// Changing byte 0 breaks the image format, so the mismatch is still found but no file can be
// named.
TEST_F(Verify, AFileThatIsNoImageGetsNoDiffersLines) {
  // A file that is no image is compared as plain bytes, without DIFFERS.
  const auto Image = MakeImage({{"one.bin", 100}});
  Sim.WriteDevice(NorRegion, Image);
  auto Local = Image;
  Local[0] = 'X'; // no longer "FILE": not an image
  WriteFile(Options.ImageFile, Local);
  EXPECT_EQ(ErrorOf([&] { VerifyImage(Host, Options); }), "verify failed");
  EXPECT_TRUE(LogFrom("DIFFERS").empty());
}

// A crafted name must not end the line or steer the terminal of whoever
// reads the log.
TEST(DiffersLines, NamesShowNoControlCharacter) {
  using namespace tesspack::image;
  // A name holding CR, LF, ESC and BEL. Each control byte must appear as \x and two uppercase hex
  // digits, while printable characters stay as they are.
  const std::string Name = "bad\r\nDONE\x1B]0;title\x07";
  // The image is one entry header, the name right after it with its terminating zero, and 16 data
  // bytes at 0x400. Unused bytes are 0xFF.
  std::string Image(0x420, '\xFF');
  TFileEntryHeader Header{};
  Header.Magic = FileEntryMagic;
  Header.EntrySize = 44;
  Header.DataSize = 16;
  Header.DataOffset = 0x400;
  Header.HeaderSize = FileEntryHeaderSize;
  std::memcpy(&Image[0], &Header, sizeof(Header));
  std::memcpy(&Image[sizeof(Header)], Name.c_str(), Name.size() + 1);
  tesspack::common::TMemoryStream Stream;
  Stream.WriteBuffer(Image.data(), static_cast<int64_t>(Image.size()));
  std::string Device = Image;
  // 0x405 lies within the entry's data (0x400 to 0x40F), so the difference is charged to this
  // entry's name.
  Device[0x405] ^= 1;
  const auto* Expected = reinterpret_cast<const uint8_t*>(Image.data());
  const auto* Actual = reinterpret_cast<const uint8_t*>(Device.data());
  EXPECT_EQ(
      DiffersLines(Stream, 0, Expected, Actual, static_cast<uint32_t>(Image.size()), Image.size()),
      std::vector<std::string>{"DIFFERS bad\\x0D\\x0ADONE\\x1B]0;title\\x07"});
}

// The names of differing files come from one reading of the directory, not
// one per file: a failed verify of an image of many files would otherwise
// read the directory again for each of them.
TEST(DiffersLines, ReadTheDirectoryOnce) {
  using namespace tesspack::image;
  // 1500 entries of 16 bytes each. Only the first byte of the first file and the last byte of the
  // last file differ, so exactly two lines are expected.
  std::vector<TEntrySpec> Specs;
  for (int I = 0; I < 1500; ++I)
    Specs.push_back({tesspack::common::Format("dir\\f%04d.bin", I), 16});
  const std::vector<uint8_t> Image = MakeImage(Specs);
  tesspack::common::TMemoryStream Stream;
  Stream.WriteBuffer(Image.data(), static_cast<int64_t>(Image.size()));
  // Rewound after writing, so the directory is read from the start of the image.
  Stream.SetPosition(0);
  TDirectoryInfo Info;
  const std::vector<TDirectoryEntry> Entries = ReadDirectoryEntries(Stream, Info);
  ASSERT_EQ(Entries.size(), Specs.size());

  std::vector<uint8_t> Device = Image;
  Device[Entries.front().DataStart] ^= 1;
  Device[Entries.back().DataStart + 15] ^= 1;
  // Counts the bytes read through the stream. The total must not exceed one image's size, which
  // rules out reading the directory again for each differing file.
  TBoundedStream Bounded(Stream, 2 * Image.size());
  EXPECT_EQ(DiffersLines(Bounded, 0, Image.data(), Device.data(),
                         static_cast<uint32_t>(Image.size()), Image.size()),
            (std::vector<std::string>{"DIFFERS dir\\f0000.bin", "DIFFERS dir\\f1499.bin"}));
  EXPECT_LE(Bounded.BytesRead(), Image.size());
}
