#include <gtest/gtest.h>

#include <cstdio>

#include "cli/CliHost.h"

using namespace tesspack::cli;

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
