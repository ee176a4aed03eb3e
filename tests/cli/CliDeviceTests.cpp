// The device commands of tesspack-cli as a user runs them.
#include "CliDeviceTest.h"

#include <algorithm>

#include "common/Files.h"
#include "programmer/CubeProgPaths.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;

using tesspack::common::FromPath;
using tesspack::common::ToPath;
using tesspack::programmer::ProbeAccessHint;

namespace {

// Each test starts with the two-file transfer image in Options.ImageFile; Run adds the simulated
// device's options after the command's own.
class CliDevice : public TCliDeviceTest {
protected:
  CliDevice() { WriteTransferImage(); }

  // WithRegion false passes an empty region, so DeviceArguments adds only --programmer; regions
  // and reset run that way.
  TRunResult Run(std::vector<std::string> Arguments, bool WithRegion = true) {
    Append(Arguments, DeviceArguments(WithRegion ? FileSystemRegion : ""));
    return RunProgram(Cli.string(), Arguments);
  }

  // The frame around an operation's lines; "<timing>" stands for any timing line.
  static std::vector<std::string> Framed(const std::string& Banner,
                                         const std::vector<std::string>& Body) {
    // The expected log of a successful operation: banner, blank line, the connection's opening
    // lines, Body, the closing lines, then a blank line and DONE.
    std::vector<std::string> Result = {Banner, ""};
    Append(Result, OpeningLines());
    Append(Result, Body);
    Append(Result, ClosingLines(true));
    Append(Result, {"", "DONE"});
    return Result;
  }

  // Lines that IsTimingLine accepts become "<timing>", so durations that vary from run to run
  // still compare exactly.
  static void ExpectLog(const std::string& Out, const std::vector<std::string>& Expected) {
    auto Got = Lines(Out);
    for (auto& L : Got)
      if (IsTimingLine(L))
        L = "<timing>";
    EXPECT_EQ(Got, Expected);
  }

  // The hint line that follows "ST-LINK adapter not found" in the error blocks below.
  const std::string Hint = ProbeAccessHint();
};

} // namespace

TEST_F(CliDevice, UploadVerifyDownload) {
  // The range 0090100000 - 00901117FF is 0x11800 = 71680 bytes, which is the "70 KB" line.
  auto R = Run({"upload", FromPath(Options.ImageFile)});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  ExpectLog(R.Out, Framed("UPLOAD ...",
                          {"", "70 KB", "", "WRITE 0090100000 - 00901117FF ...", "", "<timing>"}));

  R = Run({"verify", FromPath(Options.ImageFile)});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  ExpectLog(R.Out, Framed("VERIFY ...",
                          {"", "70 KB", "", "READ 0090100000 - 00901117FF ...", "", "<timing>"}));

  // The download reads 0090100000 - 0090107FFF first and logs the files and the 70 KB size before
  // it reads the rest, 0090108000 - 00901117FF; together they cover the same 0x11800 bytes.
  // demo.bin's 70000 bytes show as 68.36 KB.
  const fs::path Downloaded = Work / "down" / "image.bin";
  R = Run({"download", Downloaded.string()});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  // Download's banner names the file it writes.
  ExpectLog(R.Out, Framed("DOWNLOAD ... into \"" + Downloaded.string() + "\"",
                          {"", "READ 0090100000 - 0090107FFF ...", "", "readme.txt       0.10 KB",
                           "apps\\demo.bin   68.36 KB", "", "2 file(s)", "", "70 KB", "",
                           "READ 0090108000 - 00901117FF ...", "", "<timing>"}));
  // The uploaded image comes back byte for byte, its tail padding included.
  EXPECT_EQ(ReadFile(Downloaded), ReadFile(FromPath(Options.ImageFile)));
  EXPECT_TRUE(TransferFiles().empty()); // the child's TMPDIR is ours
  // Nothing is left beside the test's private copy of the program either.
  EXPECT_FALSE(fs::exists(Cli.parent_path() / "temp.bin"));
}

