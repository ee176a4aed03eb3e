// The device commands of tesspack-cli as a user runs them.
#include "DeviceTestSupport.h"

#include <sstream>

#include "ChildProcess.h"

namespace fs = std::filesystem;

namespace {

class CliDevice : public TDeviceTest {
protected:
  // A private copy of the program: the transfer file lives beside it, so
  // tests running at the same time do not share one.
  CliDevice() {
    // Each test copies the program into its own folder, whose temp.bin the tests later check is
    // gone.
    Cli = Work / "bin" / "tesspack-cli";
    fs::create_directories(Cli.parent_path());
    fs::copy_file(TESSPACK_CLI_PATH, Cli);
    // Image with two files, 100 and 70,000 bytes.
    WriteFile(Options.ImageFile, MakeImage({{"readme.txt", 100}, {"apps\\demo.bin", 70000}}));
  }

  TRunResult Run(std::vector<std::string> Arguments, bool WithRegion = true) {
    // Every run talks to the simulator; WithRegion = false leaves out region and loader for
    // commands that need neither.
    Arguments.insert(Arguments.end(), {"--programmer", Sim.Folder()});
    if (WithRegion)
      Arguments.insert(Arguments.end(),
                       {"--region", "0090100000 # 15 MB", "--loader", "MX25U12835F_TESSERA"});
    return RunProgram(Cli.string(), Arguments);
  }

  // getline drops the final newline, so output ending in one gives no empty last line.
  static std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Result;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
      Result.push_back(Line);
    return Result;
  }

  // The frame around an operation's lines; "<timing>" stands for any timing line.
  static std::vector<std::string> Framed(const std::string& Banner,
                                         const std::vector<std::string>& Body) {
    // A blank line follows the banner, and "DONE" ends the log after another blank line.
    std::vector<std::string> Result = {Banner, ""};
    Append(Result, OpeningLines());
    Append(Result, Body);
    Append(Result, ClosingLines(true));
    Append(Result, {"", "DONE"});
    return Result;
  }

  static void ExpectLog(const std::string& Out, const std::vector<std::string>& Expected) {
    auto Got = Lines(Out);
    // Timing lines vary from run to run and are compared only as a placeholder.
    for (auto& L : Got)
      if (IsTimingLine(L))
        L = "<timing>";
    EXPECT_EQ(Got, Expected);
  }

  fs::path Cli;
};

} // namespace

TEST_F(CliDevice, UploadVerifyDownload) {
  auto R = Run({"upload", Options.ImageFile});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  // 0x90100000 - 0x901117FF is 0x11800 bytes = 71,680 = 70 KB, the whole image.
  ExpectLog(R.Out, Framed("UPLOAD ...",
                          {"", "70 KB", "", "WRITE 0090100000 - 00901117FF ...", "", "<timing>"}));

  R = Run({"verify", Options.ImageFile});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  ExpectLog(R.Out, Framed("VERIFY ...",
                          {"", "70 KB", "", "READ 0090100000 - 00901117FF ...", "", "<timing>"}));

  const fs::path Downloaded = Work / "down" / "image.bin";
  R = Run({"download", Downloaded.string()});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  // The first read covers 0x8000 bytes of file-system table. The second stops at 0x11620 (71,200
  // bytes = 69.53 KB), the end of the last file, and that is also where the downloaded image ends.
  ExpectLog(R.Out, Framed("DOWNLOAD ...",
                          {"", "READ 0090100000 - 0090107FFF ...", "", "readme.txt       0.10 KB",
                           "apps\\demo.bin   68.36 KB", "", "2 file(s)", "", "69.53 KB", "",
                           "READ 0090108000 - 009011161F ...", "", "<timing>"}));
  const auto Image = ReadFile(Options.ImageFile);
  EXPECT_EQ(ReadFile(Downloaded), std::vector<uint8_t>(Image.begin(), Image.begin() + 0x11620));
  // The transfer file is removed after the run.
  EXPECT_FALSE(fs::exists(Cli.parent_path() / "temp.bin"));
}

TEST_F(CliDevice, AFailureEndsWithTheErrorBlock) {
  // 0x11800 bytes of a different pattern fill the region, so the image cannot match.
  Sim.WriteDevice(NorRegion, PatternBytes(0x11800, 4)); // not the image
  auto R = Run({"verify", Options.ImageFile});
  EXPECT_EQ(R.ExitCode, 1);
  auto Got = Lines(R.Out);
  ASSERT_GE(Got.size(), 4u);
  // An error ends with a blank line, "ERROR", a blank line and the message.
  EXPECT_EQ(std::vector<std::string>(Got.end() - 4, Got.end()),
            (std::vector<std::string>{"", "ERROR", "", "verify failed"}));
}

