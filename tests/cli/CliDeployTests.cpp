// deploy: a folder built into a private image and uploaded with only the
// changed chunks, in one log, against the simulated device.
#include "CliDeviceTest.h"

#include <algorithm>

#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

class CliDeploy : public TCliDeviceTest {
protected:
  CliDeploy() {
    fs::create_directories(Input / "apps");
    // Two chunks of 512 KiB: big.bin reaches into the second one.
    WriteFile(Input / "readme.txt", PatternBytes(100, 1));
    WriteFile(Input / "apps" / "big.bin", PatternBytes(600000, 2));
  }

  TRunResult Deploy(std::vector<std::string> Extra = {}) {
    std::vector<std::string> Arguments = {"deploy", Input.string()};
    Append(Arguments, DeviceArguments());
    Append(Arguments, Extra);
    return RunProgram(Cli.string(), Arguments);
  }

  // The image "build" makes of the input folder, with BuildOptions.
  std::vector<uint8_t> Built(const std::vector<std::string>& BuildOptions = {}) {
    const fs::path Image = fs::path(Elsewhere.Path()) / "image.bin";
    std::vector<std::string> Arguments = {"build", Input.string(), Image.string()};
    Append(Arguments, BuildOptions);
    const TRunResult R = RunProgram(Cli.string(), Arguments);
    EXPECT_EQ(R.ExitCode, 0) << R.Out;
    return ReadFile(Image);
  }

  static std::vector<std::string> TransferLines(const std::string& Out) {
    std::vector<std::string> Result;
    for (const std::string& Line : Lines(Out))
      for (const char* Word : {"WRITE ", "SAME ", "READ "})
        if (Line.rfind(Word, 0) == 0)
          Result.push_back(Line);
    return Result;
  }

  static size_t Count(const std::vector<std::string>& Lines, const std::string& Line) {
    return static_cast<size_t>(std::count(Lines.begin(), Lines.end(), Line));
  }

  // Nothing of a deploy stays behind: neither in the temporary folder nor
  // beside the input folder or in it.
  void ExpectNothingLeft() {
    // (Elsewhere lies there too, made while it was the test's TMPDIR.)
    EXPECT_EQ(FilesIn(TempFolder),
              std::vector<std::string>{fs::path(Elsewhere.Path()).filename().string()});
    EXPECT_EQ(FilesIn(Work), (std::vector<std::string>{"bin", "in", "tmp"}));
    EXPECT_EQ(FilesIn(Input), (std::vector<std::string>{"apps", "readme.txt"}));
  }

  fs::path Input = Work / "in";
  TTempFolder Elsewhere; // the images of "build", away from the deploy's folders
};

} // namespace

// The device ends up holding exactly what "build" makes of the folder; one
// log holds Build's lines, then Upload's, with one DONE; a second deploy of
// the same folder writes nothing, a changed file writes only its chunk.
TEST_F(CliDeploy, UploadsTheBuiltImageAndThenOnlyWhatChanged) {
  TRunResult R = Deploy();
  ASSERT_EQ(R.ExitCode, 0) << R.Out << R.Err;
  std::vector<std::string> Log = Lines(R.Out);
  ASSERT_GE(Log.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(Log.begin(), Log.begin() + 4),
            (std::vector<std::string>{"DEPLOY ...", "", "BUILD ...", ""}));
  const auto Upload = std::find(Log.begin(), Log.end(), "UPLOAD ...");
  ASSERT_NE(Upload, Log.end());
  // Build's lines, then Upload's.
  EXPECT_NE(
      std::find_if(Log.begin(), Upload,
                   [](const std::string& Line) { return Line.rfind("apps\\big.bin ", 0) == 0; }),
      Upload)
      << R.Out;
  EXPECT_NE(std::find(Upload, Log.end(), "ST-LINK connect ..."), Log.end());
  EXPECT_EQ(Log.back(), "DONE");
  EXPECT_EQ(Count(Log, "DONE"), 1u);
  EXPECT_EQ(Count(Log, "ERROR"), 0u);
  EXPECT_EQ(TransferLines(R.Out), (std::vector<std::string>{"WRITE 0090100000 - 009017FFFF ...",
                                                            "WRITE 0090180000 - 0090192DFF ..."}));

  const std::vector<uint8_t> Image = Built();
  EXPECT_EQ(Sim.ReadDevice(NorRegion, static_cast<uint32_t>(Image.size())), Image);
  ExpectNothingLeft();

  R = Deploy();
  EXPECT_EQ(R.ExitCode, 0) << R.Out;
  EXPECT_EQ(TransferLines(R.Out), (std::vector<std::string>{"SAME 0090100000 - 009017FFFF ...",
                                                            "SAME 0090180000 - 0090192DFF ..."}));

  // The last bytes of big.bin lie in the second chunk; --verify reads back
  // what was written.
  std::vector<uint8_t> Big = ReadFile(Input / "apps" / "big.bin");
  Big.back() ^= 0x5A;
  WriteFile(Input / "apps" / "big.bin", Big);
  R = Deploy({"--verify"});
  EXPECT_EQ(R.ExitCode, 0) << R.Out;
  EXPECT_EQ(TransferLines(R.Out), (std::vector<std::string>{"SAME 0090100000 - 009017FFFF ...",
                                                            "WRITE 0090180000 - 0090192DFF ...",
                                                            "READ 0090180000 - 0090192DFF ..."}));
  const std::vector<uint8_t> Changed = Built();
  EXPECT_EQ(Sim.ReadDevice(NorRegion, static_cast<uint32_t>(Changed.size())), Changed);
  ExpectNothingLeft();
}

