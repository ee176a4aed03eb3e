/*
 * Tests for uploading an image to a simulated programmer and device. Each test writes pattern
 * bytes or a made image to the image file, then runs UploadImage against Host and Sim. It then
 * checks the host's log lines, the trace of library calls, the device's bytes, the progress
 * histories and any leftover transfer files. Upload sets Raw, so the file's bytes go out as they
 * are. SkipAndVerify uploads a three-file image in its constructor and then clears the log and
 * trace, so each of its tests sees only its own second upload.
 */
#include "support/DeviceTestSupport.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>

#include "common/Error.h"
#include "common/Files.h"
#include "support/TestEnvironment.h"

using namespace tesspack::common;
using namespace tesspack::device;

namespace {

// Fixture for raw uploads. Incomplete is the line expected after a write has begun and then
// stopped, and Example is a made two-file image of 71680 bytes.
class Upload : public TDeviceTest {
protected:
  // The transfer is the subject here: most cases write pattern bytes, raw.
  // The image check before connecting has tests of its own.
  Upload() { Options.Raw = true; }
  // Expected after a failing or aborted chunk, and expected never to appear when the upload stops
  // before any byte is written.
  const std::string Incomplete =
      "The device's file system is now incomplete; uploading the image again restores it.";
  // The worked example of the image format: readme.txt and apps\demo.bin.
  std::vector<uint8_t> Example = MakeImage({{"readme.txt", 100}, {"apps\\demo.bin", 70000}});
};

} // namespace

// 71680 bytes are 70 KiB, shown as "70 KB", and fit one 512 KiB chunk: 0x90100000 + 0x11800 - 1 =
// 0x901117FF is the last address written. The timing line varies from run to run, so it is taken
// from the log itself and then checked on its own.
TEST_F(Upload, WritesTheImageInOneChunk) {
  ASSERT_EQ(Example.size(), 71680u);
  WriteFile(Options.ImageFile, Example);
  UploadImage(Host, Options);

  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, {"", "70 KB", "", "WRITE 0090100000 - 00901117FF ...", "", Host.Lines.at(11)});
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
  EXPECT_TRUE(IsTimingLine(Host.Lines.at(11))) << Host.Lines.at(11);

  // The whole session in order: list the programmers, connect, set the loader, one download
  // without verify, the debug read, reset and disconnect.
  std::vector<std::string> Calls = {
      "setDisplayCallbacks",
      "setLoadersPath path=<bin>",
      "getStLinkList shared=0 -> 1",
      "connectStLink serial=0670FF3638425743 connectionMode=2 resetMode=1 frequency=4000 -> 0",
      "setExternalLoaderPath path=MX25U12835F_TESSERA.stldr -> ok",
      "downloadFile address=0x90100000 size=71680 skipErase=0 verify=0 -> 0",
      "getCancelPointer",
      "readMemory address=0x2001FF00 size=32 -> 0",
      "reset mode=1 -> 0",
      "disconnect",
      "deleteInterfaceList"};
  // Index 8 lies just after the debug readMemory and before the reset.
  if (Sim.Release() == TDevsimRelease::Current) // the debug read's buffer goes back
    Calls.insert(Calls.begin() + 8, "freeLibraryMemory -> ok");
  EXPECT_EQ(Trace(), Calls);
  EXPECT_EQ(Sim.ReadDevice(NorRegion, 71680), Example);
  EXPECT_TRUE(TransferFiles().empty());
  // For an upload the bar's maximum is the image size in bytes; verify counts in KiB instead.
  EXPECT_EQ(Host.ProgressMaxHistory, std::vector<int64_t>{71680});
  EXPECT_TRUE(ProgressSettles(Host.ProgressPositionHistory, {0, 0, 71680}));
}