TEST_F(CliDevice, RegionsListsWhatTheDeviceDeclares) {
  auto R = Run({"regions"}, false);
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, {"", "Read file system information ...", "", "READ 08000004 - 08000007 ...",
                    "READ 08010000 - 08010087 ...", "", "ST-LINK reset ...", "",
                    "ST-LINK disconnect ...", "", "0090100000 # 15 MB", "0100000000 # 64 MB"});
  EXPECT_EQ(Lines(R.Out), Expected);

  // No adapter: the run fails at connecting, exit code 1, with only the connect line before the
  // error block.
  Sim.Set("Probes", "Count", "0");
  R = Run({"regions"}, false);
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_EQ(Lines(R.Out), (std::vector<std::string>{"ST-LINK connect ...", "", "ERROR", "",
                                                    "ST-LINK adapter not found"}));
}

TEST_F(CliDevice, ResetUsesTheResetMode) {
  for (const auto& [Mode, Call] :
       std::vector<std::pair<std::string, std::string>>{{"", "reset mode=1 -> 0"},
                                                        {"software", "reset mode=0 -> 0"},
                                                        {"CORE", "reset mode=2 -> 0"}}) {
    Sim.ClearTrace();
    std::vector<std::string> Arguments = {"reset"};
    if (!Mode.empty())
      Arguments.insert(Arguments.end(), {"--reset-mode", Mode});
    auto R = Run(Arguments, false);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(Lines(R.Out), (std::vector<std::string>{"RESET ...", "", "", "DONE"}));
    EXPECT_EQ(Trace({"reset"}), std::vector<std::string>{Call}) << Mode;
  }
}

TEST_F(CliDevice, WrongCommandLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> Cases = {
      {"upload", Options.ImageFile, "--region", "0090100000 # 15 MB"},            // no --programmer
      {"download", Options.ImageFile, "--programmer", Sim.Folder()},              // no --region
      {"verify", "--programmer", Sim.Folder(), "--region", "0090100000 # 15 MB"}, // no file
      {"reset", "--programmer", Sim.Folder(), "--reset-mode", "soft"},
  };
  for (const auto& Arguments : Cases) {
    auto R = RunProgram(Cli.string(), Arguments);
    // Usage errors exit with 2 and print nothing to standard output.
    EXPECT_EQ(R.ExitCode, 2) << Arguments[0];
    EXPECT_EQ(R.Out, "") << Arguments[0];
  }
  EXPECT_TRUE(Sim.TraceLines().empty()); // the device was never touched
}

TEST_F(CliDevice, CtrlCAbortsAnUpload) {
#ifdef _WIN32
  GTEST_SKIP() << "Ctrl-C reaches a child only through a shared console, which tests lack";
#endif
  // The realistic profile makes the upload slow enough to be interrupted mid-write.
  Sim.Set("Simulator", "Profile", "realistic");
  WriteFile(Options.ImageFile, PatternBytes(0x100000, 2));
  TChildProcess Child(Cli.string(),
                      {"upload", Options.ImageFile, "--programmer", Sim.Folder(), "--region",
                       "0090100000 # 15 MB", "--loader", "MX25U12835F_TESSERA"});
  // Reads until the first WRITE line, so the interrupt arrives during the write.
  for (std::string Line; Child.ReadLine(Line);)
    if (Line.rfind("WRITE", 0) == 0)
      break;
  Child.Interrupt();
  EXPECT_EQ(Child.Wait(), 1);
  std::vector<std::string> Expected = {"WRITE 0090100000 - 009017FFFF ...", "", "=> ABORT"};
  Append(Expected, ClosingLines(true));
  Append(Expected, {"", "ERROR", "", "ABORT"});
  const auto Got = Lines(Child.Out);
  // Lines before the first WRITE line vary, so only the log from there on is compared.
  auto First = std::find(Got.begin(), Got.end(), Expected[0]);
  EXPECT_EQ(std::vector<std::string>(First, Got.end()), Expected);
  // The abort stops the upload after one transfer to the device, and the transfer file is removed.
  EXPECT_EQ(Trace({"downloadFile"}).size(), 1u);
  EXPECT_FALSE(fs::exists(Cli.parent_path() / "temp.bin"));
}
