// upload, verify and reset on several probes at once: one child
// tesspack-cli per probe against three simulated devices.
#include "CliDeviceTest.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "common/Files.h"
#include "programmer/StatusText.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;

using tesspack::common::FromPath;
using tesspack::programmer::ProbeNotFoundMessage;

namespace {

class CliManyProbes : public TCliDeviceTest {
protected:
  CliManyProbes() {
    Image = WriteTransferImage();
    Sim.Set("Probes", "Count", "3");
    for (int I = 0; I < 3; ++I)
      Serials.push_back(Sim.ProbeSerial(I));
  }

  std::vector<std::string> Arguments(const std::string& Command,
                                     std::vector<std::string> Extra) const {
    std::vector<std::string> Result = {Command};
    if (Command != "reset")
      Result.push_back(FromPath(Options.ImageFile));
    Append(Result, DeviceArguments(Command != "reset" ? FileSystemRegion : ""));
    Result.insert(Result.end(), Extra.begin(), Extra.end());
    return Result;
  }

  TRunResult Run(const std::string& Command, std::vector<std::string> Extra) {
    return RunProgram(Cli.string(), Arguments(Command, std::move(Extra)));
  }

  // Each probe's log lines, the "[SERIAL] " prefix taken off, timing lines
  // as "<timing>"; lines that carry no known prefix go under "".
  std::map<std::string, std::vector<std::string>> PerProbe(const std::string& Out) const {
    std::map<std::string, std::vector<std::string>> Result;
    for (const std::string& Line : Lines(Out)) {
      std::string Owner;
      std::string Text = Line;
      for (const std::string& S : Serials) {
        const std::string Prefix = "[" + S + "]";
        if (Line.rfind(Prefix, 0) == 0) {
          Owner = S;
          Text = Line.size() > Prefix.size() ? Line.substr(Prefix.size() + 1) : "";
          break;
        }
      }
      Result[Owner].push_back(IsTimingLine(Text) ? "<timing>" : Text);
    }
    return Result;
  }

  // The log one upload writes on its own, with probe Index's serial number.
  std::vector<std::string> UploadLog(int Index) const {
    std::vector<std::string> Result = {"UPLOAD ...", ""};
    std::vector<std::string> Opening = OpeningLines();
    Opening[2] = "Serial Number    = " + Serials[static_cast<size_t>(Index)];
    Append(Result, Opening);
    Append(Result, {"", "70 KB", "", "WRITE 0090100000 - 00901117FF ...", "", "<timing>"});
    Append(Result, ClosingLines(true));
    Append(Result, {"", "DONE"});
    return Result;
  }

  // The table's line of a probe: its serial number, the result and a time.
  static testing::AssertionResult HasRow(const std::vector<std::string>& Lines,
                                         const std::string& Serial, const std::string& Result) {
    for (const std::string& Line : Lines) {
      std::istringstream Fields(Line);
      std::string S, R, Seconds, Unit;
      if (Fields >> S >> R >> Seconds >> Unit && S == Serial && Unit == "s") {
        if (R == Result && Seconds.find('.') != std::string::npos)
          return testing::AssertionSuccess();
        return testing::AssertionFailure() << Serial << " shows " << R << " " << Seconds;
      }
    }
    return testing::AssertionFailure() << "no row for " << Serial;
  }

  std::vector<uint8_t> Stored(int Probe) {
    return Sim.ReadDevice(NorRegion, static_cast<uint32_t>(Image.size()), Probe);
  }

  std::vector<uint8_t> Image;
  std::vector<std::string> Serials;
};

} // namespace

