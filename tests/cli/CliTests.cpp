#include <gtest/gtest.h>

#include <algorithm>

#include "common/Common.h"
#include "common/Platform.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"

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

TEST(Cli, FailuresEndWithTheErrorBlock) {
  TTempFolder Temp;
  ForceDirectories(Temp / "empty");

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

TEST(Cli, UsageErrors) {
  // A wrong command line shows the usage of what was meant.
  const std::vector<std::vector<std::string>> Cases = {
      {}, {"build"}, {"build", "only-input"}, {"extract", "image.bin"}, {"list"},
  };
  for (const auto& Arguments : Cases) {
    std::string Shown;
    for (const std::string& Argument : Arguments)
      Shown += Argument + " ";
    TRunResult Result = RunCli(Arguments);
    EXPECT_EQ(Result.ExitCode, 2) << Shown;
    EXPECT_EQ(Result.Out, "") << Shown;
    EXPECT_NE(Result.Err.find("Usage:"), std::string::npos) << Shown << Result.Err;
  }
}

// An unknown command, option or argument is named, with the way to the usage.
TEST(Cli, UnknownNamesItselfAndPointsAtHelp) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> Cases = {
      {{"bogus"}, "tesspack-cli: unknown command \"bogus\"\n"},
      {{"--machine", "bogus", "x"}, "tesspack-cli: unknown command \"bogus\"\n"},
      {{"build", "in", "out.bin", "--frobnicate"},
       "tesspack-cli: The following argument was not expected: --frobnicate\n"},
      {{"list", "a.bin", "b.bin"},
       "tesspack-cli: The following argument was not expected: b.bin\n"},
      {{"--frobnicate", "list", "a.bin"},
       "tesspack-cli: The following argument was not expected: --frobnicate\n"},
  };
  for (const auto& [Arguments, First] : Cases) {
    TRunResult Result = RunCli(Arguments);
    EXPECT_EQ(Result.ExitCode, 2) << First;
    EXPECT_EQ(Result.Out, "") << First;
    EXPECT_EQ(Result.Err, First + "Run \"tesspack-cli --help\" for the usage.\n");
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
  TRunResult Version = RunCli({"--version"});
  EXPECT_EQ(Version.ExitCode, 0);
  EXPECT_EQ(Version.Out, std::string("tesspack-cli ") + TESSPACK_VERSION + "\n");
  EXPECT_EQ(Version.Err, "");
}

// A log that cannot be written is a failure, even when the operation
// itself succeeded: a full disk, and a reader that has gone.
TEST(Cli, FailedWriteToStandardOutputIsAFailure) {
  TTempFolder Temp;
  MakeExample(Temp);
  struct TCase {
    const char* What;
    TChildOptions Options;
    const char* Reason;
  };
  TChildOptions Full;
  Full.OutFile = "/dev/full";
  TChildOptions Closed;
  Closed.OutClosed = true;
#ifdef _WIN32 // no full device; the system words a closed pipe its own way
  const std::vector<TCase> Cases = {TCase{"closed pipe", Closed, nullptr}};
#else
  const std::vector<TCase> Cases = {TCase{"full disk", Full, "No space left on device"},
                                    TCase{"closed pipe", Closed, "Broken pipe"}};
#endif
  for (const TCase& Case : Cases) {
    for (const std::vector<std::string>& Arguments :
         {std::vector<std::string>{"build", Temp / "in", Temp / "image.bin"},
          std::vector<std::string>{"list", Temp / "missing.bin"},
          std::vector<std::string>{"--help"}}) {
      TChildProcess Child(Cli, Arguments, Case.Options);
      EXPECT_EQ(Child.Wait(), 1) << Case.What << " " << Arguments[0];
      EXPECT_NE(Child.Err.find("tesspack-cli: cannot write to standard output"), std::string::npos)
          << Case.What << " " << Child.Err;
      if (Arguments[0] == "build" && Case.Reason != nullptr) {
        EXPECT_NE(Child.Err.find(Case.Reason), std::string::npos) << Case.What << Child.Err;
      }
    }
  }
  // The build itself went on to its end.
  EXPECT_TRUE(PathExists(Temp / "image.bin"));
}

TEST(Cli, HelpDocumentsEveryCommand) {
  TRunResult Help = RunCli({"--help"});
  EXPECT_EQ(Help.ExitCode, 0);
  EXPECT_EQ(Help.Err, "");
  for (const char* Text :
       {"build", "extract", "list", "INPUT_FOLDER", "IMAGE_FILE", "OUTPUT_FOLDER",
        "--no-convert-elf", "--no-compress-tqx", "Exit status", "Ctrl-C"})
    EXPECT_NE(Help.Out.find(Text), std::string::npos) << Text;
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
    TChildProcess Child(Cli, {"build", Temp / "in", Image});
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
