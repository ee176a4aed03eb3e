// The host of "--json" on its own: what an operation reports arrives as
// JSON lines that a strict reader takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/JsonHost.h"
#include "common/Error.h"
#include "product/OperationFrame.h"
#include "support/JsonLines.h"

using namespace tesspack::cli;
using tesspack::product::RunOperationFrame;
using tesspack::product::TProbeRecord;

namespace {

class JsonHost : public ::testing::Test {
protected:
  JsonHost() : Out(std::tmpfile()), Host(Out) {
    if (!Out)
      throw std::runtime_error("no temporary file");
  }
  ~JsonHost() override { std::fclose(Out); }

  std::vector<TJsonValue> Objects() {
    std::fflush(Out);
    std::rewind(Out);
    std::string Text;
    char Buffer[512];
    while (size_t Count = std::fread(Buffer, 1, sizeof(Buffer), Out))
      Text.append(Buffer, Count);
    return ParseJsonLines(Text);
  }

  std::FILE* Out;
  TJsonHost Host;
};

} // namespace

// The first object names the version; the log's lines come as "line"
// objects, exactly the lines the text log has; "done" closes a success.
TEST_F(JsonHost, AnOperationFromStartToDone) {
  Host.Start("build");
  const bool Done = RunOperationFrame(
      Host, "BUILD ...", false, [&] { Host.Log("apps\\demo.bin   \"68.36 KB\"\r\nline\ttwo"); });
  EXPECT_TRUE(Done);
  Host.Finish(0);
  const auto Got = Objects();
  ASSERT_FALSE(Got.empty());
  EXPECT_EQ(Got.front().Keys(),
            (std::vector<std::string>{"event", "version", "program", "command"}));
  EXPECT_EQ(Got.front()["event"].String, "start");
  EXPECT_EQ(Got.front()["version"].Number, JsonVersion);
  EXPECT_EQ(Got.front()["command"].String, "build");
  EXPECT_EQ(LineTexts(Got),
            (std::vector<std::string>{"BUILD ...", "", "apps\\demo.bin   \"68.36 KB\"", "line\ttwo",
                                      "", "DONE"}));
  EXPECT_EQ(Got.back()["event"].String, "done");
  EXPECT_EQ(Got.back()["status"].Number, 0);
}

// A failure: the error block's lines as usual, then "error" with the
// message as it was raised, line breaks and all.
TEST_F(JsonHost, AFailureEndsWithItsMessage) {
  Host.Start("extract");
  const bool Done = RunOperationFrame(Host, "EXTRACT ...", false, [] {
    throw tesspack::common::EError("cannot read \"C:\\x.bin\"\r\n\r\nsecond\rline");
  });
  EXPECT_FALSE(Done);
  Host.Finish(1);
  const auto Got = Objects();
  EXPECT_EQ(JsonEvents(Got),
            (std::vector<std::string>{"start", "line", "line", "line", "line", "line", "line",
                                      "line", "line", "line", "error"}));
  EXPECT_EQ(LineTexts(Got),
            (std::vector<std::string>{"EXTRACT ...", "", "", "ERROR", "",
                                      "cannot read \"C:\\x.bin\"", "", "second", "line"}));
  // Line breaks as LF, whichever the message was raised with.
  EXPECT_EQ(Got.back()["message"].String, "cannot read \"C:\\x.bin\"\n\nsecond\nline");
  EXPECT_EQ(Got.back()["status"].Number, 1);
}

// A status without an error block (a wrong command line) carries the
// message it is given; without any, the status itself is named.
TEST_F(JsonHost, ErrorsWithoutAnErrorBlock) {
  Host.Finish(2, "unknown option \"--x\"");
  Host.Finish(143);
  const auto Got = Objects();
  ASSERT_EQ(Got.size(), 2u);
  EXPECT_EQ(Got[0]["message"].String, "unknown option \"--x\"");
  EXPECT_EQ(Got[0]["status"].Number, 2);
  EXPECT_EQ(Got[1]["message"].String, "exit status 143");
}

