#include "support/DeviceTestSupport.h"

#include <algorithm>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/Error.h"
#include "common/Files.h"
#include "common/Platform.h"

using namespace tesspack::common;
using namespace tesspack::device;

namespace fs = std::filesystem;

namespace {

class Download : public TDeviceTest {
protected:
  Download() { Options.ImageFile = (Work / "out" / "sub" / "download.bin").string(); }
  // What the target's folder holds: the target alone, no partial file.
  std::vector<std::string> TargetFolder() const {
    return FilesIn(fs::path(Options.ImageFile).parent_path());
  }
};

} // namespace

TEST_F(Download, ReadsTheDirectoryThenTheRest) {
  const auto Example = MakeImage({{"readme.txt", 100}, {"apps\\demo.bin", 70000}});
  Sim.WriteDevice(NorRegion, Example);
  DownloadImage(Host, Options);

  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, {"", "READ 0090100000 - 0090107FFF ...", "", "readme.txt       0.10 KB",
                    "apps\\demo.bin   68.36 KB", "", "2 file(s)", "", "70 KB", "",
                    "READ 0090108000 - 00901117FF ...", "", Host.Lines.at(18)});
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
  EXPECT_TRUE(IsTimingLine(Host.Lines.at(18))) << Host.Lines.at(18);
  EXPECT_EQ(Trace({"setExternalLoaderPath", "readMemory", "saveMemoryToFile", "reset"}),
            (std::vector<std::string>{"setExternalLoaderPath path=MX25U12835F_TESSERA.stldr -> ok",
                                      "readMemory address=0x90100000 size=32768 -> 0",
                                      "saveMemoryToFile address=0x90108000 size=38912 -> 0",
                                      "readMemory address=0x2001FF00 size=32 -> 0",
                                      "reset mode=1 -> 0"}));
  // The image with its tail padding up to the next multiple of 512.
  EXPECT_EQ(ReadFile(Options.ImageFile), Example);
  EXPECT_EQ(TargetFolder(), std::vector<std::string>{"download.bin"});
  EXPECT_TRUE(TransferFiles().empty());
  EXPECT_EQ(Host.ProgressMaxHistory, std::vector<int64_t>{70});
  EXPECT_TRUE(ProgressSettles(Host.ProgressPositionHistory, {0, 0, 32, 70}));
}

TEST_F(Download, ASmallFileSystemEndsAtItsPadding) {
  std::vector<uint8_t> Region;
  PutEntry(Region, 0, "a.txt", 24, 100, 0x440);
  Sim.WriteDevice(NorRegion, Region);
  DownloadImage(Host, Options);
  // No bulk chunk: the used size 0x4B0 is in the scan chunk; the image ends
  // at the next multiple of 512, not with the rest of the chunk.
  const auto Tail = LogFrom("1 file(s)");
  ASSERT_EQ(Tail.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(Tail.begin(), Tail.begin() + 5),
            (std::vector<std::string>{"1 file(s)", "", "1.50 KB", "", ""}));
  EXPECT_TRUE(IsTimingLine(Tail[5])) << Tail[5];
  EXPECT_EQ(ReadFile(Options.ImageFile), Sim.ReadDevice(NorRegion, 0x600));
  EXPECT_TRUE(Trace({"saveMemoryToFile"}).empty());
}

TEST_F(Download, ReadsTheUsedSizeInChunksOf512KiB) {
  std::vector<uint8_t> Region;
  PutEntry(Region, 0, "big.bin", 28, 0x100000 - 0x440, 0x440);
  auto Data = PatternBytes(0x100000 - 0x440, 9);
  Region.resize(0x440, 0xFF);
  Region.insert(Region.end(), Data.begin(), Data.end());
  Sim.WriteDevice(NorRegion, Region);
  DownloadImage(Host, Options);
  EXPECT_EQ(Trace({"readMemory address=0x9", "saveMemoryToFile"}),
            (std::vector<std::string>{"readMemory address=0x90100000 size=32768 -> 0",
                                      "saveMemoryToFile address=0x90108000 size=524288 -> 0",
                                      "saveMemoryToFile address=0x90188000 size=491520 -> 0"}));
  const auto Tail = LogFrom("READ 0090108000");
  ASSERT_GE(Tail.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(Tail.begin(), Tail.begin() + 3),
            (std::vector<std::string>{"READ 0090108000 - 0090187FFF ...",
                                      "READ 0090188000 - 00901FFFFF ...", ""}));
  EXPECT_TRUE(IsTimingLine(Tail[3])) << Tail[3];
  EXPECT_EQ(ReadFile(Options.ImageFile), Region);
}