TEST_F(CliDevice, UploadSkipsUnchangedChunksAndVerifies) {
  // 600000 + 100 bytes give a 601600-byte image (587.50 KB, 0x92E00), so with 512 KiB chunks the
  // first chunk is 0x000000-0x07FFFF and the second runs to 0x92DFF.
  WriteFile(FromPath(Options.ImageFile), MakeImage({{"one.bin", 600000}, {"two.bin", 100}}));
  auto R = Run({"upload", FromPath(Options.ImageFile)});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  auto Image = ReadFile(FromPath(Options.ImageFile));
  // 0x90000 is at least 0x80000, so only the second chunk differs.
  Image.at(0x90000) ^= 1; // inside one.bin, in the second chunk
  WriteFile(FromPath(Options.ImageFile), Image);
  // The first chunk is reported SAME and not written; --verify then reads back only the chunk that
  // was written.
  R = Run({"upload", FromPath(Options.ImageFile), "--skip-unchanged", "--verify"});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  ExpectLog(R.Out, Framed("UPLOAD ...", {"", "587.50 KB", "", "SAME 0090100000 - 009017FFFF ...",
                                         "WRITE 0090180000 - 0090192DFF ...", "", "<timing>", "",
                                         "READ 0090180000 - 0090192DFF ...", "", "<timing>"}));
}

// Upload writes only images unless told otherwise; a refused file never
// loads the library.
TEST_F(CliDevice, UploadRefusesAFileThatIsNoImageUnlessRaw) {
  // The first four bytes are 7F 'E' 'L' 'F', padded with zeros to 700 bytes; the error quotes
  // exactly those four in hex.
  std::vector<uint8_t> Program = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  Program.resize(700, 0);
  WriteFile(FromPath(Options.ImageFile), Program);
  auto R = Run({"upload", FromPath(Options.ImageFile)});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_EQ(Lines(R.Out),
            (std::vector<std::string>{"UPLOAD ...", "", "", "ERROR", "",
                                      "\"" + FromPath(Options.ImageFile) +
                                          "\" is not a file-system image: it starts with 7F 45 "
                                          "4C 46"}));
  // The file was refused before the library was touched, so the simulator traced nothing.
  EXPECT_TRUE(Sim.TraceLines().empty());
  // With --raw the same bytes are written as they are, and the device's first 700 bytes equal
  // them.
  R = Run({"upload", FromPath(Options.ImageFile), "--raw"});
  EXPECT_EQ(R.ExitCode, 0) << R.Out;
  EXPECT_EQ(Sim.ReadDevice(NorRegion, 700), Program);
  // --raw is upload's alone.
  R = Run({"verify", FromPath(Options.ImageFile), "--raw"});
  // Exit status 2 is the usage error, as in WrongCommandLinesAreUsageErrors.
  EXPECT_EQ(R.ExitCode, 2);
}

TEST_F(CliDevice, AFailureEndsWithTheErrorBlock) {
  // The same 0x11800 bytes as the image's range but other content, so the comparison fails; the
  // check keeps only the log's last four lines.
  Sim.WriteDevice(NorRegion, PatternBytes(0x11800, 4)); // not the image
  auto R = Run({"verify", FromPath(Options.ImageFile)});
  EXPECT_EQ(R.ExitCode, 1);
  auto Got = Lines(R.Out);
  ASSERT_GE(Got.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(Got.end() - 4, Got.end()),
            (std::vector<std::string>{"", "ERROR", "", "verify failed"}));
}