// 0x80001 bytes are one full chunk of 0x80000 plus one byte. The second WRITE range therefore
// starts and ends at 0x90180000, and progress settles at 0x80000 and then 0x80001.
TEST_F(Upload, SplitsIntoChunksOf512KiB) {
  const auto Image = PatternBytes(0x80001, 7);
  WriteFile(Options.ImageFile, Image);
  UploadImage(Host, Options);
  EXPECT_EQ(LogFrom("WRITE").at(0), "WRITE 0090100000 - 009017FFFF ...");
  EXPECT_EQ(LogFrom("WRITE").at(1), "WRITE 0090180000 - 0090180000 ...");
  EXPECT_EQ(Trace({"downloadFile"}),
            (std::vector<std::string>{
                "downloadFile address=0x90100000 size=524288 skipErase=0 verify=0 -> 0",
                "downloadFile address=0x90180000 size=1 skipErase=0 verify=0 -> 0"}));
  EXPECT_EQ(Sim.ReadDevice(NorRegion, 0x80001), Image);
  EXPECT_TRUE(ProgressSettles(Host.ProgressPositionHistory, {0, 0, 0x80000, 0x80001}));
}

// The region's first half, 0xFFF80000 to 0xFFFFFFFF, goes through EDGE_TESSERA as usual. The
// second half starts at device address 0x100000000, shown as 0100000000, and is handed to the
// library at 0xA0000000 with skipErase=1. The chunk is split at 4 GiB, so no single download spans
// both loaders.
TEST_F(Upload, CrossesFourGiBIntoTheWindowWithoutErase) {
  // Flash of our own just below 4 GiB, the large flash's window above it.
  AddLoader(Sim, "EDGE_TESSERA", 0xFFF00000, 0x100000);
  Options.ExternalLoader1 = "EDGE_TESSERA";
  Options.ExternalLoader2 = "MT29F2G_TESSERA";
  Options.FileSystem = "FFF80000 # 1 MB";
  const auto Image = PatternBytes(0x100000, 3);
  WriteFile(Options.ImageFile, Image);
  UploadImage(Host, Options);
  EXPECT_EQ(Trace({"setExternalLoaderPath", "downloadFile"}),
            (std::vector<std::string>{
                "setExternalLoaderPath path=EDGE_TESSERA.stldr -> ok",
                "setExternalLoaderPath path=MT29F2G_TESSERA.stldr -> ok",
                "downloadFile address=0xFFF80000 size=524288 skipErase=0 verify=0 -> 0",
                "downloadFile address=0xA0000000 size=524288 skipErase=1 verify=0 -> 0"}));
  EXPECT_EQ(LogFrom("WRITE").at(0), "WRITE 00FFF80000 - 00FFFFFFFF ...");
  EXPECT_EQ(LogFrom("WRITE").at(1), "WRITE 0100000000 - 010007FFFF ...");
  EXPECT_EQ(Sim.ReadDevice(0xA0000000, 0x80000),
            std::vector<uint8_t>(Image.begin() + 0x80000, Image.end()));
  // Only the 0090100000 region gets the debug read that shows up as the DEBUG line.
  EXPECT_TRUE(Trace({"readMemory"}).empty()); // no DEBUG line for this region
}

// Each case must fail with the image's size and the region text, before any log line or library
// call. 1025 bytes in a 1 KB region is reported as "2 KB". A region with no size part, or with a
// negative one, fits no byte at all.
TEST_F(Upload, RefusesAnImageLargerThanTheRegion) {
  const struct {
    const char* Region;
    size_t ImageSize;
    const char* Size;
  } Cases[] = {
      {"0090100000 # 1 KB", 1025, "2 KB"},
      {"0090100000", 1, "1 byte"},              // no size part: size 0
      {"0090100000 # -1 KB", 512, "512 bytes"}, // a negative size holds nothing
  };
  for (const auto& C : Cases) {
    // Cleared per case, so the empty checks below see only this case's output.
    Host.Lines.clear();
    Sim.ClearTrace();
    Options.FileSystem = C.Region;
    WriteFile(Options.ImageFile, PatternBytes(C.ImageSize, 1));
    // Both sizes, before the device is touched.
    EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }),
              "The image \"" + FromPath(Options.ImageFile) + "\" (" + C.Size +
                  ") does not fit the region " + C.Region)
        << C.Region;
    EXPECT_TRUE(Host.Lines.empty()) << C.Region;
    EXPECT_TRUE(Trace().empty()) << C.Region;
  }
  // Exactly as large as the region is fine.
  Options.FileSystem = "0090100000 # 1 KB";
  WriteFile(Options.ImageFile, PatternBytes(1024, 1));
  EXPECT_NO_THROW(UploadImage(Host, Options));
}