TEST_F(Download, ReadsAnotherScanChunkWhenAHeaderIsNearTheEnd) {
  // The directory ends (no "FILE") where the only entry's EntrySize points.
  const struct {
    uint16_t EntrySize;
    size_t ScanChunks;
  } Cases[] = {{0x7F00, 1}, {0x7F04, 2}, {0x7FFC, 2}};
  for (const auto& C : Cases) {
    TDevsimFixture Device;
    TDeviceOptions O = Options;
    O.CubeProgPath = Device.Folder();
    std::vector<uint8_t> Region;
    PutEntry(Region, 0, "a", C.EntrySize, 16, 0x10000);
    Device.WriteDevice(NorRegion, Region);
    Host.Lines.clear();
    DownloadImage(Host, O);
    size_t Reads = 0;
    for (const auto& L : Host.Lines)
      Reads += L.rfind("READ 00901", 0) == 0 && L.find("- 009010") != std::string::npos;
    EXPECT_EQ(Reads, C.ScanChunks) << C.EntrySize;
    // The rest up to the used size 0x10010, padded to 0x10200, comes in one bulk chunk.
    EXPECT_EQ(Host.Lines.at(Host.Lines.size() - 9), C.ScanChunks == 1
                                                        ? "READ 0090108000 - 00901101FF ..."
                                                        : "READ 0090110000 - 00901101FF ...");
  }
}

TEST_F(Download, DamagedDirectoriesFailClearly) {
  const struct {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Make;
    std::string Message;
  } Cases[] = {
      {"erased region", [](std::vector<uint8_t>& R) { R.assign(64, 0xFF); }, "no file system"},
      {"all entries end at 0", [](std::vector<uint8_t>& R) { PutEntry(R, 0, "a", 20, 0, 0); },
       "no file system"},
      {"EntrySize 0", [](std::vector<uint8_t>& R) { PutEntry(R, 0, "a", 0, 16, 0x440); },
       "Damaged image directory: entry at offset 0 has size 0"},
      {"EntrySize 17",
       [](std::vector<uint8_t>& R) {
         PutEntry(R, 0, "a", 20, 16, 0x440);
         PutEntry(R, 20, "b", 17, 16, 0x450);
       },
       "Damaged image directory: entry at offset 20 has size 17"},
      {"two entries over the same data",
       [](std::vector<uint8_t>& R) {
         PutEntry(R, 0, "a", 20, 0x100000, 0x440);
         PutEntry(R, 20, "b", 20, 0x100000, 0x440);
       },
       "Damaged image directory: data of entries at offset 0 and 20 overlap"},
      {"header beyond the next chunk",
       [](std::vector<uint8_t>& R) { PutEntry(R, 0, "a", 0xFFFC, 16, 0x440); },
       "Stream read error"},
  };
  const std::vector<uint8_t> Previous = {1, 2, 3};
  for (const auto& C : Cases) {
    TDevsimFixture Device;
    TDeviceOptions O = Options;
    O.CubeProgPath = Device.Folder();
    std::vector<uint8_t> Region;
    C.Make(Region);
    Device.WriteDevice(NorRegion, Region);
    fs::create_directories(fs::path(O.ImageFile).parent_path());
    WriteFile(O.ImageFile, Previous);
    Host.Lines.clear();
    EXPECT_EQ(ErrorOf([&] { DownloadImage(Host, O); }), C.Message) << C.What;
    EXPECT_EQ(ReadFile(O.ImageFile), Previous) << C.What;
    EXPECT_EQ(TargetFolder(), std::vector<std::string>{"download.bin"}) << C.What; // no litter
    EXPECT_TRUE(TransferFiles().empty()) << C.What;
    EXPECT_EQ(Host.Lines.back(), "ST-LINK disconnect ...") << C.What;
  }
}

