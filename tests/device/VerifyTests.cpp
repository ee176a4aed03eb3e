#include "DeviceTestSupport.h"

#include "Error.h"

namespace {

class Verify : public TDeviceTest {};

} // namespace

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
  EXPECT_EQ(Host.ProgressPositionHistory, (std::vector<int64_t>{0, 0, 512, 1024}));
  EXPECT_FALSE(std::filesystem::exists(Options.TransferFile));
}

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
  Image[0xFFFFF] ^= 0x01; // the last byte of the second chunk
  WriteFile(Options.ImageFile, Image);
  EXPECT_EQ(ErrorOf([&] { VerifyImage(Host, Options); }), "verify failed");
  std::vector<std::string> Expected = {"READ 0090100000 - 009017FFFF ...",
                                       "READ 0090180000 - 00901FFFFF ..."};
  Append(Expected, ClosingLines(true)); // no timing line
  EXPECT_EQ(LogFrom("READ"), Expected);
  EXPECT_FALSE(std::filesystem::exists(Options.TransferFile));
}

TEST_F(Verify, RefusesAFileLargerThanTheRegionBeforeReading) {
  Options.FileSystem = "0090100000 # 1 KB";
  WriteFile(Options.ImageFile, PatternBytes(1025, 1));
  EXPECT_EQ(ErrorOf([&] { VerifyImage(Host, Options); }), "file system image is too large");
  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, {"", "1.00 KB"});
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
  EXPECT_TRUE(Trace({"saveMemoryToFile"}).empty());
}

TEST_F(Verify, AnEmptyFileReadsNothing) {
  WriteFile(Options.ImageFile, {});
  VerifyImage(Host, Options);
  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, {"", "0 KB", "", "", "0.00 seconds => 0.00 KB/s"});
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
  EXPECT_TRUE(Trace({"saveMemoryToFile"}).empty());
}

TEST_F(Verify, AMissingFileFailsBeforeTheLoadersAreChosen) {
  const std::string Message = ErrorOf([&] { VerifyImage(Host, Options); });
  EXPECT_EQ(Message.rfind("Cannot open file \"" + Options.ImageFile + "\"", 0), 0u) << Message;
  EXPECT_TRUE(Trace({"setExternalLoaderPath"}).empty());
  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
}

TEST_F(Verify, AFailedReadIsReported) {
  Sim.Set("Faults", "Fail1", "saveMemoryToFile:1:-5");
  WriteFile(Options.ImageFile, PatternBytes(100, 1));
  EXPECT_EQ(ErrorOf([&] { VerifyImage(Host, Options); }), "SaveMemoryToFile failed (-5)");
  EXPECT_FALSE(std::filesystem::exists(Options.TransferFile));
}