TEST_F(CliDevice, RegionsListsWhatTheDeviceDeclares) {
  // Without a region the command still connects, reads, resets and disconnects; the region list
  // comes after the disconnect.
  auto R = Run({"regions"}, false);
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  std::vector<std::string> Expected = OpeningLines();
  Append(Expected,
         {"", "Read file system information ...", "", "READ 08000004 - 08000007 ...",
          "READ 08010000 - 08010087 ...", "", "ST-LINK reset ...", "", "ST-LINK disconnect ...", "",
          // Each with the installation's loader whose record says it reaches it.
          "0090100000 # 15 MB   (external loader MX25U12835F_TESSERA)",
          "0100000000 # 64 MB   (external loader MT29F2G_TESSERA)"});
  EXPECT_EQ(Lines(R.Out), Expected);

  // A reset that fails after the regions were read: they are shown, then the error.
  Sim.Set("Faults", "Fail1", "reset:1:-1");
  R = Run({"regions"}, false);
  EXPECT_EQ(R.ExitCode, 1);
  const auto Got = Lines(R.Out);
  ASSERT_GE(Got.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(Got.end() - 7, Got.end()),
            (std::vector<std::string>{
                "", "0090100000 # 15 MB   (external loader MX25U12835F_TESSERA)",
                "0100000000 # 64 MB   (external loader MT29F2G_TESSERA)", "", "ERROR", "",
                "Resetting the device failed: the probe has no connection to the device; check the "
                "cable between probe and device and the device's power (-1)"}));
  // The fault is cleared so that the next run sees only the missing probe.
  Sim.Set("Faults", "Fail1", "");

  // With no probe the connection fails at once: the error block ends with the hint.
  Sim.Set("Probes", "Count", "0");
  R = Run({"regions"}, false);
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_EQ(Lines(R.Out), (std::vector<std::string>{"ST-LINK connect ...", "", "ERROR", "",
                                                    "ST-LINK adapter not found", Hint}));
}

TEST_F(CliDevice, ResetUsesTheResetMode) {
  // No option gives mode=1 in the trace, "software" gives 0 and "CORE" gives 2, so the upper-case
  // name is accepted too.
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
    // Each run makes exactly one reset call, filtered from the trace.
    EXPECT_EQ(Trace({"reset"}), std::vector<std::string>{Call}) << Mode;
  }
}

TEST_F(CliDevice, WrongCommandLinesAreUsageErrors) {
  // Each command line lacks something the command needs or names an unknown reset mode; every one
  // exits with 2 and writes nothing to standard output.
  const std::vector<std::vector<std::string>> Cases = {
      {"upload", FromPath(Options.ImageFile), "--region", "0090100000 # 15 MB"},  // no --programmer
      {"download", FromPath(Options.ImageFile), "--programmer", Sim.Folder()},    // no --region
      {"verify", "--programmer", Sim.Folder(), "--region", "0090100000 # 15 MB"}, // no file
      {"reset", "--programmer", Sim.Folder(), "--reset-mode", "soft"},
  };
  for (const auto& Arguments : Cases) {
    auto R = RunProgram(Cli.string(), Arguments);
    EXPECT_EQ(R.ExitCode, 2) << Arguments[0];
    EXPECT_EQ(R.Out, "") << Arguments[0];
  }
  EXPECT_TRUE(Sim.TraceLines().empty()); // the device was never touched
}