TEST_F(Download, AddressesBeyondTheWindowAreNamedWithTheWindowsEnd) {
  // Flash of our own at the top of the window: device 0x13FFF8000 and up.
  AddLoader(Sim, "TOP_TESSERA", 0xDFF00000, 0x100000);
  Options.ExternalLoader1 = "TOP_TESSERA";
  Options.FileSystem = "013FFF8000 # 1 MB";
  std::vector<uint8_t> Region;
  PutEntry(Region, 0, "a", 20, 0x10000 - 0x440, 0x440);
  WriteFile(Work / "top.bin", Region); // this flash is ours alone: upload puts it there
  TDeviceOptions Up = Options;
  Up.ImageFile = (Work / "top.bin").string();
  Up.Raw = true; // a directory without the rest of an image
  UploadImage(Host, Up);
  Sim.ClearTrace();
  Host.Lines.clear();
  EXPECT_EQ(
      ErrorOf([&] { DownloadImage(Host, Options); }),
      "Device address 0140000000 lies beyond the last address the programmer reaches, 013FFFFFFF");
  EXPECT_EQ(Host.Lines.at(Host.Lines.size() - 7), "READ 0140000000 - 0140007FFF ...");
  EXPECT_EQ(Trace({"readMemory address=0xD", "saveMemoryToFile"}),
            std::vector<std::string>{"readMemory address=0xDFFF8000 size=32768 -> 0"});

  // A region that starts past the window is refused before connecting.
  Host.Lines.clear();
  Sim.ClearTrace();
  Options.FileSystem = "0140000000 # 1 MB";
  EXPECT_EQ(
      ErrorOf([&] { DownloadImage(Host, Options); }),
      "Device address 0140000000 lies beyond the last address the programmer reaches, 013FFFFFFF");
  EXPECT_TRUE(Host.Lines.empty());
  EXPECT_TRUE(Trace().empty());
}

TEST_F(Download, AFailedOrAbortedDownloadLeavesTheTargetAlone) {
  std::vector<uint8_t> Region;
  PutEntry(Region, 0, "big.bin", 28, 0x180000 - 0x440, 0x440);
  Region.resize(0x180000, 0x5A);
  Sim.WriteDevice(NorRegion, Region);
  const std::vector<uint8_t> Previous = {9, 8, 7};
  fs::create_directories(fs::path(Options.ImageFile).parent_path());

  // A bulk read failing in the middle.
  Sim.Set("Faults", "Fail1", "saveMemoryToFile:2:-5");
  WriteFile(Options.ImageFile, Previous);
  EXPECT_EQ(ErrorOf([&] { DownloadImage(Host, Options); }),
            "Reading the device's memory failed: the programmer library reported an error (-5)");
  EXPECT_EQ(ReadFile(Options.ImageFile), Previous);
  EXPECT_EQ(TargetFolder(), std::vector<std::string>{"download.bin"}); // the partial file removed
  EXPECT_TRUE(TransferFiles().empty());

  // Abort while a bulk chunk is under way.
  Sim.Set("Faults", "Fail1", "");
  Sim.Set("Simulator", "Profile", "realistic");
  Host.Lines.clear();
  Host.OnProcessEvents = [](TTestHost& H) {
    if (H.Lines.back().rfind("READ 0090108000", 0) == 0)
      H.RequestAbort();
  };
  try {
    DownloadImage(Host, Options);
    ADD_FAILURE() << "no abort";
  } catch (const EAbortError&) {
  }
  std::vector<std::string> Expected = {"READ 0090108000 - 0090187FFF ...", "", "=> ABORT"};
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(LogFrom("READ 0090108000"), Expected);
  EXPECT_EQ(ReadFile(Options.ImageFile), Previous);
  EXPECT_EQ(TargetFolder(), std::vector<std::string>{"download.bin"});
  EXPECT_TRUE(TransferFiles().empty());
}