// With zero bytes there is no WRITE line, only the blank lines around where they would be, a
// timing line of zeros, and no download call.
TEST_F(Upload, AnEmptyImageWritesNothing) {
  WriteFile(Options.ImageFile, {});
  UploadImage(Host, Options);
  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, {"", "0 KB", "", "", "0.00 seconds => 0.00 KB/s"});
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
  EXPECT_TRUE(Trace({"downloadFile"}).empty());
}

// Malformed regions and a missing image file. Only the start of the message is compared, so any
// text that follows it is not pinned.
TEST_F(Upload, RegionAndFileErrors) {
  const struct {
    const char* Region;
    bool ImageExists;
    std::string Message;
  } Cases[] = {
      {"$90100000 # 1 MB", true,
       "Region \"$90100000 # 1 MB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 "
       "MB\""},
      {"0090100000 # 1.5 MB", true,
       "Region \"0090100000 # 1.5 MB\": \"1.5 MB\" is not a valid size"},
      {"0090100000 # 1 MB", false, "Cannot open file \"" + FromPath(Options.ImageFile) + "\""},
  };
  for (const auto& C : Cases) {
    Host.Lines.clear();
    Options.FileSystem = C.Region;
    // Removed on every pass, so a case with ImageExists false really has no file, even after an
    // earlier case wrote one.
    std::filesystem::remove(Options.ImageFile);
    if (C.ImageExists)
      WriteFile(Options.ImageFile, PatternBytes(100, 1));
    const std::string Message = ErrorOf([&] { UploadImage(Host, Options); });
    EXPECT_EQ(Message.substr(0, C.Message.size()), C.Message) << C.Region;
    // Found before the session opens.
    EXPECT_TRUE(Host.Lines.empty()) << C.Region;
  }
}

// 0x140000000 is one past 0x13FFFFFFF, the last address reachable through the window above 4 GiB.
// The refusal comes before any log line, library call or transfer file.
TEST_F(Upload, AnAddressBeyondTheWindowStopsBeforeConnecting) {
  Options.FileSystem = "0140000000 # 1 MB";
  WriteFile(Options.ImageFile, PatternBytes(100, 1));
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }),
            "Device address 0140000000 lies beyond the last address the programmer reaches, "
            "013FFFFFFF");
  EXPECT_TRUE(Host.Lines.empty());
  EXPECT_TRUE(Trace().empty());
  EXPECT_TRUE(TransferFiles().empty());
}

// The fault spec makes the second downloadFile call return -5. The 0x180000-byte image has three
// chunks, so the third is never sent, and the log shows both WRITE lines followed by the
// Incomplete line.
TEST_F(Upload, AFailingChunkStopsTheUpload) {
  Sim.Set("Faults", "Fail1", "downloadFile:2:-5");
  WriteFile(Options.ImageFile, PatternBytes(0x180000, 1));
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }),
            "Writing the device's memory failed: the programmer library reported an error (-5)");
  // The user learns that the device's file system is gone until the next upload.
  std::vector<std::string> Expected = {"WRITE 0090100000 - 009017FFFF ...",
                                       "WRITE 0090180000 - 00901FFFFF ...", "", Incomplete};
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(LogFrom("WRITE"), Expected);
  EXPECT_EQ(Trace({"downloadFile"}).size(), 2u);
  EXPECT_TRUE(TransferFiles().empty());
}

// Without its loader the external flash is out of reach: the message says
// so and names a loader; nothing was written, so nothing is incomplete.
TEST_F(Upload, ARegionOutOfReachWithoutALoaderNamesTheLoaders) {
  // With no loader, 0x90100000 cannot be reached. The error suggests a loader by name and nothing
  // is counted as incomplete.
  Options.ExternalLoader1.clear();
  WriteFile(Options.ImageFile, Example);
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }),
            "Address 0090100000 is not reachable without an external loader; choose one, for "
            "example MT29F2G_TESSERA");
  EXPECT_EQ(std::count(Host.Lines.begin(), Host.Lines.end(), Incomplete), 0);
  // With a loader that does not reach it, the library's own words stay.
  Options.ExternalLoader1 = "MT29F2G_TESSERA";
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }),
            "Writing the device's memory failed: the addresses are not reachable; check the "
            "region and the external loader (-2)");
}

