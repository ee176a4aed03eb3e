// Build and Extract never lose data: not the image being read, not a file
// being replaced, not a file that cannot be read, not another build's result.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ImageTestUtil.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "image/ImageBuilder.h"
#include "image/ImageListing.h"
#include "image/ImageReader.h"
#include "support/ErrorOf.h"
#include "support/Forked.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

using namespace tesspack::common;
using namespace tesspack::image;

namespace {

std::string Build(const std::string& Input, const std::string& Output) {
  return ErrorOf([&] {
    TTestHost Host;
    TBuildOptions Options;
    Options.InputPath = Input;
    Options.OutputFile = Output;
    BuildImage(Host, Options);
  });
}

std::string Extract(const std::string& Image, const std::string& Output) {
  return ErrorOf([&] {
    TTestHost Host;
    TExtractOptions Options;
    Options.InputFile = Image;
    Options.OutputPath = Output;
    ExtractImage(Host, Options);
  });
}

// An image of the given names, each file holding its own name.
std::string ImageOf(const std::vector<std::string>& Names) {
  std::string Directory, Data;
  uint32_t Offset = 0x400;
  for (const std::string& Name : Names) {
    Directory += RawEntry(Name, static_cast<uint32_t>(Name.size()),
                          Offset + 16 * static_cast<uint32_t>(Data.size() / 16));
    Data += Name + std::string(16 - Name.size() % 16, '\xFF');
  }
  return Directory + std::string(0x400 - Directory.size(), '\xFF') + Data;
}

#ifndef _WIN32 // for the POSIX-only cases below
unsigned ModeOf(const std::string& Path) {
  struct stat Info {};
  stat(Path.c_str(), &Info);
  return Info.st_mode & 07777;
}

bool StartsEnds(const std::string& Text, const std::string& Start, const std::string& End) {
  return Text.size() >= Start.size() + End.size() && Text.compare(0, Start.size(), Start) == 0 &&
         Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}
#endif

} // namespace

// An image that holds its own name, extracted into its own folder, and one
// reached through a hard link: refused before a byte of it is touched.
TEST(ExtractSafety, NeverWritesOverTheImageBeingRead) {
  TTempFolder Temp;
  const std::string Image = ImageOf({"a.txt", "img.bin"});
  WriteFile(Temp / "work/img.bin", Image);
  EXPECT_EQ(Extract(Temp / "work/img.bin", Temp / "work"),
            "Cannot write file \"" + (Temp / "work/img.bin") +
                "\". It is the image file being read");
  EXPECT_EQ(ReadFile(Temp / "work/img.bin"), Image);
  EXPECT_EQ(ReadFile(Temp / "work/a.txt"), "a.txt");

  WriteFile(Temp / "other/x", "");
  std::error_code Linked;
  std::filesystem::create_hard_link(std::filesystem::path(Temp / "work/img.bin"),
                                    std::filesystem::path(Temp / "other/img.bin"), Linked);
  ASSERT_FALSE(Linked) << Linked.message();
  EXPECT_EQ(Extract(Temp / "work/img.bin", Temp / "other"),
            "Cannot write file \"" + (Temp / "other/img.bin") +
                "\". It is the image file being read");
  EXPECT_EQ(ReadFile(Temp / "work/img.bin"), Image);
}

// A file that is there already keeps its content until a complete new one
// replaces it, and keeps its permissions; a new file gets the usual ones.
TEST(ExtractSafety, ReplacesOnlyWithACompleteFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit in a forked child and POSIX permission bits";
#else
  TTempFolder Temp;
  WriteFile(Temp / "in/big.bin", PatternData(1 << 20, 5));
  WriteFile(Temp / "in/new.txt", "new");
  ASSERT_EQ(Build(Temp / "in", Temp / "image.bin"), "(no error)");
  WriteFile(Temp / "out/big.bin", "old content");
  ASSERT_EQ(chmod((Temp / "out/big.bin").c_str(), 0640), 0);

  // Out of room half-way (a file-size limit stands in for a full disk).
  const std::string Message = RunForked([&] {
    LimitFileSize(256 * 1024);
    return Extract(Temp / "image.bin", Temp / "out");
  });
  // Named as the user knows it, not by its temporary name.
  EXPECT_EQ(Message, "Cannot write file \"" + (Temp / "out/big.bin") + "\". File too large");
  EXPECT_EQ(ReadFile(Temp / "out/big.bin"), "old content");
  EXPECT_EQ(ListTree(Temp / "out"), std::vector<std::string>{"big.bin"});

  EXPECT_EQ(Extract(Temp / "image.bin", Temp / "out"), "(no error)");
  EXPECT_EQ(ReadFile(Temp / "out/big.bin"), ReadFile(Temp / "in/big.bin"));
  EXPECT_EQ(ModeOf(Temp / "out/big.bin"), 0640u);
  const mode_t Mask = umask(022);
  umask(Mask);
  EXPECT_EQ(ModeOf(Temp / "out/new.txt"), 0666u & ~Mask);
  EXPECT_EQ(ListTree(Temp / "out"), (std::vector<std::string>{"big.bin", "new.txt"}));
#endif
}

