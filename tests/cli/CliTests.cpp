#include <gtest/gtest.h>

#include <algorithm>

#include "common/Files.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "common/Version.h"
#include "image/PackageCache.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "synthetic/ElfMaker.h"

using namespace tesspack::common;

namespace {

const std::string Cli = TESSPACK_CLI_PATH;

TRunResult RunCli(const std::vector<std::string>& Arguments) {
  return RunProgram(Cli, Arguments);
}

// The folder of the format's worked example.
void MakeExample(const TTempFolder& Temp) {
  WriteFile(Temp / "in/readme.txt", PatternData(100, 1));
  WriteFile(Temp / "in/apps/demo.bin", PatternData(70000, 2));
}

} // namespace

TEST(Cli, BuildListExtract) {
  TTempFolder Temp;
  MakeExample(Temp);
  const std::string Image = Temp / "image.bin";

  // All three commands show the same listing of the image.
  const std::string Listing = "apps\\demo.bin   68.36 KB\n"
                              "readme.txt       0.10 KB\n"
                              "\n"
                              "2 file(s)\n";

  TRunResult Build = RunCli({"build", Temp / "in", Image});
  EXPECT_EQ(Build.Out, "BUILD ...\n\n" + Listing + "\n70 KB\n\nDONE\n");
  EXPECT_EQ(Build.ExitCode, 0);
  EXPECT_EQ(Build.Err, ""); // no terminal, no progress bar

  TRunResult List = RunCli({"list", Image});
  EXPECT_EQ(List.Out, Listing);
  EXPECT_EQ(List.ExitCode, 0);

  TRunResult Extract = RunCli({"extract", Image, Temp / "out"});
  EXPECT_EQ(Extract.Out, "EXTRACT ...\n\n" + Listing + "\nDONE\n");
  EXPECT_EQ(Extract.ExitCode, 0);
  EXPECT_EQ(ReadFile(Temp / "out/apps/demo.bin"), PatternData(70000, 2));
  EXPECT_EQ(ReadFile(Temp / "out/readme.txt"), PatternData(100, 1));
}

// Conversion and compression switched off still build plain files alike.
TEST(Cli, BuildOptions) {
  TTempFolder Temp;
  MakeExample(Temp);
  TRunResult Build =
      RunCli({"build", Temp / "in", Temp / "a.bin", "--no-convert-elf", "--no-compress-tqx"});
  EXPECT_EQ(Build.ExitCode, 0) << Build.Out << Build.Err;
  RunCli({"build", Temp / "in", Temp / "b.bin"});
  EXPECT_TRUE(ReadFile(Temp / "a.bin") == ReadFile(Temp / "b.bin"));
}

// Packages come from the cache unless --no-cache, which neither reads it nor
// writes it; --jobs changes nothing in the image.
TEST(Cli, BuildUsesThePackageCacheUnlessTold) {
  TTempFolder Temp;
  std::vector<uint8_t> Program(20000);
  for (size_t I = 0; I < Program.size(); ++I)
    Program[I] = static_cast<uint8_t>(I % 5 == 0 ? I * 7 : I % 3);
  const std::vector<uint8_t> Elf = MakeElf({{0x24000000, Program}});
  WriteFile(Temp / "in/app.elf", Elf);
  WriteFile(Temp / "in/readme.txt", PatternData(100, 1));
  // The variable of each system; the other one is ignored there.
  const auto SavedXdg = GetEnvironment("XDG_CACHE_HOME");
  const auto SavedLocal = GetEnvironment("LOCALAPPDATA");
  SetEnvironment("XDG_CACHE_HOME", Temp / "cache");
  SetEnvironment("LOCALAPPDATA", Temp / "cache");

  EXPECT_EQ(RunCli({"build", "--no-cache", Temp / "in", Temp / "plain.bin"}).ExitCode, 0);
  EXPECT_FALSE(PathExists(Temp / "cache"));

  // An entry planted under the program's key: only a build that reads the
  // cache packs it.
  const std::string Planted = "planted package, never made by a conversion";
  tesspack::image::TPackageCache(tesspack::image::DefaultPackageCacheFolder(), 1 << 20)
      .Store(tesspack::image::TPackageCache::KeyOf(Elf, true),
             std::vector<uint8_t>(Planted.begin(), Planted.end()));
  for (const char* Jobs : {"1", "3"}) {
    SCOPED_TRACE(Jobs);
    TRunResult Build =
        RunCli({"build", "--no-cache", "--jobs", Jobs, Temp / "in", Temp / "again.bin"});
    EXPECT_EQ(Build.ExitCode, 0) << Build.Out << Build.Err;
    EXPECT_EQ(ReadFile(Temp / "again.bin"), ReadFile(Temp / "plain.bin"));
  }
  EXPECT_EQ(RunCli({"build", Temp / "in", Temp / "cached.bin"}).ExitCode, 0);
  EXPECT_NE(ReadFile(Temp / "cached.bin").find(Planted), std::string::npos);

  SavedXdg ? SetEnvironment("XDG_CACHE_HOME", *SavedXdg) : UnsetEnvironment("XDG_CACHE_HOME");
  SavedLocal ? SetEnvironment("LOCALAPPDATA", *SavedLocal) : UnsetEnvironment("LOCALAPPDATA");
}