// Ctrl-C and termination (SIGTERM) both work as Abort: the library is
// cancelled at the next safe point, the device reset and disconnected, the
// transfer file removed; the exit status tells which signal it was.
TEST_F(CliDevice, CtrlCAndTerminationAbortAnUpload) {
#ifdef _WIN32
  // On Windows the whole test is skipped, since neither signal can reach the child there.
  GTEST_SKIP() << "Ctrl-C and SIGTERM reach a child only on POSIX (on Windows Ctrl-C needs a "
                  "shared console, which tests lack)";
#endif
  // A 1 MiB raw image under the simulator's realistic profile; the child is stopped once its first
  // WRITE line appears.
  Sim.Set("Simulator", "Profile", "realistic");
  WriteFile(FromPath(Options.ImageFile), PatternBytes(0x100000, 2));
  for (const bool Terminate : {false, true}) {
    Sim.ClearTrace();
    TRunningProgram Child(Cli.string(), {"upload", FromPath(Options.ImageFile), "--programmer",
                                         Sim.Folder(), "--region", "0090100000 # 15 MB", "--loader",
                                         "MX25U12835F_TESSERA", "--raw"});
    // The loop also ends if standard output ends before any WRITE line.
    for (std::string Line; Child.ReadLine(Line);)
      if (Line.rfind("WRITE", 0) == 0)
        break;
    if (Terminate)
      Child.Terminate();
    else
      Child.Interrupt();
    // 130 is 128 plus SIGINT's 2, and 143 is 128 plus SIGTERM's 15.
    EXPECT_EQ(Child.Wait(), Terminate ? 143 : 130);
    std::vector<std::string> Expected = {
        "WRITE 0090100000 - 009017FFFF ...", "", "=> ABORT", "",
        "The device's file system is now incomplete; uploading the image again restores it."};
    Append(Expected, ClosingLines(true));
    Append(Expected, {"", "ERROR", "", "ABORT"});
    const auto Got = Lines(Child.Out);
    // The check starts at the WRITE line; if it is missing, First is the end and the comparison
    // with the non-empty Expected fails.
    auto First = std::find(Got.begin(), Got.end(), Expected[0]);
    EXPECT_EQ(std::vector<std::string>(First, Got.end()), Expected) << Terminate;
    // Exactly one write, one reset and one disconnect: the abort's clean-up ran once and the
    // transfer was not restarted.
    EXPECT_EQ(Trace({"downloadFile"}).size(), 1u);
    EXPECT_EQ(Trace({"reset"}).size(), 1u) << Terminate;
    EXPECT_EQ(Trace({"disconnect"}).size(), 1u) << Terminate;
    EXPECT_TRUE(TransferFiles().empty()); // the child's TMPDIR is ours
    EXPECT_FALSE(fs::exists(Cli.parent_path() / "temp.bin"));
    // Standard error gets a single line that names the abort.
    EXPECT_EQ(Child.Err, "tesspack-cli: ABORT\n");
  }
}

// The machine mode as the window uses it: log records, the region list as
// records of its own, the status last; "abort" on standard input stops a
// transfer like the Abort button.
TEST_F(CliDevice, MachineModeRegionsAndAbort) {
  // Machine mode prefixes log lines with "L "; the two regions follow as R and E records after "C
  // 2", and "S 0" comes last.
  TRunResult R = RunProgram(Cli.string(), {"--machine", "regions", "--programmer", Sim.Folder()});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  const auto Got = Lines(R.Out);
  ASSERT_GE(Got.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(Got.end() - 7, Got.end()),
            (std::vector<std::string>{"L ST-LINK disconnect ...", "C 2", "R 0090100000 # 15 MB",
                                      "E MX25U12835F_TESSERA", "R 0100000000 # 64 MB",
                                      "E MT29F2G_TESSERA", "S 0"}));
  EXPECT_EQ(Got.front(), "L ST-LINK connect ...");

  Sim.Set("Simulator", "Profile", "realistic");
  Sim.ClearTrace();
  WriteFile(FromPath(Options.ImageFile), PatternBytes(0x100000, 2));
  // The input pipe lets the test send the "abort" line that the window's Abort button sends.
  TRunOptions Input;
  Input.InputPipe = true;
  // The options are given in their "=" form, and the file follows "--", as the window's child gets
  // them.
  TRunningProgram Child(Cli.string(),
                        {"--machine", "upload", "--programmer=" + Sim.Folder(),
                         "--region=0090100000 # 15 MB", "--loader=MX25U12835F_TESSERA", "--raw",
                         "--", FromPath(Options.ImageFile)},
                        Input);
  for (std::string Line; Child.ReadLine(Line);)
    if (Line.rfind("L WRITE", 0) == 0)
      break;
  Child.WriteInput("abort\n");
  // An abort from standard input exits with 1, not with a signal's status.
  EXPECT_EQ(Child.Wait(), 1);
  const auto Records = Lines(Child.Out);
  EXPECT_NE(std::find(Records.begin(), Records.end(), "L => ABORT"), Records.end());
  EXPECT_NE(std::find(Records.begin(), Records.end(), "L ST-LINK disconnect ..."), Records.end());
  EXPECT_EQ(std::vector<std::string>(Records.end() - 5, Records.end()),
            (std::vector<std::string>{"L ", "L ERROR", "L ", "L ABORT", "S 1"}));
  EXPECT_EQ(Trace({"disconnect"}).size(), 1u);
  // The operation starts at 0 %, and says that its steps are bytes before
  // their maximum, so that the window can show the rate.
  EXPECT_EQ(std::vector<std::string>(Records.begin(), Records.begin() + 3),
            (std::vector<std::string>{"U 0", "P 0", "L UPLOAD ..."}));
  // 1048576 is the size of the 0x100000-byte image; "U 1" must come before the maximum.
  const auto Unit = std::find(Records.begin(), Records.end(), "U 1");
  const auto Max = std::find(Records.begin(), Records.end(), "M 1048576");
  EXPECT_TRUE(Unit != Records.end() && Max != Records.end() && Unit < Max);
}