// The realistic profile makes a chunk take real time. The abort is requested on the third
// event-processing callback, while the first chunk is still under way. The test expects an
// EAbortError that arrives well before the chunk could finish.
TEST_F(Upload, AbortInTheMiddleOfAChunk) {
  Sim.Set("Simulator", "Profile", "realistic");
  WriteFile(Options.ImageFile, PatternBytes(0x100000, 1));
  int Waits = 0;
  Host.OnProcessEvents = [&](TTestHost& H) {
    // The count of 3 places the abort inside the first chunk's download rather than before it
    // starts.
    if (++Waits == 3) // the first chunk is under way
      H.RequestAbort();
  };
  const auto Started = std::chrono::steady_clock::now();
  try {
    UploadImage(Host, Options);
    ADD_FAILURE() << "no abort";
  } catch (const EAbortError& E) {
    EXPECT_STREQ(E.what(), "ABORT");
  }
  // Cancelled, not waited out: a 512 KiB chunk alone takes about two seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::milliseconds(1500));
  std::vector<std::string> Expected = {"WRITE 0090100000 - 009017FFFF ...", "", "=> ABORT", "",
                                       Incomplete};
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(LogFrom("WRITE"), Expected);
  // The library call had returned (cancelled) before the device was reset.
  const auto Calls = Trace({"downloadFile", "reset", "disconnect"});
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(
      Calls[0].rfind("downloadFile address=0x90100000 size=524288 skipErase=0 verify=0 -> ", 0),
      0u);
  EXPECT_NE(Calls[0], "downloadFile address=0x90100000 size=524288 skipErase=0 verify=0 -> 0");
  EXPECT_EQ(Calls[1], "reset mode=1 -> 0");
  EXPECT_TRUE(TransferFiles().empty());
}

// Two files, used in turn: the next chunk is written into one while the
// library reads the other.
TEST_F(Upload, UsesTwoTransferFilesOfItsOwnInTurnAndRemovesThem) {
  WriteFile(Options.ImageFile, PatternBytes(0x180000, 1));
  std::set<std::string> Seen;
  // Records every transfer file seen in the temp folder each time the host processes events during
  // the upload.
  Host.OnProcessEvents = [&](TTestHost&) {
    for (const auto& Name : TransferFiles())
      Seen.insert(Name);
  };
  UploadImage(Host, Options);
  // 0x180000 bytes make three chunks, so at least one of the two files is used twice.
  ASSERT_EQ(Seen.size(), 2u); // two files for all three chunks
  for (const std::string& Name : Seen)
    EXPECT_TRUE(std::regex_match(Name, std::regex(R"(tesspack-\w{6}\.bin)"))) << Name;
  EXPECT_TRUE(TransferFiles().empty());
  EXPECT_EQ(Sim.ReadDevice(NorRegion, 0x180000), PatternBytes(0x180000, 1));
}

// Points the temp folder variable at a folder that does not exist, so creating the transfer file
// fails. The message names the path with its XXXXXX template, and the reason is the system's own
// text.
TEST_F(Upload, ATransferFileThatCannotBeMadeNamesItself) {
  WriteFile(Options.ImageFile, PatternBytes(100, 1));
  const std::string Missing = (Work / "no-such-folder").string();
  SetEnvironment(TempFolderVariable(), Missing);
  const std::string Message = ErrorOf([&] { UploadImage(Host, Options); });
  const std::string Head = "Cannot create file \"" +
                           (std::filesystem::path(Missing) / "tesspack-XXXXXX.bin").string() +
                           "\". ";
#ifdef _WIN32 // the reason is the system's own text, in the user's language
  EXPECT_EQ(Message.substr(0, Head.size()), Head);
  EXPECT_GT(Message.size(), Head.size());
#else
  EXPECT_EQ(Message, Head + "No such file or directory");
#endif
  // The session was opened and closed cleanly around the failure: only the opening and closing
  // lines appear, with no WRITE lines.
  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
}