// The build options reach the build: with each, the device holds the
// image "build" makes with it, which differs from the default one.
TEST_F(CliDeploy, TakesTheBuildOptions) {
  fs::copy_file(fs::path(ELF_DATA_DIR) / "hello.elf", Input / "apps" / "hello.elf");
  const std::vector<uint8_t> Default = Built();
  for (const char* Option : {"--no-convert-elf", "--no-compress-tqx"}) {
    const TRunResult R = Deploy({Option});
    ASSERT_EQ(R.ExitCode, 0) << R.Out;
    const std::vector<uint8_t> Expected = Built({Option});
    EXPECT_NE(Expected, Default) << Option;
    EXPECT_EQ(Sim.ReadDevice(NorRegion, static_cast<uint32_t>(Expected.size())), Expected)
        << Option;
  }
}

// A failure in either part ends the one log with one ERROR block and
// leaves no image behind.
TEST_F(CliDeploy, AFailureLeavesNoImageBehind) {
  struct TCase {
    const char* What;
    std::vector<std::string> Arguments; // after the command
    const char* Fault;                  // of the simulated device; "" none
    bool Built;                         // the failure comes after the build
    std::string Message;                // the start of the message; "" any
  };
  const std::string Missing = (Work / "missing").string();
  const TCase Cases[] = {
      {"the input folder is missing", {Missing}, "", false, "Cannot read folder"},
      {"the device refuses the first write", {Input.string()}, "downloadFile:1:-1", true, ""},
      // Named by the folder, not by the private image that is gone.
      {"the image does not fit the region",
       {Input.string(), "--region=0090100000 # 8 KB"},
       "",
       true,
       "The image built from \"" + Input.string() + "\" (588 KB) does not fit the region"},
  };
  for (const TCase& C : Cases) {
    Sim.Set("Faults", "Fail1", C.Fault);
    std::vector<std::string> Arguments = {"deploy"};
    Append(Arguments, C.Arguments);
    Append(Arguments, {"--programmer", Sim.Folder(), "--loader", "MX25U12835F_TESSERA"});
    if (C.Arguments.size() == 1)
      Append(Arguments, {"--region", "0090100000 # 15 MB"});
    const TRunResult R = RunProgram(Cli.string(), Arguments);
    EXPECT_EQ(R.ExitCode, 1) << C.What;
    const std::vector<std::string> Log = Lines(R.Out);
    EXPECT_EQ(Count(Log, "ERROR"), 1u) << C.What << "\n" << R.Out;
    EXPECT_EQ(Count(Log, "DONE"), 0u) << C.What;
    EXPECT_EQ(Count(Log, "UPLOAD ..."), C.Built ? 1u : 0u) << C.What << "\n" << R.Out;
    ASSERT_FALSE(Log.empty());
    EXPECT_EQ(Log.back().rfind(C.Message, 0), 0u) << C.What << "\n" << R.Out;
    ExpectNothingLeft();
  }
}

// Mistakes in the device options cost no build: they fail before Build's
// first line, and the device is never touched.
TEST_F(CliDeploy, DeviceMistakesFailBeforeTheBuild) {
  struct TCase {
    std::string Region;
    std::string Loader;
    int ExitCode;
    std::string Message; // the start of the error message (or of the usage error)
  };
  const TCase Cases[] = {
      {"0090100000 15 MB", "MX25U12835F_TESSERA", 2,
       "tesspack-cli: --region: Region \"0090100000 15 MB\": expected ADDRESS # SIZE"},
      {"0090100200 # 1 MB", "MX25U12835F_TESSERA", 1,
       "The file system region 0090100200 does not start on a 4 KB boundary"},
      {"0090100000 # 15 MB", "MX25", 1, "No external loader \"MX25\""},
  };
  for (const TCase& C : Cases) {
    Sim.ClearTrace();
    std::vector<std::string> Arguments = {"deploy",   Input.string(), "--programmer", Sim.Folder(),
                                          "--region", C.Region,       "--loader",     C.Loader};
    const TRunResult R = RunProgram(Cli.string(), Arguments);
    EXPECT_EQ(R.ExitCode, C.ExitCode) << C.Region;
    const std::vector<std::string> Log = Lines(R.Out);
    EXPECT_EQ(Count(Log, "BUILD ..."), 0u) << R.Out;
    const std::string& Where = C.ExitCode == 2 ? R.Err : R.Out;
    EXPECT_NE(Where.find(C.Message), std::string::npos) << Where;
    EXPECT_TRUE(Sim.TraceLines().empty());
    ExpectNothingLeft();
  }
  // The window's child reads the region as the command line does: a wrong
  // one is a wrong command line there too, before the build.
  const TRunResult R =
      RunProgram(Cli.string(), {"--machine", "deploy", "--programmer=" + Sim.Folder(),
                                "--region=0090100000 15 MB", "--", Input.string()});
  EXPECT_EQ(R.ExitCode, 2);
  EXPECT_EQ(Count(Lines(R.Out), "L BUILD ..."), 0u) << R.Out;
  EXPECT_TRUE(Sim.TraceLines().empty());
  ExpectNothingLeft();
}