// A complete download that cannot take the target's place (on Windows a
// target another program holds open) keeps what it read under its temporary
// name and says where, rather than throw it away. A folder in the target's
// place is refused before the device is touched.
TEST_F(Download, WhatCannotTakeTheTargetsPlaceIsKept) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX replaces a file that is held open";
#endif
  const auto Example = MakeImage({{"readme.txt", 100}});
  Sim.WriteDevice(NorRegion, Example);
  const std::string Target = FromPath(Options.ImageFile);
  const struct {
    bool HeldOpen; // else a folder in the way
    std::string Reason;
  } Cases[] = {
      {true, "Cannot replace \"" + Target + "\": it is open in another program"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Reason);
    fs::remove_all(fs::path(Target).parent_path());
    intptr_t Held = -1;
    if (Case.HeldOpen) {
      fs::create_directories(fs::path(Target).parent_path());
      WriteFile(Target, std::vector<uint8_t>{1, 2, 3});
      std::string OpenError;
      Held = Platform::FileOpen(Target, Platform::TFileMode::OpenRead, OpenError);
      ASSERT_NE(Held, -1) << OpenError;
    } else {
      fs::create_directories(fs::path(Target) / "inside");
    }
    const std::string Message = ErrorOf([&] { DownloadImage(Host, Options); });
    Platform::FileClose(Held);

    std::vector<std::string> Left = TargetFolder();
    std::erase(Left, "download.bin");
    ASSERT_EQ(Left.size(), 1u) << Message;
    const fs::path Kept = fs::path(Target).parent_path() / Left[0];
    // The reason the system gave follows the first line.
    EXPECT_EQ(Message.rfind(Case.Reason, 0), 0u) << Message;
    const std::string Tail = "\r\n\r\nWhat was read is kept as \"" + Kept.string() + "\"";
    EXPECT_TRUE(Message.size() > Tail.size() &&
                Message.compare(Message.size() - Tail.size(), Tail.size(), Tail) == 0)
        << Message;
    const std::vector<uint8_t> Read = ReadFile(Kept.string());
    ASSERT_GE(Read.size(), 0x4A4u); // the directory area and the file's data
    EXPECT_TRUE(std::equal(Example.begin(), Example.begin() + 0x4A4, Read.begin()));
    EXPECT_TRUE(TransferFiles().empty());
  }
}

TEST_F(Download, AnUploadedImageComesBackByteForByte) {
  // Several chunks' worth of files, and one that the directory scan reads
  // whole: both come back with their tail padding and nothing after it.
  const std::vector<std::vector<uint8_t>> Images = {
      MakeImage({{"one.bin", 700000}, {"two\\three.bin", 0}, {"four.txt", 12345}}),
      MakeImage({{"a.txt", 100}}),
  };
  for (const auto& Image : Images) {
    SCOPED_TRACE(Image.size());
    Options.ImageFile = (Work / "image.bin").string();
    WriteFile(Options.ImageFile, Image);
    UploadImage(Host, Options);
    TDeviceOptions Back = Options;
    Back.ImageFile = (Work / "back.bin").string();
    std::filesystem::remove(Back.ImageFile);
    DownloadImage(Host, Back);
    EXPECT_EQ(ReadFile(Back.ImageFile), Image);
  }
#ifndef _WIN32 // POSIX permission bits
  // A new file gets what the user's umask leaves; a replaced one keeps its own.
  const mode_t Mask = umask(022);
  umask(Mask);
  TDeviceOptions Back = Options;
  Back.ImageFile = (Work / "new.bin").string();
  DownloadImage(Host, Back);
  EXPECT_EQ(std::filesystem::status(Back.ImageFile).permissions(),
            static_cast<std::filesystem::perms>(0666 & ~Mask));
  ASSERT_EQ(chmod(Back.ImageFile.c_str(), 0604), 0);
  DownloadImage(Host, Back);
  EXPECT_EQ(std::filesystem::status(Back.ImageFile).permissions(),
            static_cast<std::filesystem::perms>(0604));
#endif
}