// The output and temporary files of a build into the input folder are not
// packed; names that only look alike are.
TEST(BuildSafety, LeavesOutItsOwnOutput) {
  TTempFolder Temp;
  const std::vector<std::string> Kept = {"a.txt", "out.bin.notes.txt", "out.bin.abcdefg.tmp",
                                         "sub/out.bin"};
  for (const std::string& Name : Kept)
    WriteFile(Temp / ("in/" + Name), Name);
  for (const char* Name : {"out.bin", "out.bin.tmp", "out.bin.Ab12Cd.tmp"})
    WriteFile(Temp / ("in/" + std::string(Name)), "half-built image");
  ASSERT_EQ(Build(Temp / "in", Temp / "in/out.bin"), "(no error)");
  ASSERT_EQ(Extract(Temp / "in/out.bin", Temp / "out"), "(no error)");
  EXPECT_EQ(ListTree(Temp / "out"),
            (std::vector<std::string>{"a.txt", "out.bin.abcdefg.tmp", "out.bin.notes.txt", "sub/",
                                      "sub/out.bin"}));
  // Built a second time from the same folder (its output now among the
  // files), the image is the same.
  const std::string First = ReadFile(Temp / "in/out.bin");
  ASSERT_EQ(Build(Temp / "in", Temp / "in/out.bin"), "(no error)");
  EXPECT_EQ(ReadFile(Temp / "in/out.bin"), First);
  EXPECT_EQ(ListTree(Temp / "in").size(), 8u); // no temporary file left behind
}

// Two builds to one output at once: the result is one of the two complete
// images, never a mixture, and no temporary file stays.
TEST(BuildSafety, TwoBuildsToOneOutput) {
  TTempFolder Temp;
  for (int I = 0; I < 40; ++I) {
    WriteFile(Temp / Format("a/f%02d.bin", I), PatternData(20000, static_cast<uint32_t>(I)));
    WriteFile(Temp / Format("b/g%02d.bin", I), PatternData(30000, static_cast<uint32_t>(I + 100)));
  }
  ASSERT_EQ(Build(Temp / "a", Temp / "a.bin"), "(no error)");
  ASSERT_EQ(Build(Temp / "b", Temp / "b.bin"), "(no error)");
  const std::string A = ReadFile(Temp / "a.bin"), B = ReadFile(Temp / "b.bin");
  for (int Round = 0; Round < 5; ++Round) {
    std::string ErrorA, ErrorB;
    std::thread First([&] { ErrorA = Build(Temp / "a", Temp / "out/both.bin"); });
    std::thread Second([&] { ErrorB = Build(Temp / "b", Temp / "out/both.bin"); });
    First.join();
    Second.join();
    EXPECT_EQ(ErrorA, "(no error)");
    EXPECT_EQ(ErrorB, "(no error)");
    const std::string Result = ReadFile(Temp / "out/both.bin");
    EXPECT_TRUE(Result == A || Result == B) << "round " << Round;
    EXPECT_EQ(ListTree(Temp / "out"), std::vector<std::string>{"both.bin"});
  }
}

// A failure part-way removes the build's temporary file; the earlier
// output stays.
TEST(BuildSafety, WriteErrorsNameTheFileAndTheReason) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit in a forked child (POSIX)";
#else
  TTempFolder Temp;
  WriteFile(Temp / "in/a.txt", "small");
  WriteFile(Temp / "in/big.bin", PatternData(1 << 20, 3));
  WriteFile(Temp / "out/image.bin", "previous image");
  const std::string Message = RunForked([&] {
    LimitFileSize(256 * 1024);
    return Build(Temp / "in", Temp / "out/image.bin");
  });
  EXPECT_EQ(Message, (Temp / "in/big.bin") + "\r\n\r\nCannot write file \"" +
                         (Temp / "out/image.bin") + "\". File too large");
  EXPECT_EQ(ReadFile(Temp / "out/image.bin"), "previous image");
  EXPECT_EQ(ListTree(Temp / "out"), std::vector<std::string>{"image.bin"});
#endif
}