// Progress: the first and the last step always, those between thinned out
// as the text host's bar is; every object counts up to the total.
TEST_F(JsonHost, ProgressIsThinnedButKeepsItsEnds) {
  const int64_t Total = 200000;
  for (int Round = 0; Round < 2; ++Round) {
    Host.SetProgressMax(Total);
    for (int64_t I = 1; I <= Total; ++I) {
      Host.SetProgressPosition(I);
      Host.SetProgressPosition(I); // the same step twice is sent once at most
    }
  }
  const auto Got = Objects();
  std::vector<std::vector<TJsonValue>> Rounds(1);
  for (const TJsonValue& Object : Got) {
    ASSERT_EQ(Object["event"].String, "progress");
    EXPECT_EQ(Object["total"].Number, Total);
    if (Object["done"].Number == 0 && !Rounds.back().empty())
      Rounds.emplace_back();
    Rounds.back().push_back(Object);
  }
  ASSERT_EQ(Rounds.size(), 2u);
  for (const auto& Sent : Rounds) {
    ASSERT_GE(Sent.size(), 2u);
    EXPECT_LT(Sent.size(), 1000u); // a step each would be 200001
    EXPECT_EQ(Sent.front()["done"].Number, 0);
    EXPECT_EQ(Sent.back()["done"].Number, Total);
    for (size_t I = 1; I < Sent.size(); ++I)
      EXPECT_GT(Sent[I]["done"].Number, Sent[I - 1]["done"].Number);
  }
}

// Regions and probes as objects with their fields; a loader only where one
// reaches the region; nothing for a failed read that got no list.
TEST_F(JsonHost, RegionsAndProbesAreObjects) {
  Host.ShowRegions({"0090000000 # 15 MB", "08100000 # 256 KB"}, {"MX25", ""}, true, false);
  Host.ShowRegions({}, {}, false, true);
  Host.ShowProbes({{"SN1", "V3J7", "3.3", "Board \"A\""}, {"SN2", "V2J4", "", "B"}});
  const auto Got = Objects();
  ASSERT_EQ(Got.size(), 4u);
  EXPECT_EQ(Got[0].Keys(), (std::vector<std::string>{"event", "name", "loader"}));
  EXPECT_EQ(Got[0]["name"].String, "0090000000 # 15 MB");
  EXPECT_EQ(Got[0]["loader"].String, "MX25");
  EXPECT_EQ(Got[1].Keys(), (std::vector<std::string>{"event", "name"}));
  EXPECT_EQ(Got[1]["event"].String, "region");
  EXPECT_EQ(Got[2].Keys(),
            (std::vector<std::string>{"event", "serial", "firmware", "voltage", "board"}));
  EXPECT_EQ(Got[2]["event"].String, "probe");
  EXPECT_EQ(Got[2]["board"].String, "Board \"A\"");
  EXPECT_EQ(Got[3]["serial"].String, "SN2");
  EXPECT_EQ(Got[3]["voltage"].String, "");
}

// A file of list: a plain file has no "segments", a package has them (an
// empty list included), a damaged package says so instead.
TEST_F(JsonHost, ListedFilesCarryTheirPackageSegments) {
  using tesspack::common::TListedFile;
  TListedFile Plain{"notes.txt", 12, false, false, {}};
  TListedFile Empty{"empty.tqx", 12, true, false, {}};
  TListedFile Package{"apps\\demo.elf.tqx", 300, true, false, {{0x24000000, 8192, 3072}}};
  TListedFile Damaged{"cut.tqx", 40, true, true, {}};
  for (const TListedFile& File : {Plain, Empty, Package, Damaged})
    Host.ImageFileListed(File);
  const std::vector<TJsonValue> Sent = Objects();
  ASSERT_EQ(Sent.size(), 4u);
  for (const TJsonValue& Object : Sent)
    EXPECT_EQ(Object["event"].String, "file");
  EXPECT_EQ(Sent[0].Keys(), (std::vector<std::string>{"event", "name", "size"}));
  EXPECT_EQ(Sent[1]["segments"].Items.size(), 0u);
  EXPECT_EQ(Sent[2]["name"].String, "apps\\demo.elf.tqx");
  EXPECT_EQ(Sent[2]["size"].Number, 300);
  ASSERT_EQ(Sent[2]["segments"].Items.size(), 1u);
  const TJsonValue& Segment = Sent[2]["segments"].Items[0];
  EXPECT_EQ(Segment["address"].Number, 0x24000000);
  EXPECT_EQ(Segment["size"].Number, 8192);
  EXPECT_EQ(Segment["stored"].Number, 3072);
  EXPECT_TRUE(Sent[3]["damaged"].Bool);
  EXPECT_FALSE(Sent[3].Has("segments"));
}