// A library that prints to standard output costs the machine mode no
// record: every line is the record it would be without it, and the text
// goes to standard error. The human mode is left as it is.
TEST_F(CliDevice, MachineModeRecordsSurviveALibraryThatPrints) {
  const std::vector<std::vector<std::string>> Commands = {
      {"--machine", "verify", "--programmer=" + Sim.Folder(), "--region=0090100000 # 15 MB",
       "--loader=MX25U12835F_TESSERA", "--", FromPath(Options.ImageFile)},
      {"--machine", "regions", "--programmer=" + Sim.Folder()},
      {"--machine", "probes", "--programmer=" + Sim.Folder()},
  };
  // The device already holds the image, so verify succeeds in both runs.
  Sim.WriteDevice(NorRegion, MakeImage({{"readme.txt", 100}, {"apps\\demo.bin", 70000}}));
  for (const auto& Command : Commands) {
    SCOPED_TRACE(Command[1]);
    // The same command runs first without and then with the simulator's fault that prints "API
    // loaded" to standard output.
    Sim.Set("Faults", "PrintToStdout", "");
    const TRunResult Quiet = RunProgram(Cli.string(), Command);
    Sim.Set("Faults", "PrintToStdout", "API loaded");
    const TRunResult Loud = RunProgram(Cli.string(), Command);
    EXPECT_EQ(Loud.ExitCode, 0) << Loud.Err;
    // Timing lines differ from run to run.
    auto WithoutTiming = [](std::vector<std::string> Records) {
      Records.erase(std::remove_if(Records.begin(), Records.end(),
                                   [](const std::string& R) {
                                     // A record is a letter and a space followed by its text, so
                                     // substr(2) strips the prefix before the timing check.
                                     return R.size() > 2 && IsTimingLine(R.substr(2));
                                   }),
                    Records.end());
      return Records;
    };
    EXPECT_EQ(WithoutTiming(Lines(Loud.Out)), WithoutTiming(Lines(Quiet.Out)));
    // The printed text never reaches standard output, where it would break a record, but does
    // reach standard error.
    EXPECT_EQ(Loud.Out.find("API loaded"), std::string::npos);
    EXPECT_NE(Loud.Err.find("API loaded"), std::string::npos);
  }
}

// The loaders of an installation, by name, without loading the library.
TEST_F(CliDevice, LoadersListsTheInstallation) {
  // The added loader "A_FIRST" is listed first, before the two loaders of the simulated
  // installation.
  AddLoader(Sim, "A_FIRST", 0x90000000, 0x1000);
  TRunResult R = RunProgram(Cli.string(), {"loaders", "--programmer", Sim.Folder()});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Out, "A_FIRST\nMT29F2G_TESSERA\nMX25U12835F_TESSERA\n");
  // The list comes from the folder alone: no library call was traced.
  EXPECT_TRUE(Sim.TraceLines().empty());

  // A folder that does not exist gives the error block on standard output and exit status 1.
  R = RunProgram(Cli.string(), {"loaders", "--programmer", (Work / "nothing").string()});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_EQ(R.Out, "\nERROR\n\nCannot find the external loader folder of \"" +
                       (Work / "nothing").string() + "\"\n");
}