TEST(Cli, FailuresEndWithTheErrorBlock) {
  TTempFolder Temp;
  MakeFolders(Temp / "empty");

  TRunResult Empty = RunCli({"build", Temp / "empty", Temp / "image.bin"});
  EXPECT_EQ(Empty.Out, "BUILD ...\n\n\nERROR\n\nno files\n");
  EXPECT_EQ(Empty.ExitCode, 1);
  // The log went into a pipe: standard error says why it failed.
  EXPECT_EQ(Empty.Err, "tesspack-cli: no files\n");
  EXPECT_FALSE(PathExists(Temp / "image.bin"));

#ifndef _WIN32 // a symbolic link to nowhere is POSIX's way to a file that cannot be opened
  // The builder's message spans lines (CR LF inside): each becomes a line.
  WriteFile(Temp / "broken/a.txt", "x");
  ASSERT_EQ(symlink((Temp / "nowhere").c_str(), (Temp / "broken/b.txt").c_str()), 0);
  TRunResult Broken = RunCli({"build", Temp / "broken", Temp / "image.bin"});
  const std::string Expected = "BUILD ...\n\na.txt    0.00 KB\n\nERROR\n\n" +
                               (Temp / "broken/b.txt") + "\n\nCannot open file \"" +
                               (Temp / "broken/b.txt") + "\". ";
  EXPECT_EQ(Broken.Out.substr(0, Expected.size()), Expected);
  EXPECT_EQ(Broken.Out.find('\r'), std::string::npos);
  EXPECT_EQ(Broken.ExitCode, 1);
  // One line on standard error, the message's lines joined.
  const std::string Copy = "tesspack-cli: " + (Temp / "broken/b.txt") + ": Cannot open file \"" +
                           (Temp / "broken/b.txt");
  EXPECT_EQ(Broken.Err.substr(0, Copy.size()), Copy);
  EXPECT_EQ(std::count(Broken.Err.begin(), Broken.Err.end(), '\n'), 1);
#endif

  // The reason is the system's own text.
#ifdef _WIN32 // as FormatMessage words it in the user's language
  std::string NoSuchFile;
  ASSERT_EQ(Platform::FileOpen(Temp / "missing.bin", Platform::TFileMode::OpenRead, NoSuchFile),
            -1);
#else
  const std::string NoSuchFile = "No such file or directory";
#endif
  TRunResult List = RunCli({"list", Temp / "missing.bin"});
  EXPECT_EQ(List.Out,
            "\nERROR\n\nCannot open file \"" + (Temp / "missing.bin") + "\". " + NoSuchFile + "\n");
  EXPECT_EQ(List.ExitCode, 1);

  TRunResult Extract = RunCli({"extract", Temp / "missing.bin", Temp / "out"});
  EXPECT_EQ(Extract.Out, "EXTRACT ...\n\n\nERROR\n\nCannot open file \"" + (Temp / "missing.bin") +
                             "\". " + NoSuchFile + "\n");
  EXPECT_EQ(Extract.ExitCode, 1);
}

