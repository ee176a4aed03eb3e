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
