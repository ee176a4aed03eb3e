// "--json" as scripts use it: every line of standard output one JSON
// object, the same run as without it, the same exit status.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/Files.h"
#include "support/ChildProcess.h"
#include "support/JsonLines.h"
#include "support/TestFiles.h"
#include "synthetic/ElfMaker.h"

using namespace tesspack::common;

namespace {

const std::string Cli = TESSPACK_CLI_PATH;

struct TJsonRun {
  int ExitCode;
  std::vector<TJsonValue> Objects;
  std::string Err;
};

TJsonRun RunJson(const std::vector<std::string>& Arguments) {
  TRunResult Result = RunProgram(Cli, Arguments);
  std::vector<TJsonValue> Objects;
  EXPECT_NO_THROW(Objects = ParseJsonLines(Result.Out)) << Result.Out;
  return {Result.ExitCode, Objects, Result.Err};
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Result;
  size_t Start = 0;
  while (Start < Text.size()) {
    const size_t End = Text.find('\n', Start);
    Result.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Result;
}

// The frame every JSON run has: "start" naming the version and the
// command first, "done" or "error" with the exit status last, and only
// known events between.
void ExpectFrame(const TJsonRun& Run, const std::string& Command, const std::string& End) {
  ASSERT_GE(Run.Objects.size(), 2u);
  const TJsonValue& Start = Run.Objects.front();
  EXPECT_EQ(Start["event"].String, "start");
  EXPECT_EQ(Start["version"].Number, 1);
  EXPECT_EQ(Start["program"].String, "tesspack-cli");
  EXPECT_EQ(Start["command"].String, Command);
  EXPECT_EQ(Run.Objects.back()["event"].String, End);
  EXPECT_EQ(Run.Objects.back()["status"].Number, Run.ExitCode);
  for (size_t I = 1; I + 1 < Run.Objects.size(); ++I) {
    const std::string Event = Run.Objects[I]["event"].String;
    EXPECT_TRUE(Event == "line" || Event == "progress" || Event == "file") << Event;
  }
}

} // namespace

// build and extract: the "line" objects are the text log line for line,
// a "file" object after each line of the file table; "--json" is taken
// before the command as well as after it.
TEST(CliJson, OperationsCarryTheirLogAsLines) {
  TTempFolder Temp;
  WriteFile(Temp / "in/readme.txt", PatternData(100, 1));
  WriteFile(Temp / "in/apps/say 'hi'.bin", PatternData(70000, 2));
  const struct {
    std::vector<std::string> Text;
    std::vector<std::string> Json;
  } Cases[] = {
      {{"build", Temp / "in", Temp / "a.bin"}, {"--json", "build", Temp / "in", Temp / "b.bin"}},
      {{"extract", Temp / "a.bin", Temp / "out1"},
       {"extract", Temp / "a.bin", Temp / "out2", "--json"}},
  };
  for (const auto& C : Cases) {
    const TRunResult Text = RunProgram(Cli, C.Text);
    const TJsonRun Json = RunJson(C.Json);
    ASSERT_EQ(Json.ExitCode, 0) << Json.Err;
    EXPECT_EQ(Text.ExitCode, 0);
    ExpectFrame(Json, C.Text[0], "done");
    EXPECT_EQ(LineTexts(Json.Objects), Lines(Text.Out));
    EXPECT_EQ(Json.Err, "");
    // Each file of the table also as data, right after its line.
    std::vector<std::pair<std::string, int64_t>> Files;
    for (size_t I = 1; I < Json.Objects.size(); ++I)
      if (Json.Objects[I]["event"].String == "file") {
        Files.emplace_back(Json.Objects[I]["name"].String, Json.Objects[I]["size"].Number);
        EXPECT_EQ(Json.Objects[I - 1]["event"].String, "line");
        EXPECT_EQ(Json.Objects[I - 1]["text"].String.rfind(Files.back().first, 0), 0u);
      }
    std::sort(Files.begin(), Files.end());
    EXPECT_EQ(Files, (std::vector<std::pair<std::string, int64_t>>{{"apps\\say 'hi'.bin", 70000},
                                                                   {"readme.txt", 100}}));
  }
  EXPECT_TRUE(ReadFile(Temp / "a.bin") == ReadFile(Temp / "b.bin"));
  EXPECT_EQ(ReadFile(Temp / "out2/apps/say 'hi'.bin"), PatternData(70000, 2));
}

// list: one "file" object per entry with its name and size as numbers, and
// the segments of an executable package; no table lines.
TEST(CliJson, ListGivesAFileObjectPerEntry) {
  TTempFolder Temp;
  std::vector<uint8_t> Program(20000);
  for (size_t I = 0; I < Program.size(); ++I)
    Program[I] = static_cast<uint8_t>(I % 7 == 0 ? I : 0);
  WriteFile(Temp / "in/app.elf", MakeElf({{0x24000000, Program}}));
  WriteFile(Temp / "in/readme.txt", PatternData(100, 1));
  ASSERT_EQ(RunProgram(Cli, {"build", Temp / "in", Temp / "image.bin", "--no-cache"}).ExitCode, 0);

  const TJsonRun Run = RunJson({"list", "--json", Temp / "image.bin"});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  ExpectFrame(Run, "list", "done");
  EXPECT_EQ(JsonEvents(Run.Objects), (std::vector<std::string>{"start", "file", "file", "done"}));
  ASSERT_EQ(Run.Objects.size(), 4u);
  const TJsonValue& Package = Run.Objects[1];
  const TJsonValue& Readme = Run.Objects[2];
  EXPECT_EQ(Package["name"].String, "app.elf.tqx");
  ASSERT_EQ(Package["segments"].Items.size(), 1u);
  const TJsonValue& Segment = Package["segments"].Items[0];
  EXPECT_EQ(Segment["address"].Number, 0x24000000);
  EXPECT_EQ(Segment["size"].Number, 20000);
  EXPECT_GT(Segment["stored"].Number, 0);
  EXPECT_LT(Segment["stored"].Number, 20000); // compressed
  EXPECT_GT(Package["size"].Number, Segment["stored"].Number);
  EXPECT_EQ(Readme.Keys(), (std::vector<std::string>{"event", "name", "size"}));
  EXPECT_EQ(Readme["name"].String, "readme.txt");
  EXPECT_EQ(Readme["size"].Number, 100);
}

// A failure: the ERROR block's lines, then "error" with its message; the
// exit status is the text run's, and standard error stays quiet.
TEST(CliJson, FailuresEndWithAnErrorObject) {
  TTempFolder Temp;
  MakeFolders(Temp / "empty");
  const std::vector<std::vector<std::string>> Cases = {
      {"build", Temp / "empty", Temp / "image.bin"},
      {"list", Temp / "missing.bin"},
      // After "--" it is a file name, not our option.
      {"extract", Temp / "missing.bin", "--", "--json"},
  };
  for (const auto& Arguments : Cases) {
    const TRunResult Text = RunProgram(Cli, Arguments);
    std::vector<std::string> WithJson = Arguments;
    WithJson.insert(WithJson.begin(), "--json");
    const TJsonRun Json = RunJson(WithJson);
    EXPECT_EQ(Text.ExitCode, 1);
    EXPECT_EQ(Json.ExitCode, 1);
    ExpectFrame(Json, Arguments[0], "error");
    const std::vector<std::string> TextLines = Lines(Text.Out);
    EXPECT_EQ(LineTexts(Json.Objects), TextLines);
    // The message is what the text log shows below ERROR.
    ASSERT_FALSE(Json.Objects.empty());
    EXPECT_EQ(Json.Objects.back()["message"].String, TextLines.back());
    EXPECT_EQ(Json.Err, "");
  }
}

// A wrong command line: "start", then one "error" with the message the
// text names on standard error, status 2; nothing runs.
TEST(CliJson, UsageErrorsAreOneErrorObject) {
  const struct {
    std::vector<std::string> Arguments;
    const char* Command;
    const char* Message;
  } Cases[] = {
      {{"--json"}, "", "no command given"},
      {{"--json", "bogus"}, "bogus", "unknown command \"bogus\""},
      {{"--json", "--frobnicate", "list", "a.bin"}, "list", "unknown option \"--frobnicate\""},
      {{"list", "--json"}, "list", "IMAGE_FILE is required"},
      {{"build", "in", "out.bin", "--jobs", "0", "--json"},
       "build",
       "--jobs: must be a number from 1 to 1024"},
      {{"--json", "--machine", "list", "a.bin"}, "list", "--json and --machine cannot be combined"},
  };
  for (const auto& C : Cases) {
    const TJsonRun Run = RunJson(C.Arguments);
    EXPECT_EQ(Run.ExitCode, 2) << C.Message;
    EXPECT_EQ(JsonEvents(Run.Objects), (std::vector<std::string>{"start", "error"})) << C.Message;
    ExpectFrame(Run, C.Command, "error");
    if (Run.Objects.size() == 2) {
      EXPECT_EQ(Run.Objects[1]["message"].String, C.Message);
    }
    EXPECT_EQ(Run.Err.rfind(std::string("tesspack-cli: ") + C.Message + "\n", 0), 0u) << Run.Err;
  }
}

#ifndef _WIN32 // a file name that is not UTF-8 is POSIX's alone
// A name that is no UTF-8 still gives valid JSON: its stray byte reads as
// U+FFFD, in the lines and in the message (whose line breaks are LF).
TEST(CliJson, ANameThatIsNoUtf8StaysValidJson) {
  TTempFolder Temp;
  WriteFile(Temp / "in/M\xFCller.txt", "x");
  const TJsonRun Run = RunJson({"--json", "build", Temp / "in", Temp / "image.bin"});
  EXPECT_EQ(Run.ExitCode, 1);
  ExpectFrame(Run, "build", "error");
  const std::string Shown = Temp / "in/M\xEF\xBF\xBDller.txt";
  const std::vector<std::string> Texts = LineTexts(Run.Objects);
  EXPECT_NE(std::find(Texts.begin(), Texts.end(), Shown), Texts.end());
  ASSERT_FALSE(Run.Objects.empty());
  const std::string Message = Run.Objects.back()["message"].String;
  EXPECT_EQ(Message.rfind(Shown + "\n\n", 0), 0u) << Message;
  EXPECT_EQ(Message.find('\r'), std::string::npos);
}
#endif