// Two probes, the second different in every detail the log shows: the list
// in the library's order, and --serial on every device command choosing the
// second (the tests run once per release, so with both record sizes).
class CliTwoProbes : public CliDevice {
protected:
  CliTwoProbes() {
    Sim.Set("Probes", "Count", "2");
    // The second probe differs from the first in serial number, firmware, voltage, frequency and
    // board, so every line of its opening proves which probe was used.
    Sim.Set("Probe1", {{"SerialNumber", "SECOND-PROBE-77"},
                       {"FirmwareVersion", "V2J45S7"},
                       {"TargetVoltage", "1.81"},
                       {"Frequency", "1800"},
                       {"Board", "Tessera Dev Kit"}});
  }

  // Built once, on first use; these are the lines the log shows when the second probe connects.
  static const std::vector<std::string>& SecondOpening() {
    static const std::vector<std::string> Lines = {"ST-LINK connect ...",
                                                   "",
                                                   "Serial Number    = SECOND-PROBE-77",
                                                   "Firmware Version = V2J45S7",
                                                   "Target Voltage   = 1.81",
                                                   "Frequency        = 1800 kHz"};
    return Lines;
  }
};

TEST_F(CliTwoProbes, ProbesListsEveryProbeWithoutConnecting) {
  TRunResult R = RunProgram(Cli.string(), {"probes", "--programmer", Sim.Folder()});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  // One line per probe: serial number, firmware and board, in the library's order; the trace shows
  // a single list call and no connection.
  EXPECT_EQ(R.Out, "0670FF3638425743  V3J7M2  Tessera\n"
                   "SECOND-PROBE-77  V2J45S7  Tessera Dev Kit\n");
  EXPECT_EQ(Trace({"getStLinkList", "connectStLink"}),
            std::vector<std::string>{"getStLinkList shared=0 -> 2"});

  // The window's form: the fields as records, no log lines.
  R = RunProgram(Cli.string(), {"--machine", "probes", "--programmer=" + Sim.Folder()});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  // "N 2" gives the count; each B record carries four fields, the voltage among them, joined by
  // the escape \x09 as text.
  EXPECT_EQ(Lines(R.Out),
            (std::vector<std::string>{"N 2", "B 0670FF3638425743\\x09V3J7M2\\x093.28\\x09Tessera",
                                      "B SECOND-PROBE-77\\x09V2J45S7\\x091.81\\x09Tessera Dev Kit",
                                      "S 0"}));
}

