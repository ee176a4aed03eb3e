// "--json" on the device commands: progress, regions, probes and a run on
// several probes as objects a strict reader takes.
#include "CliDeviceTest.h"

#include <algorithm>
#include <set>

#include "common/Files.h"
#include "support/ChildProcess.h"
#include "support/JsonLines.h"

using tesspack::common::FromPath;

namespace fs = std::filesystem;

namespace {

class CliJsonDevice : public TCliDeviceTest {
protected:
  CliJsonDevice() {
    WriteFile(FromPath(Options.ImageFile),
              MakeImage({{"readme.txt", 100}, {"apps\\demo.bin", 700000}}));
  }

  std::vector<std::string> Arguments(std::vector<std::string> Given, bool WithRegion) const {
    Given.insert(Given.end(), {"--programmer", Sim.Folder()});
    if (WithRegion)
      Given.insert(Given.end(),
                   {"--region", "0090100000 # 15 MB", "--loader", "MX25U12835F_TESSERA"});
    return Given;
  }

  // Runs with "--json" after the rest; the objects, the exit status checked
  // against the last object's.
  std::vector<TJsonValue> RunJson(std::vector<std::string> Given, bool WithRegion, int Status) {
    std::vector<std::string> All = Arguments(std::move(Given), WithRegion);
    All.push_back("--json");
    const TRunResult R = RunProgram(Cli.string(), All);
    EXPECT_EQ(R.ExitCode, Status) << R.Out << R.Err;
    std::vector<TJsonValue> Objects;
    EXPECT_NO_THROW(Objects = ParseJsonLines(R.Out)) << R.Out;
    if (Objects.size() < 2) {
      ADD_FAILURE() << R.Out;
      return Objects;
    }
    EXPECT_EQ(Objects.front()["event"].String, "start");
    EXPECT_EQ(Objects.front()["command"].String, All.front());
    EXPECT_EQ(Objects.back()["event"].String, Status == 0 ? "done" : "error");
    EXPECT_EQ(Objects.back()["status"].Number, Status);
    return Objects;
  }

  static std::vector<TJsonValue> Only(const std::vector<TJsonValue>& Objects,
                                      const std::string& Event) {
    std::vector<TJsonValue> Result;
    for (const TJsonValue& Object : Objects)
      if (Object["event"].String == Event)
        Result.push_back(Object);
    return Result;
  }
};

} // namespace

// upload: the text log's lines as "line" objects, the transfer's progress
// climbing to its total, every probe-free line without "serial"; download's
// file table as "file" objects.
TEST_F(CliJsonDevice, UploadReportsLinesAndProgress) {
  const TRunResult Text =
      RunProgram(Cli.string(), Arguments({"upload", FromPath(Options.ImageFile)}, true));
  ASSERT_EQ(Text.ExitCode, 0) << Text.Err;
  const auto Objects = RunJson({"upload", FromPath(Options.ImageFile)}, true, 0);
  std::vector<std::string> Lines, TextLines;
  for (const TJsonValue& Line : Only(Objects, "line")) {
    EXPECT_FALSE(Line.Has("serial"));
    Lines.push_back(IsTimingLine(Line["text"].String) ? "<timing>" : Line["text"].String);
  }
  for (size_t Start = 0; Start < Text.Out.size();) {
    const size_t End = Text.Out.find('\n', Start);
    const std::string Line = Text.Out.substr(Start, End - Start);
    TextLines.push_back(IsTimingLine(Line) ? "<timing>" : Line);
    Start = End + 1;
  }
  EXPECT_EQ(Lines, TextLines);

  const auto Progress = Only(Objects, "progress");
  ASSERT_GE(Progress.size(), 2u);
  EXPECT_EQ(Progress.front()["done"].Number, 0);
  EXPECT_GT(Progress.back()["total"].Number, 0);
  EXPECT_EQ(Progress.back()["done"].Number, Progress.back()["total"].Number);

  // download: the image's files as data too, in directory order.
  const auto Files = Only(RunJson({"download", (Work / "down.bin").string()}, true, 0), "file");
  ASSERT_EQ(Files.size(), 2u);
  EXPECT_EQ(Files[0]["name"].String, "readme.txt");
  EXPECT_EQ(Files[0]["size"].Number, 100);
  EXPECT_EQ(Files[1]["name"].String, "apps\\demo.bin");
  EXPECT_EQ(Files[1]["size"].Number, 700000);
}