TEST_F(Upload, RefusesARegionOffA4KBBoundaryBeforeConnecting) {
  WriteFile(Options.ImageFile, PatternBytes(100, 1));
  // Both addresses are off a 4 KiB boundary, by 0x200 and by 1. The second also shows that an
  // address written without leading zeros is accepted. Not even the library is loaded, so the
  // trace stays empty.
  for (const char* Region : {"0090100200 # 1 MB", "90100001 # 1 MB"}) {
    Options.FileSystem = Region;
    const std::string Message = ErrorOf([&] { UploadImage(Host, Options); });
    EXPECT_NE(Message.find("does not start on a 4 KB boundary"), std::string::npos) << Message;
    EXPECT_TRUE(Host.Lines.empty()) << Region;
    EXPECT_TRUE(Sim.TraceLines().empty()) << Region; // the library was not even loaded
  }
  Options.FileSystem = "0090100200 # 1 MB";
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }),
            "The file system region 0090100200 does not start on a 4 KB boundary (the smallest "
            "flash sector)");
  // Verify reads without erasing and takes such a region.
  Sim.WriteDevice(NorRegion + 0x200, PatternBytes(100, 1));
  EXPECT_NO_THROW(VerifyImage(Host, Options));
}

// Region 0xFFFC0000, 1 MB. The first chunk is cut short at 4 GiB: 0x40000 bytes (262144) up to
// 0xFFFFFFFF. The rest, 0xC0000 bytes, goes through the window as one 512 KiB chunk at 0xA0000000
// and one 256 KiB chunk at 0xA0080000, both with skipErase=1.
TEST_F(Upload, AChunkEndsAt4GiBAndAt0x140000000) {
  AddLoader(Sim, "EDGE_TESSERA", 0xFFF00000, 0x100000);
  AddLoader(Sim, "TOP_TESSERA", 0xDFF00000, 0x100000);
  Options.ExternalLoader1 = "EDGE_TESSERA";
  Options.ExternalLoader2 = "MT29F2G_TESSERA";
  Options.FileSystem = "FFFC0000 # 1 MB";
  const auto Image = PatternBytes(0x100000, 3);
  WriteFile(Options.ImageFile, Image);
  UploadImage(Host, Options);
  EXPECT_EQ(Trace({"downloadFile"}),
            (std::vector<std::string>{
                "downloadFile address=0xFFFC0000 size=262144 skipErase=0 verify=0 -> 0",
                "downloadFile address=0xA0000000 size=524288 skipErase=1 verify=0 -> 0",
                "downloadFile address=0xA0080000 size=262144 skipErase=1 verify=0 -> 0"}));
  EXPECT_EQ(LogFrom("WRITE").at(0), "WRITE 00FFFC0000 - 00FFFFFFFF ...");
  EXPECT_EQ(LogFrom("WRITE").at(1), "WRITE 0100000000 - 010007FFFF ...");
  EXPECT_EQ(LogFrom("WRITE").at(2), "WRITE 0100080000 - 01000BFFFF ...");
  // The write, then the read-back of the chunks written without erase.
  EXPECT_TRUE(ProgressSettles(Host.ProgressPositionHistory, {0, 0, 0x40000, 0xC0000, 0x100000, 0, 0,
                                                             0x40000, 0xC0000, 0x100000}));
  EXPECT_EQ(Trace({"saveMemoryToFile"}),
            (std::vector<std::string>{"saveMemoryToFile address=0xA0000000 size=524288 -> 0",
                                      "saveMemoryToFile address=0xA0080000 size=262144 -> 0"}));
  EXPECT_EQ(Sim.ReadDevice(0xA0000000, 0xC0000),
            std::vector<uint8_t>(Image.begin() + 0x40000, Image.end()));
  // Verify reads by the same rule.
  Sim.ClearTrace();
  // Verify splits at 4 GiB the same way, but reads all three chunks, the one below 4 GiB included.
  VerifyImage(Host, Options);
  EXPECT_EQ(Trace({"saveMemoryToFile"}),
            (std::vector<std::string>{"saveMemoryToFile address=0xFFFC0000 size=262144 -> 0",
                                      "saveMemoryToFile address=0xA0000000 size=524288 -> 0",
                                      "saveMemoryToFile address=0xA0080000 size=262144 -> 0"}));

  // An image that would run past the top of the window is refused before
  // anything is written; one that ends there is written up to it.
  Host.Lines.clear();
  Sim.ClearTrace();
  Options.ExternalLoader1 = "TOP_TESSERA";
  Options.ExternalLoader2.clear();
  Options.FileSystem = "013FFC0000 # 1 MB";
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }),
            "Device address 0140000000 lies beyond the last address the programmer reaches, "
            "013FFFFFFF");
  EXPECT_TRUE(Trace().empty());
  // A 256 KiB image ends exactly at 0x13FFFFFFF and is written as one chunk without erase.
  WriteFile(Options.ImageFile, std::vector<uint8_t>(Image.begin(), Image.begin() + 0x40000));
  UploadImage(Host, Options);
  EXPECT_EQ(Trace({"downloadFile"}),
            std::vector<std::string>{
                "downloadFile address=0xDFFC0000 size=262144 skipErase=1 verify=0 -> 0"});
  EXPECT_EQ(LogFrom("WRITE").at(0), "WRITE 013FFC0000 - 013FFFFFFF ...");
}

