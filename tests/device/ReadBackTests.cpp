// What the device really holds after a transfer: reads the library reports
// without delivering, memory written without erase, and a directory that
// claims more than its region.
#include "support/DeviceTestSupport.h"

#include <algorithm>
#include <functional>

#include "common/Error.h"

using namespace tesspack::device;

namespace fs = std::filesystem;

namespace {

// The images here are test patterns, not file systems: written as raw data.
class ReadBack : public TDeviceTest {
public:
  ReadBack() { Options.Raw = true; }
};

// A fresh device and work folder for one case of a table.
class TCaseDevice : public TDeviceTest {
public:
  using TDeviceTest::Host;
  using TDeviceTest::LogFrom;
  using TDeviceTest::Options;
  using TDeviceTest::Sim;
  using TDeviceTest::Trace;
  using TDeviceTest::TransferFiles;
  using TDeviceTest::Work;
  using TDeviceTest::WriteFile;
  TCaseDevice() { Options.Raw = true; }
  void TestBody() override {}
};

// An image of two equal 512 KiB halves: a transfer file left holding the
// first chunk looks exactly like a good read of the second.
std::vector<uint8_t> TwoEqualChunks() {
  auto Image = PatternBytes(0x80000, 4);
  Image.insert(Image.end(), Image.begin(), Image.end());
  return Image;
}

// A library that reports a read as done without writing its transfer file:
// every operation reading through one must fail at that chunk instead of
// taking the file's earlier contents.
TEST_F(ReadBack, AReadReportedButNotDeliveredFailsNamingTheChunk) {
  struct TCase {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Faults; // key, value
    std::function<void(TCaseDevice&)> Prepare;
    std::function<void(TCaseDevice&)> Run;
    const char* Message;
  };
  const std::vector<TCase> Cases = {
      {"verify, second chunk: the device differs there",
       {{"Fail1", "saveMemoryToFile:2:0"}},
       [](TCaseDevice& T) {
         const auto Image = TwoEqualChunks();
         T.WriteFile(T.Options.ImageFile, Image);
         auto Device = Image;
         Device[0x80010] ^= 0x01;
         T.Sim.WriteDevice(NorRegion, Device);
       },
       [](TCaseDevice& T) { VerifyImage(T.Host, T.Options); },
       "The programmer library reported the chunk 0090180000 - 00901FFFFF as read but "
       "delivered 0 of its 524288 bytes"},
      {"upload --verify: the device took no second chunk and the read-back says it read",
       {{"Fail1", "downloadFile:2:0"}, {"Fail2", "saveMemoryToFile:2:0"}},
       [](TCaseDevice& T) {
         T.WriteFile(T.Options.ImageFile, TwoEqualChunks());
         T.Options.VerifyAfterUpload = true;
       },
       [](TCaseDevice& T) { UploadImage(T.Host, T.Options); },
       "The programmer library reported the chunk 0090180000 - 00901FFFFF as read but "
       "delivered 0 of its 524288 bytes"},
      {"download, third bulk chunk: its transfer file held the first one",
       {{"Fail1", "saveMemoryToFile:3:0"}},
       [](TCaseDevice& T) {
         std::vector<uint8_t> Region;
         PutEntry(Region, 0, "big.bin", 28, 0x180000 - 0x440, 0x440);
         Region.resize(0x440, 0xFF);
         const auto Data = PatternBytes(0x180000 - 0x440, 6);
         Region.insert(Region.end(), Data.begin(), Data.end());
         T.Sim.WriteDevice(NorRegion, Region);
         T.Options.ImageFile = (T.Work / "down.bin").string();
       },
       [](TCaseDevice& T) { DownloadImage(T.Host, T.Options); },
       "The programmer library reported the chunk 0090208000 - 009027FFFF as read but "
       "delivered 0 of its 491520 bytes"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TCaseDevice T; // a fresh device per case
    for (const auto& [Key, Value] : C.Faults)
      T.Sim.Set("Faults", Key, Value);
    C.Prepare(T);
    EXPECT_EQ(ErrorOf([&] { C.Run(T); }), C.Message);
    EXPECT_TRUE(T.TransferFiles().empty());
    EXPECT_FALSE(fs::exists(T.Work / "down.bin"));
  }
}

// The memory from 4 GiB on is written without erase. Whatever the memory
// does with a write over old data, the upload ends with DONE only when the
// device holds the image.
TEST_F(ReadBack, AChunkWrittenWithoutEraseIsReadBackBeforeSuccess) {
  const auto First = PatternBytes(0xC0000, 7);
  const auto Second = PatternBytes(0xC0000, 8);
  const struct {
    const char* Writes;
    bool SecondHolds; // the memory takes a write over old data as it is
  } Cases[] = {{"and", false}, {"replace", true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Writes);
    TCaseDevice T;
    T.Options.ExternalLoader1 = "MT29F2G_TESSERA";
    T.Options.FileSystem = "0100000000 # 1 MB";
    T.Sim.Set("Simulator", "LargeFlashWrites", C.Writes);
    // Into erased memory both kinds take the image.
    T.WriteFile(T.Options.ImageFile, First);
    UploadImage(T.Host, T.Options);
    EXPECT_EQ(T.Sim.ReadDevice(0xA0000000, 0xC0000), First);
    EXPECT_EQ(T.Trace({"downloadFile", "saveMemoryToFile"}),
              (std::vector<std::string>{
                  "downloadFile address=0xA0000000 size=524288 skipErase=1 verify=0 -> 0",
                  "downloadFile address=0xA0080000 size=262144 skipErase=1 verify=0 -> 0",
                  "saveMemoryToFile address=0xA0000000 size=524288 -> 0",
                  "saveMemoryToFile address=0xA0080000 size=262144 -> 0"}));

    // A second image over the first.
    T.Host.Lines.clear();
    T.WriteFile(T.Options.ImageFile, Second);
    if (C.SecondHolds) {
      EXPECT_NO_THROW(UploadImage(T.Host, T.Options));
      EXPECT_EQ(T.Sim.ReadDevice(0xA0000000, 0xC0000), Second);
    } else {
      EXPECT_EQ(ErrorOf([&] { UploadImage(T.Host, T.Options); }),
                "The device memory at 0100000000 - 010007FFFF was not erased: it is written "
                "without erase, and it now differs from the image. Erase this memory with the "
                "programmer tool, then upload again");
      std::vector<std::string> Expected = {"READ 0100000000 - 010007FFFF ..."};
      Append(Expected, ClosingLines(true));
      EXPECT_EQ(T.LogFrom("READ"), Expected);
    }
    EXPECT_TRUE(T.TransferFiles().empty());
  }
}

TEST_F(ReadBack, ChunksBelowFourGiBAreNotReadBackUnasked) {
  const auto Image = PatternBytes(0x100000, 2);
  WriteFile(Options.ImageFile, Image);
  UploadImage(Host, Options);
  EXPECT_TRUE(Trace({"saveMemoryToFile"}).empty());
  EXPECT_EQ(Sim.ReadDevice(NorRegion, 0x100000), Image);
}

// The directory claims 2 MiB of data; the region text gives 64 KB.
TEST_F(ReadBack, DownloadStaysInsideTheRegionGiven) {
  std::vector<uint8_t> Region;
  PutEntry(Region, 0, "big.bin", 28, 0x200000 - 0x440, 0x440);
  Region.resize(0x20000, 0x33);
  Sim.WriteDevice(NorRegion, Region);
  Options.ImageFile = (Work / "down.bin").string();
  const struct {
    const char* Text;
    size_t Size;
    bool Capped;
  } Cases[] = {{"90100000 # 64 KB", 0x10000, true},
               {"90100000 # 3 MB", 0x200000, false},
               {"90100000", 0x200000, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    Host.Lines.clear();
    Options.FileSystem = C.Text;
    DownloadImage(Host, Options);
    const auto Downloaded = ReadFile(Options.ImageFile);
    EXPECT_EQ(Downloaded.size(), C.Size);
    EXPECT_TRUE(std::equal(Region.begin(), Region.begin() + 0x10000, Downloaded.begin()));
    const bool Logged =
        std::find(Host.Lines.begin(), Host.Lines.end(),
                  "The directory claims 2097152 bytes, more than the region's 65536; only the "
                  "region is read") != Host.Lines.end();
    EXPECT_EQ(Logged, C.Capped);
  }
}

} // namespace