// regions: one object per region with the loader that reaches it; a
// failure after the list still shows it, then ends with the error.
TEST_F(CliJsonDevice, RegionsAreObjects) {
  for (const bool Fail : {false, true}) {
    if (Fail)
      Sim.Set("Faults", "Fail1", "reset:1:-1");
    const auto Objects = RunJson({"regions"}, false, Fail ? 1 : 0);
    const auto Regions = Only(Objects, "region");
    ASSERT_EQ(Regions.size(), 2u) << Fail;
    EXPECT_EQ(Regions[0]["name"].String, "0090100000 # 15 MB");
    EXPECT_EQ(Regions[0]["loader"].String, "MX25U12835F_TESSERA");
    EXPECT_EQ(Regions[1]["name"].String, "0100000000 # 64 MB");
    EXPECT_EQ(Regions[1]["loader"].String, "MT29F2G_TESSERA");
    if (Fail) {
      EXPECT_EQ(Objects.back()["message"].String.rfind("Resetting the device failed", 0), 0u);
    }
  }
}

// probes: each probe's fields; no probe at all is an error after none.
TEST_F(CliJsonDevice, ProbesAreObjects) {
  Sim.Set("Probes", "Count", "2");
  auto Probes = Only(RunJson({"probes"}, false, 0), "probe");
  ASSERT_EQ(Probes.size(), 2u);
  EXPECT_EQ(Probes[0]["serial"].String, Sim.ProbeSerial(0));
  EXPECT_EQ(Probes[1]["serial"].String, Sim.ProbeSerial(1));
  for (const TJsonValue& Probe : Probes)
    EXPECT_EQ(Probe.Keys(),
              (std::vector<std::string>{"event", "serial", "firmware", "voltage", "board"}));
  Sim.Set("Probes", "Count", "0");
  const auto None = RunJson({"probes"}, false, 1);
  EXPECT_TRUE(Only(None, "probe").empty());
  EXPECT_EQ(None.back()["message"].String.rfind("ST-LINK adapter not found", 0), 0u);
}

// Several probes: each child's lines carry its serial number, and one
// "probe-result" per probe takes the table's place.
TEST_F(CliJsonDevice, ManyProbesTagTheirLinesAndResults) {
  Sim.Set("Probes", "Count", "2");
  Sim.Set("Probe1", "Fail1", "connectStLink:1:-1");
  const auto Objects = RunJson({"upload", FromPath(Options.ImageFile), "--all-probes"}, true, 1);
  const std::set<std::string> Serials = {Sim.ProbeSerial(0), Sim.ProbeSerial(1)};
  std::set<std::string> Tagged;
  for (const TJsonValue& Line : Only(Objects, "line"))
    if (Line.Has("serial")) {
      EXPECT_EQ(Serials.count(Line["serial"].String), 1u) << Line["serial"].String;
      EXPECT_EQ(Line["text"].String.find("[" + Line["serial"].String + "]"), std::string::npos);
      Tagged.insert(Line["serial"].String);
    }
  EXPECT_EQ(Tagged, Serials);
  const auto Results = Only(Objects, "probe-result");
  ASSERT_EQ(Results.size(), 2u);
  for (const TJsonValue& Result : Results) {
    const bool Failing = Result["serial"].String == Sim.ProbeSerial(1);
    EXPECT_EQ(Result["status"].Number, Failing ? 1 : 0) << Result["serial"].String;
    EXPECT_GE(Result["milliseconds"].Number, 0);
  }
  EXPECT_NE(Objects.back()["message"].String.find(Sim.ProbeSerial(1)), std::string::npos);
}
