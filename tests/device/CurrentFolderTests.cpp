// The current folder around the library's loading: relative paths keep
// naming what they named when the operation started, and the folder comes
// back even when no path names it any more.
#include "support/DeviceTestSupport.h"

#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tesspack::device;

namespace fs = std::filesystem;

namespace {

class CurrentFolder : public TDeviceTest {
protected:
  CurrentFolder() : FBefore(fs::current_path()) {}
  ~CurrentFolder() override { fs::current_path(FBefore); }

  // Whether a file of that name lies anywhere below the simulated
  // installation (the download target, or its partial file).
  bool InstallationHolds(const std::string& Name) const {
    for (const auto& Entry : fs::recursive_directory_iterator(Sim.Folder()))
      if (Entry.path().filename().string().rfind(Name, 0) == 0)
        return true;
    return false;
  }

  std::vector<uint8_t> PutFileSystem() {
    const auto Image = MakeImage({{"a.txt", 300}});
    Sim.WriteDevice(NorRegion, Image);
    return Image;
  }

private:
  fs::path FBefore;
};

} // namespace

TEST_F(CurrentFolder, ARelativeTargetLandsInTheFolderOfTheStart) {
  PutFileSystem();
  fs::create_directories(Work / "shell");
  fs::current_path(Work / "shell");
  Options.ImageFile = "down.bin";
  DownloadImage(Host, Options);
  EXPECT_TRUE(fs::is_regular_file(Work / "shell" / "down.bin"));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), Work / "shell"));
}

TEST_F(CurrentFolder, AShellFolderDeletedMeanwhileIsNeverLeft) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not delete a process's current folder";
#else
  PutFileSystem();
  const fs::path Shell = Work / "shell";
  fs::create_directories(Shell);
  fs::current_path(Shell);
  struct stat Before {};
  ASSERT_EQ(stat(".", &Before), 0);
  fs::remove(Shell);

  // A relative target names nothing now: no file anywhere, above all not
  // inside the installation.
  Options.ImageFile = "down.bin";
  const std::string Error = ErrorOf([&] { DownloadImage(Host, Options); });
  EXPECT_NE(Error.find("The current folder cannot be found"), std::string::npos) << Error;
  EXPECT_NE(Error.find("\"down.bin\""), std::string::npos) << Error;
  EXPECT_FALSE(InstallationHolds("down.bin"));

  // Absolute paths work, and the deleted folder is the current one after
  // the library's loading as before it.
  const auto Run = [&] {
    Options.ImageFile = (Work / "down.bin").string();
    DownloadImage(Host, Options);
  };
  const auto Probe = [&] {
    std::vector<std::string> Regions;
    bool Refilled = false;
    ReadFileSystemInfo(Host, Options, Regions, Refilled);
  };
  for (const auto& Operation : {std::function<void()>(Run), std::function<void()>(Probe)}) {
    Operation();
    struct stat After {};
    ASSERT_EQ(stat(".", &After), 0);
    EXPECT_EQ(After.st_ino, Before.st_ino);
    EXPECT_EQ(After.st_dev, Before.st_dev);
  }
  EXPECT_TRUE(fs::is_regular_file(Work / "down.bin"));
  EXPECT_FALSE(InstallationHolds("down.bin"));
#endif
}
