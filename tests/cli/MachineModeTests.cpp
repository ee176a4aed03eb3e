// The machine mode, in which tesspack-cli runs as the window's child:
// records on standard output, the abort request on standard input.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/MachineHost.h"
#include "common/Common.h"
#include "common/MachineRecords.h"
#include "common/Platform.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"

using namespace tesspack::common;
using namespace tesspack::cli;

namespace {

const std::string Cli = TESSPACK_CLI_PATH;

struct TRecord {
  char Tag;
  std::string Value;
};

std::vector<TRecord> Records(const std::string& Out) {
  std::vector<TRecord> Result;
  std::istringstream In(Out);
  for (std::string Line; std::getline(In, Line);) {
    TRecord Record{};
    EXPECT_TRUE(MachineRecord::Parse(Line, Record.Tag, Record.Value)) << Line;
    Result.push_back(Record);
  }
  return Result;
}

std::string LogOf(const std::vector<TRecord>& Records) {
  std::string Log;
  for (const TRecord& Record : Records)
    if (Record.Tag == 'L')
      Log += Record.Value + "\n";
  return Log;
}

} // namespace

TEST(MachineRecords, EscapeKeepsARecordOnOneLine) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"", ""},
      {"READ 0090100000 - 00901117FF ...", "READ 0090100000 - 00901117FF ..."},
      {"apps\\demo.bin", "apps\\\\demo.bin"},
      {"a\nb\r\nc", "a\\nb\\r\\nc"},
      {"tab\tbell\a\x7F", "tab\\x09bell\\x07\\x7F"},
      {"\\n is no break", "\\\\n is no break"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
  };
  for (const auto& [Text, Escaped] : Cases) {
    EXPECT_EQ(MachineRecord::Escape(Text), Escaped);
    EXPECT_EQ(MachineRecord::Unescape(Escaped), Text);
    const std::string Record = MachineRecord::Make('L', Text);
    EXPECT_EQ(Record.find('\n'), Record.size() - 1);
    EXPECT_EQ(Record.find('\r'), std::string::npos);
    char Tag = 0;
    std::string Value;
    ASSERT_TRUE(MachineRecord::Parse(Record.substr(0, Record.size() - 1), Tag, Value));
    EXPECT_EQ(Tag, 'L');
    EXPECT_EQ(Value, Text);
  }
  // Cut or unknown escapes stand as they are.
  EXPECT_EQ(MachineRecord::Unescape("end\\"), "end\\");
  EXPECT_EQ(MachineRecord::Unescape("\\q\\x4"), "\\q\\x4");
  char Tag;
  std::string Value;
  EXPECT_FALSE(MachineRecord::Parse("L", Tag, Value));
  EXPECT_FALSE(MachineRecord::Parse("Lx", Tag, Value));
}

// A probe record's fields: a tab would split a field, so it becomes a space.
TEST(MachineRecords, ProbeFieldsSurviveTheRecord) {
  const std::vector<std::string> Fields = {"0670FF3638425743", "V3J7M2", "", "Board\twith tab"};
  const std::string Record = MachineRecord::Make('B', MachineRecord::JoinFields(Fields));
  EXPECT_EQ(Record, "B 0670FF3638425743\\x09V3J7M2\\x09\\x09Board with tab\n");
  char Tag = 0;
  std::string Value;
  ASSERT_TRUE(MachineRecord::Parse(Record.substr(0, Record.size() - 1), Tag, Value));
  EXPECT_EQ(MachineRecord::SplitFields(Value),
            (std::vector<std::string>{"0670FF3638425743", "V3J7M2", "", "Board with tab"}));
}

TEST(MachineRecords, AbortLine) {
  EXPECT_TRUE(IsAbortLine("abort"));
  EXPECT_TRUE(IsAbortLine("abort\r"));
  for (const char* Other : {"", "Abort", "abort now", " abort"})
    EXPECT_FALSE(IsAbortLine(Other)) << Other;
}