TEST_F(CliTwoProbes, SerialChoosesTheProbeOnEveryDeviceCommand) {
  const std::string Second = "SECOND-PROBE-77";
  auto R = Run({"upload", FromPath(Options.ImageFile), "--serial", Second});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  auto Got = Lines(R.Out);
  ASSERT_GE(Got.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(Got.begin() + 2, Got.begin() + 8), SecondOpening());

  // The connect call names the second serial number, and its frequency of 1800 matches that
  // probe's setting.
  const std::string Connect =
      "connectStLink serial=" + Second + " connectionMode=2 resetMode=1 frequency=1800 -> 0";
  const fs::path Downloaded = Work / "down.bin";
  const std::vector<std::vector<std::string>> Commands = {
      {"verify", FromPath(Options.ImageFile), "--serial", Second},
      {"download", Downloaded.string(), "--serial=" + Second},
      {"regions", "--serial", Second},
      {"reset", "--serial", Second},
  };
  for (const auto& Arguments : Commands) {
    Sim.ClearTrace();
    // regions and reset take no region.
    const bool Region = Arguments[0] != "regions" && Arguments[0] != "reset";
    R = Run(Arguments, Region);
    EXPECT_EQ(R.ExitCode, 0) << Arguments[0] << R.Out;
    EXPECT_EQ(Trace({"connectStLink"}), std::vector<std::string>{Connect}) << Arguments[0];
  }

  // The window's child passes it like its other options.
  Sim.ClearTrace();
  R = RunProgram(Cli.string(), {"--machine", "verify", "--programmer=" + Sim.Folder(),
                                "--region=0090100000 # 15 MB", "--loader=MX25U12835F_TESSERA",
                                "--serial=" + Second, "--", FromPath(Options.ImageFile)});
  EXPECT_EQ(R.ExitCode, 0) << R.Out;
  EXPECT_EQ(Trace({"connectStLink"}), std::vector<std::string>{Connect});

  // Without --serial, the first probe as before.
  Sim.ClearTrace();
  R = Run({"reset"}, false);
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  const auto Connects = Trace({"connectStLink"});
  ASSERT_EQ(Connects.size(), 1u);
  // The first probe's serial number appears only when no --serial is given.
  EXPECT_EQ(Connects[0].rfind("connectStLink serial=0670FF3638425743 ", 0), 0u) << Connects[0];
}

TEST_F(CliTwoProbes, AnUnknownSerialFailsBeforeConnecting) {
  for (const std::string Command : {"upload", "reset"}) {
    Sim.ClearTrace();
    // This serial number differs from the first probe's only in its last digit, so it is checked
    // exactly.
    std::vector<std::string> Arguments = {Command, "--serial", "0670FF3638425745"};
    if (Command == "upload")
      Arguments.insert(Arguments.begin() + 1, FromPath(Options.ImageFile));
    auto R = Run(Arguments, Command == "upload");
    EXPECT_EQ(R.ExitCode, 1) << Command;
    const auto Got = Lines(R.Out);
    ASSERT_GE(Got.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(Got.end() - 4, Got.end()),
        (std::vector<std::string>{"", "ERROR", "", "ST-LINK adapter 0670FF3638425745 not found"}))
        << Command;
    // The failure comes before any connection, so there is nothing to disconnect either.
    EXPECT_TRUE(Trace({"connectStLink"}).empty()) << Command;
    EXPECT_EQ(Trace({"disconnect"}).size(), 0u) << Command;
  }
}

TEST_F(CliDevice, ProbesWithNoProbeIsAnError) {
  Sim.Set("Probes", "Count", "0");
  TRunResult R = RunProgram(Cli.string(), {"probes", "--programmer", Sim.Folder()});
  EXPECT_EQ(R.ExitCode, 1);
  // With the one line that says what to check.
  EXPECT_EQ(R.Out, "\nERROR\n\nST-LINK adapter not found\n" + Hint + "\n");
  // Standard error gets exactly one line, the message without the hint.
  EXPECT_EQ(R.Err.rfind("tesspack-cli: ST-LINK adapter not found", 0), 0u) << R.Err;
  EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;

  // The window still learns that the list is empty.
  R = RunProgram(Cli.string(), {"--machine", "probes", "--programmer=" + Sim.Folder()});
  EXPECT_EQ(R.ExitCode, 1);
  // "N 0" comes first, so the window learns that the list is empty even though the command fails.
  EXPECT_EQ(Lines(R.Out),
            (std::vector<std::string>{"N 0", "L ", "L ERROR", "L ", "L ST-LINK adapter not found",
                                      "L " + Hint, "S 1"}));

  // A folder without the library is an error of its own, with no list.
  R = RunProgram(Cli.string(), {"--machine", "probes", "--programmer=" + (Work / "none").string()});
  EXPECT_EQ(R.ExitCode, 1);
  ASSERT_FALSE(Lines(R.Out).empty());
  // Without the library the output starts with a log record, not with a count.
  EXPECT_EQ(Lines(R.Out).front(), "L ");
}