// A wrong command line: one line naming the wrong word, then the way to the
// usage of the command meant (the program's when there is none), never the
// whole help; nothing on standard output.
TEST(Cli, UsageErrorsNameTheWordAndTheCommandsHelp) {
  const std::string Program = "Run \"tesspack-cli --help\" for the usage.\n";
  auto Of = [](const std::string& Command) {
    return "Run \"tesspack-cli " + Command + " --help\" for the usage.\n";
  };
  const std::vector<std::pair<std::vector<std::string>, std::string>> Cases = {
      {{}, "tesspack-cli: no command given\n" + Program},
      {{"--machine"}, "tesspack-cli: no command given\n" + Program},
      {{"bogus"}, "tesspack-cli: unknown command \"bogus\"\n" + Program},
      {{"--machine", "bogus", "x"}, "tesspack-cli: unknown command \"bogus\"\n" + Program},
      {{"--verison"}, "tesspack-cli: unknown option \"--verison\"\n" + Program},
      {{"--frobnicate", "list", "a.bin"},
       "tesspack-cli: unknown option \"--frobnicate\"\n" + Program},
      {{"help", "bogus"}, "tesspack-cli: unknown command \"bogus\"\n" + Program},
      {{"help", "list", "x"}, "tesspack-cli: unexpected argument \"x\"\n" + Of("help")},
      {{"build"}, "tesspack-cli: INPUT_FOLDER is required\n" + Of("build")},
      {{"build", "only-input"}, "tesspack-cli: IMAGE_FILE is required\n" + Of("build")},
      {{"build", "in", "out.bin", "--frobnicate"},
       "tesspack-cli: unknown option \"--frobnicate\"\n" + Of("build")},
      {{"build", "in", "out.bin", "--jobs", "0"},
       "tesspack-cli: --jobs: must be a number from 1 to 1024\n" + Of("build")},
      {{"build", "in", "out.bin", "--jobs=many"},
       "tesspack-cli: --jobs: must be a number from 1 to 1024\n" + Of("build")},
      {{"extract", "image.bin"}, "tesspack-cli: OUTPUT_FOLDER is required\n" + Of("extract")},
      {{"list"}, "tesspack-cli: IMAGE_FILE is required\n" + Of("list")},
      {{"list", "a.bin", "b.bin"}, "tesspack-cli: unexpected argument \"b.bin\"\n" + Of("list")},
      {{"upload", "x.img"}, "tesspack-cli: --programmer is required\n" + Of("upload")},
      {{"upload", "--programmer=p", "x.img"},
       "tesspack-cli: --region is required\n" + Of("upload")},
      {{"upload", "--region=08100000 # 1 KB", "x.img", "--programmer"},
       "tesspack-cli: --programmer needs a value\n" + Of("upload")},
      {{"upload", "--programmer=p", "--region=08100000 # 1 KB", "--reset-mode", "hard", "x.img"},
       "tesspack-cli: --reset-mode must be one of hardware, software, core\n" + Of("upload")},
      {{"reset", "--programmer=p", "--reset-mode=warm"},
       "tesspack-cli: --reset-mode must be one of hardware, software, core\n" + Of("reset")},
  };
  for (const auto& [Arguments, Expected] : Cases) {
    TRunResult Result = RunCli(Arguments);
    EXPECT_EQ(Result.ExitCode, 2) << Expected;
    EXPECT_EQ(Result.Out, "") << Expected;
    EXPECT_EQ(Result.Err, Expected);
  }
}

// A region that does not read is a wrong command line, found before the
// programmer folder is even looked at; the message quotes the region.
TEST(Cli, ABadRegionIsAUsageError) {
  TTempFolder Temp;
  WriteFile(Temp / "image.bin", std::string(512, '\xFF'));
  const struct {
    const char* Command;
    const char* Region;
    std::string Message;
  } Cases[] = {
      {"upload", "0090100000 15 MB",
       "Region \"0090100000 15 MB\": expected ADDRESS # SIZE, for example \"0090100000 # 15 MB\""},
      {"verify", "0090100000 # 1.5 MB",
       "Region \"0090100000 # 1.5 MB\": \"1.5 MB\" is not a valid size"},
      {"download", "0x9010000g", "Region \"0x9010000g\": expected ADDRESS # SIZE"},
  };
  for (const auto& C : Cases) {
    TRunResult Result = RunCli(
        {C.Command, Temp / "image.bin", "--programmer", Temp / "nowhere", "--region", C.Region});
    EXPECT_EQ(Result.ExitCode, 2) << C.Command;
    EXPECT_EQ(Result.Out, "") << C.Command;
    EXPECT_NE(Result.Err.find("--region"), std::string::npos) << Result.Err;
    EXPECT_NE(Result.Err.find(C.Message), std::string::npos) << Result.Err;
  }
  // Download reads no size: a bad one does not matter there; "0x" is fine
  // everywhere. The programmer folder is the next mistake found.
  for (const char* Command : {"download", "upload"}) {
    TRunResult Result =
        RunCli({Command, Temp / "image.bin", "--programmer", Temp / "nowhere", "--region",
                std::string(Command) == "download" ? "0x90100000 # 1.5 MB" : "0x90100000 # 1 MB"});
    EXPECT_EQ(Result.ExitCode, 1) << Command << Result.Err;
    EXPECT_NE(Result.Out.find("The programmer folder \"" + (Temp / "nowhere") +
                              "\" does not hold the programmer library"),
              std::string::npos)
        << Result.Out;
  }
}