// Every probe: each device receives the image in a child of its own; each
// probe's lines, read apart by their prefix, are exactly the log a single
// upload writes, so no line was mixed with another; the table and DONE
// close the run.
TEST_F(CliManyProbes, UploadToEveryProbeWritesEachDevice) {
  TRunResult R = Run("upload", {"--all-probes"});
  ASSERT_EQ(R.ExitCode, 0) << R.Out << R.Err;
  const auto Logs = PerProbe(R.Out);
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(Logs.at(Serials[static_cast<size_t>(I)]), UploadLog(I)) << I;
    EXPECT_EQ(Stored(I), Image) << I;
  }
  const std::vector<std::string>& Own = Logs.at("");
  ASSERT_GE(Own.size(), 7u);
  EXPECT_EQ(Own[0], "3 probes: " + Serials[0] + ", " + Serials[1] + ", " + Serials[2]);
  EXPECT_EQ(Own[3].substr(0, 6), "SERIAL");
  for (const std::string& S : Serials)
    EXPECT_TRUE(HasRow(Own, S, "DONE"));
  EXPECT_EQ(std::vector<std::string>(Own.end() - 2, Own.end()),
            (std::vector<std::string>{"", "DONE"}));
  // Three processes on one simulated installation: each connected to its own probe once.
  std::vector<std::string> Connects = Trace({"connectStLink"});
  std::sort(Connects.begin(), Connects.end());
  ASSERT_EQ(Connects.size(), 3u);
  for (size_t I = 0; I < 3; ++I)
    EXPECT_NE(Connects[I].find("serial=" + Serials[I] + " "), std::string::npos) << Connects[I];

  R = Run("verify", {"--all-probes"});
  EXPECT_EQ(R.ExitCode, 0) << R.Out << R.Err;
}

// One device that cannot be connected fails the run (exit status 1) and is
// named in the table and the closing error; the others are written all the
// same.
TEST_F(CliManyProbes, OneFailingDeviceFailsTheRunAndIsNamed) {
  Sim.Set("Probe1", "Fail1", "connectStLink:1:-1");
  TRunResult R = Run("upload", {"--all-probes"});
  EXPECT_EQ(R.ExitCode, 1) << R.Out;
  const auto Logs = PerProbe(R.Out);
  const std::vector<std::string>& Own = Logs.at("");
  EXPECT_TRUE(HasRow(Own, Serials[0], "DONE"));
  EXPECT_TRUE(HasRow(Own, Serials[1], "ERROR"));
  EXPECT_TRUE(HasRow(Own, Serials[2], "DONE"));
  const std::string Message = "1 of 3 devices failed: " + Serials[1];
  EXPECT_EQ(Own.back(), Message);
  EXPECT_EQ(R.Err, "tesspack-cli: " + Message + "\n");
  const std::vector<std::string>& Failed = Logs.at(Serials[1]);
  ASSERT_FALSE(Failed.empty());
  EXPECT_EQ(Failed.back().rfind("Connecting to the device failed", 0), 0u) << Failed.back();
  EXPECT_EQ(Stored(0), Image);
  EXPECT_EQ(Stored(1), std::vector<uint8_t>(Image.size(), 0xFF));
  EXPECT_EQ(Stored(2), Image);
}

// "--serial" more than once chooses those probes, alone or among every
// probe; a serial given twice counts once.
TEST_F(CliManyProbes, RepeatedSerialChoosesASubset) {
  const struct {
    std::vector<std::string> Extra;
    std::vector<int> Written;
  } Cases[] = {
      {{"--serial", Serials[0], "--serial=" + Serials[2], "--serial", Serials[0]}, {0, 2}},
      {{"--all-probes", "--serial", Serials[1]}, {1}},
  };
  for (const auto& C : Cases) {
    Sim.ClearTrace();
    TRunResult R = Run("upload", C.Extra);
    EXPECT_EQ(R.ExitCode, 0) << R.Out << R.Err;
    const auto Logs = PerProbe(R.Out);
    for (int I = 0; I < 3; ++I) {
      const std::string& S = Serials[static_cast<size_t>(I)];
      const bool Chosen = std::count(C.Written.begin(), C.Written.end(), I) != 0;
      EXPECT_EQ(Logs.count(S) != 0, Chosen) << S;
      if (Chosen) {
        EXPECT_TRUE(HasRow(Logs.at(""), S, "DONE"));
      }
    }
    EXPECT_EQ(Trace({"connectStLink"}).size(), C.Written.size());
  }
  EXPECT_EQ(Stored(1), Image);
  EXPECT_EQ(Stored(0), Image);
  EXPECT_EQ(Stored(2), Image);

  TRunResult R = Run("reset", {"--serial", Serials[2], "--serial", Serials[1]});
  EXPECT_EQ(R.ExitCode, 0) << R.Out << R.Err;
  EXPECT_EQ(PerProbe(R.Out).size(), 3u); // its own lines and two probes'
}