// The records carry the log the command line would print, the progress,
// and the exit status last; nothing else is on standard output.
TEST(MachineMode, RecordsOfABuild) {
  TTempFolder Temp;
  WriteFile(Temp / "in/readme.txt", PatternData(100, 1));
  WriteFile(Temp / "in/apps/demo.bin", PatternData(70000, 2));
  TRunResult Human = RunProgram(Cli, {"build", Temp / "in", Temp / "a.bin"});
  TRunResult Machine = RunProgram(Cli, {"--machine", "build", Temp / "in", Temp / "b.bin"});
  EXPECT_EQ(Machine.ExitCode, 0) << Machine.Err;
  const auto Got = Records(Machine.Out);
  EXPECT_EQ(LogOf(Got), Human.Out);
  ASSERT_FALSE(Got.empty());
  EXPECT_EQ(Got.back().Tag, 'S');
  EXPECT_EQ(Got.back().Value, "0");
  int64_t Max = -1, Position = -1;
  for (const TRecord& Record : Got) {
    if (Record.Tag == 'M')
      Max = std::stoll(Record.Value);
    else if (Record.Tag == 'P')
      Position = std::stoll(Record.Value);
  }
  EXPECT_EQ(Max, 2);
  EXPECT_EQ(Position, 2);

  // A failure: the error block in log records, status 1, no copy of the
  // message on standard error (the window reads the records).
  TRunResult Failed = RunProgram(Cli, {"--machine", "list", Temp / "missing.bin"});
  EXPECT_EQ(Failed.ExitCode, 1);
  const auto Lines = Records(Failed.Out);
#ifdef _WIN32 // the system's own text, as FormatMessage words it in the user's language
  std::string NoSuchFile;
  ASSERT_EQ(Platform::FileOpen(Temp / "missing.bin", Platform::TFileMode::OpenRead, NoSuchFile),
            -1);
#else
  const std::string NoSuchFile = "No such file or directory";
#endif
  EXPECT_EQ(LogOf(Lines),
            "\nERROR\n\nCannot open file \"" + (Temp / "missing.bin") + "\". " + NoSuchFile + "\n");
  EXPECT_EQ(Lines.back().Tag, 'S');
  EXPECT_EQ(Lines.back().Value, "1");
  EXPECT_EQ(Failed.Err, "");
}

// "abort" on standard input stops the operation at its next safe point, and
// so does the end of standard input (the window that started it is gone).
TEST(MachineMode, AbortLineAndEndOfInputStop) {
  TTempFolder Temp;
  const int FileCount = 3000;
  for (int I = 0; I < FileCount; ++I)
    WriteFile(Temp / Format("in/f%04d.bin", I), "data");

  TChildOptions Options;
  Options.InputPipe = true;
  {
    TChildProcess Child(Cli, {"--machine", "build", Temp / "in", Temp / "a.bin"}, Options);
    for (std::string Line; Child.ReadLine(Line);)
      if (Line == "L f0000.bin    0.00 KB")
        break;
    Child.WriteInput("status\nabort\n");
    EXPECT_EQ(Child.Wait(), 1);
    const auto Got = Records(Child.Out);
    const std::string Log = LogOf(Got);
    EXPECT_NE(Log.find("\n\n=> ABORT\n\nERROR\n\n"), std::string::npos);
    EXPECT_EQ(Log.substr(Log.size() - 7), "\nABORT\n");
    EXPECT_EQ(Log.find("f2999.bin"), std::string::npos);
    EXPECT_EQ(Got.back().Value, "1");
    EXPECT_FALSE(PathExists(Temp / "a.bin"));
  }
  {
    TChildProcess Child(Cli, {"--machine", "build", Temp / "in", Temp / "b.bin"}, Options);
    for (std::string Line; Child.ReadLine(Line);)
      if (Line == "L f0000.bin    0.00 KB")
        break;
    Child.CloseInput();
    EXPECT_EQ(Child.Wait(), 1);
    const auto Got = Records(Child.Out);
    const std::string Log = LogOf(Got);
    EXPECT_EQ(Log.substr(Log.size() - 7), "\nABORT\n");
    EXPECT_EQ(Log.find("f2999.bin"), std::string::npos);
    EXPECT_EQ(Got.back().Value, "1");
    EXPECT_FALSE(PathExists(Temp / "b.bin"));
  }
}