namespace {

// Three chunks: one.bin fills the first and reaches into the second,
// two.bin lies in the second, three.bin in the third.
class SkipAndVerify : public TDeviceTest {
protected:
  // Performs the first upload, then clears the log and trace, so each test checks only the second
  // upload it makes.
  SkipAndVerify() {
    Image = MakeImage({{"one.bin", 600000}, {"apps\\two.bin", 300000}, {"three.bin", 400000}});
    WriteFile(Options.ImageFile, Image);
    UploadImage(Host, Options);
    Host.Lines.clear();
    Sim.ClearTrace();
  }
  std::vector<uint8_t> Image;
};

} // namespace

TEST_F(SkipAndVerify, AnUnchangedImageWritesNothing) {
  // 0x13DC00 is 1301504 bytes, about 1.24 MiB. The last chunk holds 0x3DC00 = 252928 bytes, ending
  // at 0x9023DBFF. Each chunk is read and found equal, so each is logged SAME and nothing is
  // written or erased.
  ASSERT_EQ(Image.size(), 0x13DC00u);
  Options.SkipUnchanged = true;
  UploadImage(Host, Options);
  std::vector<std::string> Expected = OpeningLines();
  Append(Expected,
         {"", "1.24 MB", "", "SAME 0090100000 - 009017FFFF ...", "SAME 0090180000 - 00901FFFFF ...",
          "SAME 0090200000 - 009023DBFF ...", "", Host.Lines.at(13)});
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
  EXPECT_TRUE(IsTimingLine(Host.Lines.at(13)));
  EXPECT_TRUE(Trace({"downloadFile", "writeMemory", "sectorErase"}).empty());
  // The "address=0x9" prefix keeps the chunk reads and leaves out the debug read at 0x2001FF00.
  EXPECT_EQ(Trace({"readMemory address=0x9"}),
            (std::vector<std::string>{"readMemory address=0x90100000 size=524288 -> 0",
                                      "readMemory address=0x90180000 size=524288 -> 0",
                                      "readMemory address=0x90200000 size=252928 -> 0"}));
}

TEST_F(SkipAndVerify, AChangedFileRewritesOnlyItsChunks) {
  // 0xC0000 lies in apps\two.bin, inside the second chunk (0x80000 to 0xFFFFF), so only that chunk
  // is downloaded again.
  Image[0xC0000] ^= 0x20; // two.bin, second chunk
  WriteFile(Options.ImageFile, Image);
  Options.SkipUnchanged = true;
  UploadImage(Host, Options);
  EXPECT_EQ(Trace({"downloadFile"}),
            std::vector<std::string>{
                "downloadFile address=0x90180000 size=524288 skipErase=0 verify=0 -> 0"});
  // Index 0 is the first chunk's SAME line; the changed second chunk follows as WRITE.
  EXPECT_EQ(LogFrom("SAME").at(1), "WRITE 0090180000 - 00901FFFFF ...");
  EXPECT_EQ(LogFrom("SAME").at(2), "SAME 0090200000 - 009023DBFF ...");
  EXPECT_EQ(Sim.ReadDevice(NorRegion, static_cast<uint32_t>(Image.size())), Image);
}

