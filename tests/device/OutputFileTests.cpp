// The files the operations write for the user (Build's image, a file
// Extract replaces, Download's image) all go through one write-beside-then-
// rename: the same permissions, and the same safety when a write fails.
#include "support/DeviceTestSupport.h"

#include <functional>

#include "image/ImageBuilder.h"
#include "image/ImageReader.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "support/Forked.h"
#endif

using namespace tesspack::device;
using namespace tesspack::image;
namespace fs = std::filesystem;

namespace {

class OutputFile : public TDeviceTest {};

#ifndef _WIN32
unsigned ModeOf(const fs::path& Path) {
  struct stat Info {};
  stat(Path.c_str(), &Info);
  return Info.st_mode & 07777;
}
#endif

} // namespace

// A new output gets the mode the umask leaves; one that replaces a file
// keeps that file's mode; a write that fails half-way (a file-size limit
// standing in for a full disk) leaves the previous file as it was, mode
// included, and no temporary beside it.
TEST_F(OutputFile, PermissionsAndFailuresAreTheSameForEveryOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits and a file-size limit in a forked child";
#else
  // Large enough that a limit of 256 KB stops every one of the writes.
  fs::create_directories(Work / "in");
  WriteFile(Work / "in/data.bin", PatternBytes(600000, 7));
  {
    TBuildOptions Build;
    Build.InputPath = (Work / "in").string();
    Build.OutputFile = (Work / "source.img").string();
    BuildImage(Host, Build);
  }
  Sim.WriteDevice(NorRegion, ReadFile(Work / "source.img"));

  const struct {
    const char* Name;
    fs::path Target;
    std::function<void(TTestHost&, const fs::path&)> Write;
  } Cases[] = {
      {"build", Work / "build/out.img",
       [&](TTestHost& H, const fs::path& Target) {
         TBuildOptions Build;
         Build.InputPath = (Work / "in").string();
         Build.OutputFile = Target.string();
         BuildImage(H, Build);
       }},
      {"extract", Work / "extract/data.bin",
       [&](TTestHost& H, const fs::path& Target) {
         TExtractOptions Extract;
         Extract.InputFile = (Work / "source.img").string();
         Extract.OutputPath = Target.parent_path().string();
         ExtractImage(H, Extract);
       }},
      {"download", Work / "download/out.img",
       [&](TTestHost& H, const fs::path& Target) {
         TDeviceOptions Download = Options;
         Download.ImageFile = Target.string();
         DownloadImage(H, Download);
       }},
  };
  const mode_t Mask = umask(022);
  umask(Mask);
  const std::vector<uint8_t> Old = {'o', 'l', 'd'};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const fs::path Folder = Case.Target.parent_path();
    const std::vector<std::string> OnlyTarget = {Case.Target.filename().string()};
    fs::create_directories(Folder);

    TTestHost New;
    Case.Write(New, Case.Target);
    EXPECT_EQ(ModeOf(Case.Target), 0666u & ~Mask);
    EXPECT_EQ(FilesIn(Folder), OnlyTarget);
    const std::vector<uint8_t> Written = ReadFile(Case.Target);
    EXPECT_GE(Written.size(), 600000u);

    WriteFile(Case.Target, Old);
    ASSERT_EQ(chmod(Case.Target.c_str(), 0604), 0);
    TTestHost Replacing;
    Case.Write(Replacing, Case.Target);
    EXPECT_EQ(ReadFile(Case.Target), Written);
    EXPECT_EQ(ModeOf(Case.Target), 0604u);
    EXPECT_EQ(FilesIn(Folder), OnlyTarget);

    WriteFile(Case.Target, Old);
    const std::string Result = RunForked([&] {
      LimitFileSize(256 * 1024);
      TTestHost Failing;
      Case.Write(Failing, Case.Target);
      return std::string("written");
    });
    EXPECT_EQ(Result.rfind("exception: ", 0), 0u) << Result;
    EXPECT_EQ(ReadFile(Case.Target), Old);
    EXPECT_EQ(ModeOf(Case.Target), 0604u);
    EXPECT_EQ(FilesIn(Folder), OnlyTarget);
  }
#endif
}