TEST_F(Download, AFileSystemInTheLastSectorOfAMemory) {
  // The NOR flash ends at 0x91000000: the scan reads the 4 KB region only.
  const auto Image = MakeImage({{"a.txt", 100}});
  ASSERT_LE(Image.size(), 0x1000u);
  Sim.WriteDevice(0x90FFF000, Image);
  Options.FileSystem = "0090FFF000 # 4 KB";
  DownloadImage(Host, Options);
  EXPECT_EQ(LogFrom("READ").at(0), "READ 0090FFF000 - 0090FFFFFF ...");
  EXPECT_EQ(Trace({"readMemory address=0x9", "saveMemoryToFile"}),
            std::vector<std::string>{"readMemory address=0x90FFF000 size=4096 -> 0"});
  EXPECT_EQ(ReadFile(Options.ImageFile), Image);

  // A region of 0x9000 bytes: a full scan chunk, then the rest up to its end.
  Host.Lines.clear();
  Sim.ClearTrace();
  std::vector<uint8_t> Region;
  PutEntry(Region, 0, "a", 0x7F04, 16, 0x8800);
  Sim.WriteDevice(0x90FF7000, Region);
  Options.FileSystem = "0090FF7000 # 36 KB";
  DownloadImage(Host, Options);
  EXPECT_EQ(Trace({"readMemory address=0x9", "saveMemoryToFile"}),
            (std::vector<std::string>{"readMemory address=0x90FF7000 size=32768 -> 0",
                                      "readMemory address=0x90FFF000 size=4096 -> 0"}));

  // A header that would cross the region's end is not read from beyond it.
  Host.Lines.clear();
  Sim.ClearTrace();
  Region.clear();
  PutEntry(Region, 0, "a", 0xFF8, 16, 0x400);
  Sim.WriteDevice(0x90FFF000, Region);
  Options.FileSystem = "0090FFF000 # 4 KB";
  EXPECT_EQ(ErrorOf([&] { DownloadImage(Host, Options); }), "Stream read error");
  EXPECT_EQ(Trace({"readMemory address=0x9"}),
            std::vector<std::string>{"readMemory address=0x90FFF000 size=4096 -> 0"});
}

TEST_F(Download, TheDirectoryScanStopsAt4GiB) {
  AddLoader(Sim, "EDGE_TESSERA", 0xFFF00000, 0x100000);
  Options.ExternalLoader1 = "EDGE_TESSERA";
  Options.ExternalLoader2 = "MT29F2G_TESSERA";
  Options.FileSystem = "FFFFC000 # 1 MB";
  std::vector<uint8_t> Region;
  PutEntry(Region, 0, "a", 0x3F04, 0x100, 0x8000); // the next header lies just before 4 GiB
  WriteFile(Work / "edge.bin", Region);            // this flash is ours alone: upload puts it there
  TDeviceOptions Up = Options;
  Up.ImageFile = (Work / "edge.bin").string();
  Up.Raw = true; // a directory without the rest of an image
  UploadImage(Host, Up);
  Sim.ClearTrace();
  Host.Lines.clear();
  DownloadImage(Host, Options);
  EXPECT_EQ(Trace({"readMemory address=0xFFF", "readMemory address=0xA", "saveMemoryToFile"}),
            (std::vector<std::string>{"readMemory address=0xFFFFC000 size=16384 -> 0",
                                      "readMemory address=0xA0000000 size=32768 -> 0"}));
  EXPECT_EQ(LogFrom("READ").at(0), "READ 00FFFFC000 - 00FFFFFFFF ...");
  EXPECT_EQ(LogFrom("READ").at(1), "READ 0100000000 - 0100007FFF ...");
}
