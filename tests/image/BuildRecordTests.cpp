// A rebuild with nothing changed leaves the image as it is and logs what
// the build before logged; any change to a file, the image or the record
// makes the build write the image again, as a build without the cache
// writes it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "CacheBuildTest.h"
#include "common/FileStamp.h"
#include "common/Files.h"
#include "image/BuildRecord.h"
#include "image/ImageBuilder.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

using namespace tesspack::common;
using namespace tesspack::image;
namespace fs = std::filesystem;

namespace {

class BuildRecordBuild : public cache_build_test::TCacheBuildTest {
protected:
  // A build trusts a file's times only once they lie 2 s in the past.
  static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

  TFileStamp ImageStamp() const {
    TFileStamp Stamp;
    EXPECT_TRUE(GetFileStamp(FOptions.OutputFile, Stamp));
    return Stamp;
  }

  // Builds; true when the image was written (it is another file after).
  bool Rebuilt() {
    TFileStamp Before;
    const bool Existed = GetFileStamp(FOptions.OutputFile, Before);
    Build();
    return !Existed || !(ImageStamp() == Before);
  }

  // What a build without the cache writes and logs.
  void ExpectLikeBuildWithoutCache() {
    TBuildOptions Plain = FOptions;
    Plain.CacheFolder.clear();
    Plain.OutputFile = FDir / "out/reference.bin";
    TTestHost Host;
    BuildImage(Host, Plain);
    EXPECT_EQ(ReadFile(FromPath(FOptions.OutputFile)), ReadFile(FromPath(Plain.OutputFile)));
    EXPECT_EQ(FHost.Lines, Host.Lines);
  }

  std::string RecordPath() const { return FromPath(BuildRecordPath(FOptions)); }
};

TEST_F(BuildRecordBuild, NothingChangedLeavesTheImage) {
  Settle();
  ASSERT_TRUE(Rebuilt());
  ExpectLikeBuildWithoutCache();
  EXPECT_TRUE(PathExists(RecordPath()));

  EXPECT_FALSE(Rebuilt());
  EXPECT_EQ(FConverted, 0);
  ExpectLikeBuildWithoutCache();

  // Each change makes the next build write the image again, and the one
  // after leaves it (all files are still as old as they were).
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  };
  const TCase Cases[] = {
      {"image overwritten in place",
       [&] {
         std::string Image = ReadFile(FromPath(FOptions.OutputFile));
         Image[100] ^= 1;
         std::fstream File(FOptions.OutputFile, std::ios::in | std::ios::out | std::ios::binary);
         ASSERT_TRUE(File.is_open());
         File.write(Image.data(), static_cast<std::streamsize>(Image.size()));
       }},
      {"image removed", [&] { fs::remove(FOptions.OutputFile); }},
      {"record damaged",
       [&] {
         std::string Record = ReadFile(RecordPath());
         Record[Record.size() / 2] ^= 1;
         WriteFile(RecordPath(), Record);
       }},
      {"record cut", [&] { WriteFile(RecordPath(), ReadFile(RecordPath()).substr(0, 40)); }},
      {"record removed", [&] { fs::remove(ToPath(RecordPath())); }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Case.Change();
    EXPECT_TRUE(Rebuilt());
    ExpectLikeBuildWithoutCache();
    EXPECT_FALSE(Rebuilt());
    ExpectLikeBuildWithoutCache();
  }

  // Another image file of the same folder is written; the record then
  // speaks of that one.
  const fs::path First = FOptions.OutputFile;
  FOptions.OutputFile = FDir / "out/other.bin";
  EXPECT_TRUE(Rebuilt());
  ExpectLikeBuildWithoutCache();
  EXPECT_FALSE(Rebuilt());
  FOptions.OutputFile = First;
  EXPECT_TRUE(Rebuilt());
  ExpectLikeBuildWithoutCache();

  // Other conversion options are another build, with a record of its own.
  FOptions.CompressTqx = false;
  EXPECT_TRUE(Rebuilt());
  ExpectLikeBuildWithoutCache();
  EXPECT_FALSE(Rebuilt());
}

// A file written moments ago may be written again within the same step of
// its file system's clock, keeping its times: it is read every time until
// its times are old enough to tell.
TEST_F(BuildRecordBuild, ChangedFilesAreReadAgainUntilTheirTimesSettle) {
  Settle();
  ASSERT_TRUE(Rebuilt());
  WriteElf(1, 50);
  WriteFile(FDir / "in/apps/notes.txt", std::string("NOTES"));
  EXPECT_TRUE(Rebuilt());
  EXPECT_EQ(FConverted, 1);
  ExpectLikeBuildWithoutCache();
  EXPECT_TRUE(Rebuilt());
  ExpectLikeBuildWithoutCache();

  Settle();
  EXPECT_TRUE(Rebuilt());
  EXPECT_EQ(FConverted, 0);
  EXPECT_FALSE(Rebuilt());
  ExpectLikeBuildWithoutCache();

  WriteFile(FDir / "in/later.txt", std::string("added"));
  EXPECT_TRUE(Rebuilt());
  ExpectLikeBuildWithoutCache();

  // Unchanged programs whose packages the cache has lost are read again.
  for (const auto& Entry : fs::directory_iterator(FOptions.CacheFolder))
    if (Entry.path().extension() == ".pkg")
      fs::remove(Entry.path());
  WriteFile(FDir / "in/later.txt", std::string("added again"));
  EXPECT_TRUE(Rebuilt());
  EXPECT_EQ(FConverted, 6);
  ExpectLikeBuildWithoutCache();
}

TEST(BuildRecord, RoundTripAndDamage) {
  TTempFolder Dir;
  const std::string Text = Dir / "cache/x.rec";
  const fs::path Path = ToPath(Text);
  TBuildRecord Record;
  Record.OutputPath = "/x/image.bin";
  Record.Output = {1, 2, 3, 4, 5};
  Record.ImageSize = 4096;
  Record.Files = {{"a.tqx", true, {6, 7, 8, 9, 10}, {11, 12}, 13},
                  {"apps\\b.txt", false, {14, 15, 16, 17, 18}, {}, 19}};
  SaveBuildRecord(Path, Record);
  TBuildRecord Read;
  ASSERT_TRUE(LoadBuildRecord(Path, Read));
  EXPECT_EQ(Read.OutputPath, Record.OutputPath);
  EXPECT_EQ(Read.Output, Record.Output);
  EXPECT_EQ(Read.ImageSize, Record.ImageSize);
  ASSERT_EQ(Read.Files.size(), 2u);
  for (size_t I = 0; I < 2; ++I) {
    EXPECT_EQ(Read.Files[I].Name, Record.Files[I].Name);
    EXPECT_EQ(Read.Files[I].Settled, Record.Files[I].Settled);
    EXPECT_EQ(Read.Files[I].Stamp, Record.Files[I].Stamp);
    EXPECT_EQ(Read.Files[I].Key, Record.Files[I].Key);
    EXPECT_EQ(Read.Files[I].DataSize, Record.Files[I].DataSize);
  }

  const std::string Good = ReadFile(Text);
  for (const std::string& Damaged :
       {std::string(), Good.substr(0, Good.size() - 1), Good + '\0',
        std::string(Good).replace(0, 1, "X"), std::string(Good).replace(60, 1, "\x7f")}) {
    WriteFile(Text, Damaged);
    EXPECT_FALSE(LoadBuildRecord(Path, Read)) << Damaged.size();
  }
  EXPECT_FALSE(LoadBuildRecord(ToPath(Dir / "cache/none.rec"), Read));
}

} // namespace