// Only the first readMemory fails. A chunk that cannot be compared is written, while the other two
// still compare equal. The later debug read succeeds, so its DEBUG line still appears.
TEST_F(SkipAndVerify, AChunkWhoseReadFailsIsWritten) {
  Sim.Set("Faults", "Fail1", "readMemory:1:-5");
  Options.SkipUnchanged = true;
  UploadImage(Host, Options);
  EXPECT_EQ(LogFrom("WRITE"),
            (std::vector<std::string>{"WRITE 0090100000 - 009017FFFF ...",
                                      "SAME 0090180000 - 00901FFFFF ...",
                                      "SAME 0090200000 - 009023DBFF ...", "", Host.Lines.at(13), "",
                                      "DEBUG: 00000001 DEADBEEF 00000000 00000000 00000000 "
                                      "00000000 00000000 00000000",
                                      "", "ST-LINK reset ...", "", "ST-LINK disconnect ..."}));
}

TEST_F(SkipAndVerify, VerifyReadsBackTheWrittenChunks) {
  // 0x100 lies in the directory at the start of the image, so only the first chunk is written.
  // Verify then reads back only that chunk, logging a READ line and a second timing line.
  Image[0x100] ^= 0x01; // the directory, first chunk
  WriteFile(Options.ImageFile, Image);
  Options.SkipUnchanged = true;
  Options.VerifyAfterUpload = true;
  UploadImage(Host, Options);
  const auto Tail = LogFrom("WRITE");
  ASSERT_GE(Tail.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(Tail.begin(), Tail.begin() + 5),
            (std::vector<std::string>{"WRITE 0090100000 - 009017FFFF ...",
                                      "SAME 0090180000 - 00901FFFFF ...",
                                      "SAME 0090200000 - 009023DBFF ...", "", Tail[4]}));
  EXPECT_EQ(std::vector<std::string>(Tail.begin() + 5, Tail.begin() + 8),
            (std::vector<std::string>{"", "READ 0090100000 - 009017FFFF ...", ""}));
  EXPECT_TRUE(IsTimingLine(Tail[8])) << Tail[8];
  // Read back after the last write, through the transfer file.
  EXPECT_EQ(Trace({"downloadFile", "saveMemoryToFile"}),
            (std::vector<std::string>{
                "downloadFile address=0x90100000 size=524288 skipErase=0 verify=0 -> 0",
                "saveMemoryToFile address=0x90100000 size=524288 -> 0"}));
}

// Without SkipUnchanged, all three chunks are downloaded. Verify then reads chunk by chunk and
// stops at the second, which the fault left unprogrammed. So the count is three downloads plus two
// reads, and three.bin's chunk is never read.
TEST_F(SkipAndVerify, VerifyCatchesAChunkTheDeviceDidNotTake) {
  // The second write reports success but programs nothing: the device
  // keeps the old two.bin.
  Image[0xC0000] ^= 0x20;  // apps\\two.bin, second chunk
  Image[0x120000] ^= 0x20; // three.bin, third chunk
  WriteFile(Options.ImageFile, Image);
  // The second downloadFile call reports 0 but, as the comment above says, changes nothing on the
  // device.
  Sim.Set("Faults", "Fail1", "downloadFile:2:0");
  Options.VerifyAfterUpload = true;
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }), "verify failed");
  EXPECT_EQ(Trace({"downloadFile", "saveMemoryToFile"}).size(), 3u + 2u); // stops at chunk 2
  std::vector<std::string> Expected = {"READ 0090100000 - 009017FFFF ...",
                                       "READ 0090180000 - 00901FFFFF ...", "DIFFERS apps\\two.bin"};
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(LogFrom("READ"), Expected);
  EXPECT_TRUE(TransferFiles().empty());
}