// Build, extract and list say what the user got wrong, in the user's words.
TEST(Cli, ImageCommandsNameTheMistake) {
  TTempFolder Temp;
  MakeExample(Temp);
  WriteFile(Temp / "blink.elf", "\x7F"
                                "ELF" +
                                    std::string(508, '\0'));
  const std::string NotAnImage =
      "\"" + (Temp / "blink.elf") + "\" is not a file-system image: it starts with 7F 45 4C 46";
  const struct {
    std::vector<std::string> Arguments;
    std::string Message;
  } Cases[] = {
      {{"build", Temp / "nosuchfolder", Temp / "image.bin"},
       "Cannot read folder \"" + (Temp / "nosuchfolder") + "\". No such file or directory"},
      {{"build", Temp / "in/readme.txt", Temp / "image.bin"},
       "\"" + (Temp / "in/readme.txt") + "\" is not a folder"},
      {{"build", Temp / "in", Temp / "in/apps"},
       "\"" + (Temp / "in/apps") + "\" is a folder; give an image file name"},
      {{"list", Temp / "blink.elf"}, NotAnImage},
      {{"extract", Temp / "blink.elf", Temp / "out"}, NotAnImage},
  };
  for (const auto& C : Cases) {
    TRunResult Result = RunCli(C.Arguments);
    EXPECT_EQ(Result.ExitCode, 1) << C.Message;
    const std::string Tail = "\nERROR\n\n" + C.Message + "\n";
    ASSERT_GE(Result.Out.size(), Tail.size()) << Result.Out;
    EXPECT_EQ(Result.Out.substr(Result.Out.size() - Tail.size()), Tail);
  }
  EXPECT_FALSE(PathExists(Temp / "image.bin"));
  EXPECT_FALSE(PathExists(Temp / "out"));
}

// "/" never starts an option: a root-relative path is a path. A quote mark
// left inside an argument is cmd's trap on Windows ("C:\My Folder\" keeps
// the quote and swallows the rest), answered with the fix; elsewhere it is
// part of a name.
TEST(Cli, PathArgumentsAreTakenAsTyped) {
  // Shown with the native separator.
  const std::string RootRelative = "/users/Me/x.bin",
                    Shown = Platform::PathDelim == '/' ? RootRelative : "\\users\\Me\\x.bin";
  TRunResult Root = RunCli({"list", RootRelative});
  EXPECT_EQ(Root.ExitCode, 1) << Root.Err;
  EXPECT_NE(Root.Out.find(Shown), std::string::npos) << Root.Out;
  if (Platform::PathDelim != '/') {
    EXPECT_EQ(Root.Out.find('/'), std::string::npos) << Root.Out;
  }

  const std::string Swallowed = "C:\\My Folder\" out.bin";
  TRunResult Quoted = RunCli({"list", Swallowed});
#ifdef _WIN32
  EXPECT_EQ(Quoted.ExitCode, 2);
  EXPECT_EQ(Quoted.Out, "");
  EXPECT_EQ(
      Quoted.Err.rfind("tesspack-cli: the argument [" + Swallowed + "] holds a quote mark", 0), 0u)
      << Quoted.Err;
  EXPECT_NE(Quoted.Err.find("(\"C:\\My Folder\")"), std::string::npos) << Quoted.Err;
#else
  EXPECT_EQ(Quoted.ExitCode, 1) << Quoted.Err;
  EXPECT_NE(Quoted.Out.find(Swallowed), std::string::npos) << Quoted.Out;
#endif
}