// A subfolder that cannot be read fails the build, naming it.
TEST(BuildSafety, UnreadableSubfolderIsAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permissions and another user in a forked child";
#else
  TTempFolder Temp;
  WriteFile(Temp / "in/a.txt", "a");
  WriteFile(Temp / "in/locked/b.txt", "b");
  ASSERT_EQ(chmod(Temp.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((Temp / "in/locked").c_str(), 0), 0);
  const std::string Message = RunForked([&] {
    if (!DropPrivileges())
      return std::string("SKIP");
    return Build(Temp / "in", Temp / "out.bin");
  });
  chmod((Temp / "in/locked").c_str(), 0755);
  if (Message == "SKIP")
    GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(Message, "Cannot read folder \"" + (Temp / "in/locked") + "\". Permission denied");
  EXPECT_FALSE(PathExists(Temp / "out.bin"));
#endif
}

// A full disk and a read-only one, each a memory file system of its own.
TEST(FileSafety, FullAndReadOnlyFileSystems) {
#ifdef _WIN32
  GTEST_SKIP() << "memory file systems mounted in a mount namespace (Linux)";
#else
  TTempFolder Temp;
  WriteFile(Temp / "in/big.bin", PatternData(200 * 1024, 4));
  ASSERT_EQ(Build(Temp / "in", Temp / "image.bin"), "(no error)");
  MakeFolders(Temp / "mnt");

  std::string Message = RunForked([&] {
    if (!MountMemoryFileSystem(Temp / "mnt", 64, false))
      return std::string("SKIP");
    std::string Result = Extract(Temp / "image.bin", Temp / "mnt/out") + "|";
    Result += Build(Temp / "in", Temp / "mnt/image.bin") + "|";
    for (const std::string& Left : ListTree(Temp / "mnt"))
      Result += Left;
    return Result;
  });
  if (Message == "SKIP")
    GTEST_SKIP() << "cannot mount a memory file system here";
  // A new file is written in place and removed when it cannot be completed.
  // Both name the user's file, not a temporary one.
  EXPECT_EQ(Message, "Cannot write file \"" + (Temp / "mnt/out/big.bin") +
                         "\". No space left on device|" + (Temp / "in/big.bin") +
                         "\r\n\r\nCannot write file \"" + (Temp / "mnt/image.bin") +
                         "\". No space left on device|out/");
  Message = RunForked([&] {
    if (!MountMemoryFileSystem(Temp / "mnt", 64, true))
      return std::string("SKIP");
    return Extract(Temp / "image.bin", Temp / "mnt/sub/out");
  });
  EXPECT_EQ(Message,
            "Cannot create folder \"" + (Temp / "mnt/sub/out") + "\". Read-only file system");
#endif
}

// A FIFO given as the image would wait for a writer forever (and Abort
// with it): list and extract refuse anything but a regular file at once.
TEST(ExtractSafety, ImageThatIsNoRegularFile) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a FIFO (POSIX)";
#else
  TTempFolder Temp;
  ASSERT_EQ(mkfifo((Temp / "fifo.bin").c_str(), 0600), 0);
  MakeFolders(Temp / "folder.bin");
  for (const std::string& Image : {Temp / "fifo.bin", Temp / "folder.bin"}) {
    const std::string Refused = "Cannot open file \"" + Image + "\". Not a regular file";
    EXPECT_EQ(Extract(Image, Temp / "out"), Refused);
    TTestHost Host;
    EXPECT_EQ(ErrorOf([&] { ListImage(Host, Image); }), Refused);
  }
  EXPECT_FALSE(PathExists(Temp / "out"));
#endif
}

// Links to folders in the input are followed, the same folder twice
// included; a link back to a folder on its own path is refused by name
// instead of being followed forever or left out unnoticed.
TEST(BuildSafety, LinksToFolders) {
#ifdef _WIN32
  GTEST_SKIP() << "needs symbolic links (POSIX)";
#else
  const struct {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Links; // link, target
    std::vector<std::string> Packed;                        // empty: refused
    std::string Refused;                                    // the folder named
  } Cases[] = {
      {"one link", {{"in/shared", "../other"}}, {"a.txt", "shared/b.txt", "shared/deep/c.txt"}, ""},
      {"two links to one folder",
       {{"in/one", "../other"}, {"in/two", "../other/deep"}},
       {"a.txt", "one/b.txt", "one/deep/c.txt", "two/c.txt"},
       ""},
      {"link to itself", {{"in/loop", "."}}, {}, "in/loop"},
      {"link to the top", {{"in/sub/up", "../.."}}, {}, "in/sub/up/in"},
      {"loop outside", {{"in/out", "../other"}, {"other/deep/back", ".."}}, {}, "in/out/deep/back"},
  };
  for (const auto& Case : Cases) {
    TTempFolder Temp;
    WriteFile(Temp / "in/a.txt", "a");
    WriteFile(Temp / "other/b.txt", "b");
    WriteFile(Temp / "other/deep/c.txt", "c");
    MakeFolders(Temp / "in/sub");
    for (const auto& [Link, Target] : Case.Links)
      ASSERT_EQ(symlink(Target.c_str(), (Temp / Link).c_str()), 0) << Link;
    const std::string Error = Build(Temp / "in", Temp / "image.bin");
    if (Case.Packed.empty()) {
      // The loop may be met through a longer way round; what counts is the
      // folder named and the reason.
      EXPECT_TRUE(StartsEnds(Error, "Cannot read folder \"" + (Temp / Case.Refused),
                             "\". It leads back to a folder that holds it (a loop of links)"))
          << Case.What << ": " << Error;
      EXPECT_FALSE(PathExists(Temp / "image.bin")) << Case.What;
      continue;
    }
    ASSERT_EQ(Error, "(no error)") << Case.What;
    ASSERT_EQ(Extract(Temp / "image.bin", Temp / "out"), "(no error)") << Case.What;
    std::vector<std::string> Files;
    for (const std::string& Path : ListTree(Temp / "out"))
      if (Path.back() != '/')
        Files.push_back(Path);
    EXPECT_EQ(Files, Case.Packed) << Case.What;
  }
#endif
}