// Stopped while it uploads (the window's abort line, Ctrl-C, termination),
// deploy removes its image like any failure.
TEST_F(CliDeploy, AnAbortLeavesNoImageBehind) {
  Sim.Set("Simulator", "Profile", "realistic");
  WriteFile(Input / "apps" / "big.bin", PatternBytes(0x180000, 3));
  enum class TStop { AbortLine, Interrupt, Terminate };
  for (const TStop Stop : {TStop::AbortLine, TStop::Interrupt, TStop::Terminate}) {
#ifdef _WIN32
    if (Stop != TStop::AbortLine)
      continue; // Ctrl-C and SIGTERM reach a child only on POSIX
#endif
    TRunOptions Pipes;
    Pipes.InputPipe = Stop == TStop::AbortLine;
    std::vector<std::string> Arguments = {"deploy", Input.string()};
    if (Stop == TStop::AbortLine)
      Arguments.insert(Arguments.begin(), "--machine");
    Append(Arguments, DeviceArguments());
    TRunningProgram Child(Cli.string(), Arguments, Pipes);
    const std::string Write = Stop == TStop::AbortLine ? "L WRITE" : "WRITE";
    for (std::string Line; Child.ReadLine(Line);)
      if (Line.rfind(Write, 0) == 0)
        break;
    if (Stop == TStop::AbortLine)
      Child.WriteInput("abort\n");
    else if (Stop == TStop::Interrupt)
      Child.Interrupt();
    else
      Child.Terminate();
    const int Expected[] = {1, 130, 143};
    EXPECT_EQ(Child.Wait(), Expected[static_cast<int>(Stop)]);
    const std::vector<std::string> Log = Lines(Child.Out);
    const std::string Prefix = Stop == TStop::AbortLine ? "L " : "";
    EXPECT_EQ(Count(Log, Prefix + "=> ABORT"), 1u) << Child.Out;
    EXPECT_EQ(Count(Log, Prefix + "ERROR"), 1u) << Child.Out;
    EXPECT_EQ(Trace({"disconnect"}).size(), 1u);
    ExpectNothingLeft();
    Sim.ClearTrace();
  }
}

// On several probes the image is built once and each probe's child
// uploads it; every device then holds it.
TEST_F(CliDeploy, BuildsOnceForEveryProbe) {
  Sim.Set("Probes", "Count", "2");
  const TRunResult R = Deploy({"--all-probes"});
  ASSERT_EQ(R.ExitCode, 0) << R.Out << R.Err;
  const std::vector<std::string> Log = Lines(R.Out);
  EXPECT_EQ(Count(Log, "BUILD ..."), 1u);
  for (int Probe = 0; Probe < 2; ++Probe)
    EXPECT_EQ(Count(Log, "[" + Sim.ProbeSerial(Probe) + "] UPLOAD ..."), 1u) << R.Out;
  EXPECT_EQ(Log.back(), "DONE");
  const std::vector<uint8_t> Image = Built();
  for (int Probe = 0; Probe < 2; ++Probe)
    EXPECT_EQ(Sim.ReadDevice(NorRegion, static_cast<uint32_t>(Image.size()), Probe), Image)
        << Probe;
  ExpectNothingLeft();
}

// The probes are chosen before the build: none connected, or a serial
// number that is not, costs no build.
TEST_F(CliDeploy, AMissingProbeFailsBeforeTheBuild) {
  struct TCase {
    const char* Probes;
    std::vector<std::string> Extra;
    const char* Message;
  };
  const TCase Cases[] = {
      {"0", {"--all-probes"}, "ST-LINK adapter not found"},
      {"2",
       {"--all-probes", "--serial", "NO-SUCH-PROBE"},
       "No probe with the serial number NO-SUCH-PROBE is connected"},
  };
  for (const TCase& C : Cases) {
    Sim.Set("Probes", "Count", C.Probes);
    const TRunResult R = Deploy(C.Extra);
    EXPECT_EQ(R.ExitCode, 1) << C.Probes;
    const std::vector<std::string> Log = Lines(R.Out);
    EXPECT_EQ(Count(Log, "BUILD ..."), 0u) << R.Out;
    EXPECT_EQ(Count(Log, "ERROR"), 1u) << R.Out;
    EXPECT_EQ(Count(Log, C.Message), 1u) << R.Out;
    ExpectNothingLeft();
  }
}