TEST(Cli, VersionIsOneLine) {
  for (const char* Option : {"--version", "-V"}) {
    TRunResult Version = RunCli({Option});
    EXPECT_EQ(Version.ExitCode, 0) << Option;
    EXPECT_EQ(Version.Out, std::string("tesspack-cli ") + VersionText + "\n") << Option;
    EXPECT_EQ(Version.Err, "") << Option;
  }
}

// A log that cannot be written is a failure, even when the operation
// itself succeeded: a full disk. A reader that has gone (a closed pipe, as
// in "list | head") ends the program quietly, as SIGPIPE ends other
// programs; on Windows, which has no such signal, it is a failure too.
TEST(Cli, FailedWriteToStandardOutput) {
  TTempFolder Temp;
  MakeExample(Temp);
  struct TCase {
    const char* What;
    TRunOptions Options;
    int Status;
    const char* Reason; // null: nothing on standard error about the output
  };
  TRunOptions Full;
  Full.OutFile = "/dev/full";
  TRunOptions Closed;
  Closed.OutClosed = true;
#ifdef _WIN32 // no full device; the system words a closed pipe its own way
  const std::vector<TCase> Cases = {TCase{"closed pipe", Closed, 1, ""}};
#else
  const std::vector<TCase> Cases = {TCase{"full disk", Full, 1, "No space left on device"},
                                    TCase{"closed pipe", Closed, 141, nullptr}};
#endif
  for (const TCase& Case : Cases) {
    for (const std::vector<std::string>& Arguments :
         {std::vector<std::string>{"build", Temp / "in", Temp / "image.bin"},
          std::vector<std::string>{"--help"}}) {
      TRunningProgram Child(Cli, Arguments, Case.Options);
      EXPECT_EQ(Child.Wait(), Case.Status) << Case.What << " " << Arguments[0];
      const bool Reported =
          Child.Err.find("tesspack-cli: cannot write to standard output") != std::string::npos;
      EXPECT_EQ(Reported, Case.Reason != nullptr) << Case.What << " " << Child.Err;
      if (Case.Reason != nullptr) {
        EXPECT_NE(Child.Err.find(Case.Reason), std::string::npos) << Case.What << Child.Err;
      }
    }
  }
  // The build itself went on to its end.
  EXPECT_TRUE(PathExists(Temp / "image.bin"));

  // An operation that failed still reports its own error when the log is lost.
  for (const TCase& Case : Cases) {
    TRunningProgram Child(Cli, {"list", Temp / "missing.bin"}, Case.Options);
    EXPECT_EQ(Child.Wait(), Case.Status == 141 ? 141 : 1) << Case.What;
    EXPECT_NE(Child.Err.find("tesspack-cli: Cannot open file"), std::string::npos)
        << Case.What << Child.Err;
  }
}

// The program's help lists the commands one line each and points at the
// commands' own help, which "help COMMAND" and "COMMAND --help" both show.
TEST(Cli, HelpListsTheCommandsAndEachCommandHasItsOwn) {
  for (const std::vector<std::string>& Arguments :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
        std::vector<std::string>{"help"}}) {
    TRunResult Help = RunCli(Arguments);
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_EQ(Help.Err, "");
    for (const char* Command : {"build", "extract", "list", "upload", "verify", "download",
                                "regions", "reset", "loaders", "probes", "help"}) {
      const std::string Line = std::string("\n  ") + Command + " ";
      const size_t At = Help.Out.find(Line);
      ASSERT_NE(At, std::string::npos) << Command << "\n" << Help.Out;
      // One line, which does not run on into the next command's.
      const size_t End = Help.Out.find('\n', At + 1);
      EXPECT_LT(End - At, 90u) << Command;
    }
    EXPECT_NE(Help.Out.find("Run \"tesspack-cli COMMAND --help\""), std::string::npos);
    // The options of the commands stay in the commands' help.
    EXPECT_EQ(Help.Out.find("--programmer"), std::string::npos);
  }
  for (const char* Command : {"upload", "download", "verify", "loaders", "build"}) {
    TRunResult Own = RunCli({Command, "--help"});
    TRunResult Topic = RunCli({"help", Command});
    EXPECT_EQ(Own.ExitCode, 0) << Command;
    EXPECT_EQ(Topic.ExitCode, 0) << Command;
    EXPECT_EQ(Own.Out, Topic.Out) << Command;
    EXPECT_NE(Own.Out.find(std::string("Usage: tesspack-cli ") + Command), std::string::npos)
        << Own.Out;
  }
  // Option values are named for what they are.
  const std::string Upload = RunCli({"help", "upload"}).Out;
  for (const char* Text : {"--programmer FOLDER", "--region TEXT", "--serial SERIAL",
                           "--reset-mode MODE", "--loader NAME", "IMAGE_FILE "})
    EXPECT_NE(Upload.find(Text), std::string::npos) << Text << "\n" << Upload;
  const std::string Build = RunCli({"help", "build"}).Out;
  for (const char* Text : {"INPUT_FOLDER", "IMAGE_FILE", "--no-convert-elf", "--no-compress-tqx"})
    EXPECT_NE(Build.find(Text), std::string::npos) << Text;
}

