// The machine mode, in which tesspack-cli runs as the window's child:
// records on standard output, the abort request on standard input.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/MachineHost.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "product/ChildRequest.h"
#include "product/MachineRecords.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"

using namespace tesspack::common;
using namespace tesspack::cli;
using namespace tesspack::product;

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

// Every request the window can make is a command line the child takes: with
// every input set, each operation runs (and fails on the missing
// installation or image) instead of ending in a usage error.
TEST(MachineMode, TakesEveryRequestTheWindowMakes) {
  TTempFolder Temp;
  for (TChildOperation Operation :
       {TChildOperation::Upload, TChildOperation::Verify, TChildOperation::Download,
        TChildOperation::Reset, TChildOperation::Regions, TChildOperation::Probes}) {
    TChildRequest Request;
    Request.Operation = Operation;
    Request.ProgrammerFolder = Temp / "no programmer";
    Request.ResetMode = "core";
    Request.Serial = "066DFF";
    Request.Region = "0090100000 # 15 MB";
    Request.Loader1 = "MX25";
    Request.Loader2 = "W25Q";
    Request.ImageFile = Temp / "-missing.bin";
    Request.SkipUnchanged = Request.VerifyAfterUpload = Request.Raw = true;
    const TRunResult R = RunProgram(Cli, ChildArguments(Request));
    EXPECT_EQ(R.ExitCode, 1) << CommandName(Operation) << ": " << R.Err;
    const auto Got = Records(R.Out);
    EXPECT_NE(LogOf(Got).find("\nERROR\n\n"), std::string::npos) << CommandName(Operation);
    ASSERT_FALSE(Got.empty()) << CommandName(Operation);
    EXPECT_EQ(Got.back().Tag, MachineRecord::Status);
    EXPECT_EQ(Got.back().Value, "1");
  }
}

// "abort" on standard input stops the operation at its next safe point, and
// so does the end of standard input (the window that started it is gone).
TEST(MachineMode, AbortLineAndEndOfInputStop) {
  TTempFolder Temp;
  const int FileCount = 3000;
  for (int I = 0; I < FileCount; ++I)
    WriteFile(Temp / Format("in/f%04d.bin", I), "data");

  TRunOptions Options;
  Options.InputPipe = true;
  {
    TRunningProgram Child(Cli, {"--machine", "build", Temp / "in", Temp / "a.bin"}, Options);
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
    TRunningProgram Child(Cli, {"--machine", "build", Temp / "in", Temp / "b.bin"}, Options);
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
