#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliHost.h"
#include "cli/MachineHost.h"

using namespace tesspack::cli;
using tesspack::product::TProbeRecord;

namespace {

std::string Contents(std::FILE* File) {
  std::fflush(File);
  std::rewind(File);
  std::string Result;
  char Buffer[512];
  size_t Count;
  while ((Count = std::fread(Buffer, 1, sizeof(Buffer), File)) > 0)
    Result.append(Buffer, Count);
  return Result;
}

} // namespace

TEST(CliHost, EveryLineBreakEndsALine) {
  std::FILE* Out = std::tmpfile();
  ASSERT_NE(Out, nullptr);
  TCliHost Host(Out, nullptr);
  Host.Log("BUILD ...");
  Host.Log("");
  Host.Log("path\r\n\r\nmessage");
  Host.Log("cr\rlf\ncrlf\r\n");
  EXPECT_EQ(Contents(Out), "BUILD ...\n\npath\n\nmessage\ncr\nlf\ncrlf\n\n");
  std::fclose(Out);
}

// The bar goes to its own stream, ends at the full count, and is wiped when
// the operation ends so the terminal is left clean.
TEST(CliHost, ProgressBarIsDrawnAndCleared) {
  std::FILE* Out = std::tmpfile();
  std::FILE* Bar = std::tmpfile();
  ASSERT_TRUE(Out && Bar);
  TCliHost Host(Out, Bar);
  Host.SetProgressMax(4);
  for (int I = 1; I <= 4; ++I)
    Host.SetProgressPosition(I);
  std::string Drawn = Contents(Bar);
  EXPECT_EQ(Drawn.rfind("\r[", 0), 0u) << Drawn;
  EXPECT_NE(Drawn.find("] 100% 4/4"), std::string::npos) << Drawn;
  std::fseek(Bar, 0, SEEK_END);
  Host.SetBusy(false);
  std::string All = Contents(Bar);
  std::string Wiped = All.substr(Drawn.size());
  EXPECT_EQ(Wiped, "\r" + std::string(Wiped.size() - 2, ' ') + "\r");
  EXPECT_GE(Wiped.size() - 2, std::string("] 100% 4/4").size());
  EXPECT_EQ(Contents(Out), ""); // the log stays free of it
  std::fclose(Out);
  std::fclose(Bar);
}

// Log and bar on one screen: a log line takes the bar's place and the bar
// comes back below it, so it stays on the last line while the log scrolls;
// once the operation has ended no bar comes back.
TEST(CliHost, BarStaysBelowTheLogLines) {
  std::FILE* Screen = std::tmpfile();
  ASSERT_NE(Screen, nullptr);
  TCliHost Host(Screen, Screen);
  Host.SetSharedScreen(true);
  Host.SetProgressUnit(1024);
  Host.SetProgressMax(100);
  Host.SetProgressPosition(10);
  Host.Log("WRITE 0090100000 - 009017FFFF");
  const std::string Shown = Contents(Screen);
  const size_t Line = Shown.find("WRITE 0090100000 - 009017FFFF\n");
  ASSERT_NE(Line, std::string::npos) << Shown;
  // Before the line: the bar, then blanks over it and back to the start.
  EXPECT_EQ(Shown.rfind("\r[", 0), 0u) << Shown;
  EXPECT_EQ(Shown.substr(Line - 1, 1), "\r");
  // After it: the bar again, at once.
  const std::string After = Shown.substr(Line + 30);
  EXPECT_EQ(After.rfind("\r[", 0), 0u) << After;
  EXPECT_NE(After.find("10% 10/100"), std::string::npos) << After;

  std::fseek(Screen, 0, SEEK_END);
  Host.Log("");
  Host.Log("DONE");
  Host.SetBusy(false);
  Host.Log("after the end");
  const std::string All = Contents(Screen);
  const std::string End = "\rafter the end\n";
  ASSERT_GE(All.size(), End.size());
  EXPECT_EQ(All.substr(All.size() - End.size()), End) << All;
  std::fclose(Screen);
}

// A command reports its lists once; each host shows them its own way: the
// console as lines (regions read before a failed teardown still shown), the
// machine host as the records the window fills its lists from.
TEST(CommandHosts, ShowRegionsAndProbesEachInTheirOwnWay) {
  const std::vector<std::string> Regions = {"0090000000 # 15 MB", "08100000 # 256 KB"};
  const std::vector<std::string> Loaders = {"MX25", ""};
  const struct {
    bool Refilled;
    bool Failed;
    const char* Console;
    const char* Records;
  } Cases[] = {
      {true, false, "\n0090000000 # 15 MB   (external loader MX25)\n08100000 # 256 KB\n",
       "C 2\nR 0090000000 # 15 MB\nE MX25\nR 08100000 # 256 KB\n"},
      {true, true, "\n0090000000 # 15 MB   (external loader MX25)\n08100000 # 256 KB\n",
       "C 2\nR 0090000000 # 15 MB\nE MX25\nR 08100000 # 256 KB\n"},
      {false, true, "", ""},
  };
  for (const auto& C : Cases) {
    std::FILE* Out = std::tmpfile();
    std::FILE* Records = std::tmpfile();
    ASSERT_TRUE(Out && Records);
    TCliHost Console(Out, nullptr);
    TMachineHost Machine(Records);
    for (TCommandHost* Host :
         {static_cast<TCommandHost*>(&Console), static_cast<TCommandHost*>(&Machine)})
      Host->ShowRegions(C.Refilled ? Regions : std::vector<std::string>(), Loaders, C.Refilled,
                        C.Failed);
    EXPECT_EQ(Contents(Out), C.Console) << C.Refilled << C.Failed;
    EXPECT_EQ(Contents(Records), C.Records) << C.Refilled << C.Failed;
    std::fclose(Out);
    std::fclose(Records);
  }
  // A failed read that refilled an empty list: the console shows nothing,
  // the window still learns the list is empty.
  std::FILE* Out = std::tmpfile();
  std::FILE* Records = std::tmpfile();
  ASSERT_TRUE(Out && Records);
  TCliHost Console(Out, nullptr);
  TMachineHost Machine(Records);
  Console.ShowRegions({}, {}, true, true);
  Machine.ShowRegions({}, {}, true, true);
  const std::vector<TProbeRecord> Probes = {{"SN1", "V3J7", "3.3", "Board A"},
                                            {"SN2", "V2J4", "", "Board\tB"}};
  Console.ShowProbes(Probes);
  Machine.ShowProbes(Probes);
  EXPECT_EQ(Contents(Out), "SN1  V3J7  Board A\nSN2  V2J4  Board\tB\n");
  EXPECT_EQ(Contents(Records),
            "C 0\nN 2\nB SN1\\x09V3J7\\x093.3\\x09Board A\nB SN2\\x09V2J4\\x09\\x09Board B\n");
  std::fclose(Out);
  std::fclose(Records);
}