// "--programmer=~/x": the shell leaves a "~" after "=" alone, the program
// expands it; after "--" nothing is expanded.
TEST(Cli, HomeFolderAfterEqualsIsExpanded) {
  TTempFolder Temp;
  WriteFile(Temp / "home/prog/bin/ExternalLoader/MX25_TEST.stldr", "loader");
  const std::optional<std::string> Saved = GetEnvironment("HOME");
  SetEnvironment("HOME", Temp / "home");
  TRunResult Found = RunCli({"loaders", "--programmer=~/prog"});
  TRunResult Tilde = RunCli({"loaders", "--programmer=~prog"});
  if (Saved)
    SetEnvironment("HOME", *Saved);
  else
    UnsetEnvironment("HOME");
  EXPECT_EQ(Found.ExitCode, 0) << Found.Out;
  EXPECT_EQ(Found.Out, "MX25_TEST\n");
  // Another user's home ("~prog") is not ours to guess.
  EXPECT_EQ(Tilde.ExitCode, 1);
  EXPECT_NE(Tilde.Out.find("\"~prog\""), std::string::npos) << Tilde.Out;
}

// Ctrl-C during a build acts as the Abort button: the build stops before
// the next file, the log shows the abort lines and the error block naming
// that file, and no image is left in place. Termination (SIGTERM) does the
// same; the exit status tells which one stopped it.
TEST(Cli, InterruptAndTerminateAbortTheBuild) {
#ifdef _WIN32
  GTEST_SKIP() << "Ctrl-C and SIGTERM reach a child only on POSIX (on Windows Ctrl-C needs a "
                  "shared console, which tests lack)";
#endif
  TTempFolder Temp;
  // Enough files that the build is still running when the signal comes:
  // the child also waits while the pipe is full and this test is not reading.
  const int FileCount = 5000;
  for (int I = 0; I < FileCount; ++I)
    WriteFile(Temp / Format("in/f%04d.bin", I), "data");
  const std::string Image = Temp / "image.bin";

  for (const bool Terminate : {false, true}) {
    TRunningProgram Child(Cli, {"build", Temp / "in", Image});
    std::string Line;
    ASSERT_TRUE(Child.ReadLine(Line));
    EXPECT_EQ(Line, "BUILD ...");
    ASSERT_TRUE(Child.ReadLine(Line));
    ASSERT_TRUE(Child.ReadLine(Line)); // the first file's line
    EXPECT_EQ(Line, "f0000.bin    0.00 KB");
    if (Terminate)
      Child.Terminate();
    else
      Child.Interrupt();
    EXPECT_EQ(Child.Wait(), Terminate ? 143 : 130);

    // The last file line tells which file came next.
    size_t Abort = Child.Out.find("\n\n=> ABORT\n");
    ASSERT_NE(Abort, std::string::npos) << Child.Out.substr(Child.Out.size() - 200);
    size_t LastLine = Child.Out.rfind('\n', Abort - 1);
    int Last = std::stoi(Child.Out.substr(LastLine + 2, 4));
    ASSERT_LT(Last, FileCount - 1);
    const std::string Next = Temp / Format("in/f%04d.bin", Last + 1);
    EXPECT_EQ(Child.Out.substr(Abort), "\n\n=> ABORT\n\nERROR\n\n" + Next + "\n\nABORT\n");
    EXPECT_FALSE(PathExists(Image));
  }
}