// What cannot run on several probes is a usage error before any device is
// touched; no probe at all, or a serial not connected, is a clear error.
TEST_F(CliManyProbes, WrongChoicesAreRefused) {
  const std::vector<std::vector<std::string>> Usage = {
      Arguments("download", {"--all-probes"}),
      Arguments("download", {"--serial", Serials[0], "--serial", Serials[1]}),
      {"regions", "--programmer", Sim.Folder(), "--all-probes"},
      {"--machine", "reset", "--programmer", Sim.Folder(), "--all-probes"},
  };
  for (const auto& A : Usage) {
    TRunResult R = RunProgram(Cli.string(), A);
    EXPECT_EQ(R.ExitCode, 2) << A[0] << R.Err;
    EXPECT_EQ(R.Out, "") << A[0];
    EXPECT_NE(R.Err.find("--"), std::string::npos) << R.Err;
  }
  EXPECT_TRUE(Sim.TraceLines().empty());

  TRunResult R = Run("upload", {"--all-probes", "--serial", "NOSUCHPROBE"});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_NE(R.Out.find("No probe with the serial number NOSUCHPROBE is connected"),
            std::string::npos)
      << R.Out;

  Sim.Set("Probes", "Count", "0");
  R = Run("reset", {"--all-probes"});
  EXPECT_EQ(R.ExitCode, 1);
  const auto Got = Lines(R.Out);
  ASSERT_GE(Got.size(), 3u);
  EXPECT_EQ(Got[1], "ERROR");
  EXPECT_EQ(Got[3], ProbeNotFoundMessage().substr(0, Got[3].size())) << R.Out;
  EXPECT_TRUE(Trace({"connectStLink"}).empty());
}

// Ctrl-C reaches this program only (the test signals it alone): it asks
// every child to abort, each stops at its next safe point and still resets
// and disconnects its device; the table shows them stopped.
TEST_F(CliManyProbes, CtrlCAbortsEveryChild) {
#ifdef _WIN32
  GTEST_SKIP() << "Ctrl-C reaches a child only on POSIX (on Windows it needs a shared console, "
                  "which tests lack)";
#endif
  Sim.Set("Simulator", "Profile", "realistic");
  Sim.Set("Simulator", "WriteBytesPerSecond", "20000");
  TRunOptions Input;
  Input.InputPipe = true;
  TRunningProgram Child(Cli.string(), Arguments("upload", {"--all-probes"}), Input);
  int Writing = 0;
  for (std::string Line; Writing < 3 && Child.ReadLine(Line);)
    if (Line.find("] WRITE ") != std::string::npos)
      ++Writing;
  ASSERT_EQ(Writing, 3);
  Child.Interrupt();
  EXPECT_EQ(Child.Wait(), 130);
  const auto Logs = PerProbe(Child.Out);
  for (const std::string& S : Serials) {
    EXPECT_TRUE(HasRow(Logs.at(""), S, "STOPPED"));
    EXPECT_EQ(Logs.at(S).back(), "ABORT") << S;
  }
  EXPECT_EQ(Trace({"disconnect"}).size(), 3u);
}
