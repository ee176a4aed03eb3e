// The window's side of the child channel against children that misbehave
// on standard output: records far longer than any real one, and bytes that
// never end a line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/OperationRunner.h"
#include "support/Bounded.h"

using namespace tesspack::app;

namespace {

struct TOutcome {
  std::vector<std::string> Lines;
  TDeviceChildResult Result;
  bool Finished = false;
};

// Runs the shell script as the child and collects its log lines.
TOutcome RunChild(const std::string& Script) {
  static int Argc = 1;
  static char Name[] = "app_devicechild_tests";
  static char* Argv[] = {Name, nullptr};
  static QCoreApplication App(Argc, Argv);
  TOutcome Outcome;
  QEventLoop Loop;
  TDeviceChildEvents Events;
  Events.Line = [&](const std::string& Line) { Outcome.Lines.push_back(Line); };
  Events.Finished = [&](const TDeviceChildResult& Result) {
    Outcome.Result = Result;
    Outcome.Finished = true;
    Loop.quit();
  };
  TDeviceChild Child("/bin/sh", {"-c", QString::fromStdString(Script)}, Events);
  QTimer::singleShot(120000, &Loop, &QEventLoop::quit);
  Child.Start();
  Loop.exec();
  return Outcome;
}

} // namespace

// A record longer than 64 KiB keeps its first 64 KiB; the next record is
// whole. The log line's text is the record less its "L " tag.
TEST(DeviceChild, ARecordIsCappedAt64KiB) {
  const struct {
    size_t RecordSize;
    size_t LineSize;
  } Cases[] = {{100, 98}, {65536, 65534}, {65537, 65534}, {300000, 65534}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.RecordSize);
    const TOutcome Got = RunChild("printf 'L '; head -c " + std::to_string(C.RecordSize - 2) +
                                  " /dev/zero | tr '\\0' a; printf '\\nL next\\nS 0\\n'");
    ASSERT_TRUE(Got.Finished);
    EXPECT_TRUE(Got.Result.Reported) << Got.Result.Message;
    ASSERT_EQ(Got.Lines.size(), 2u);
    EXPECT_EQ(Got.Lines[0], std::string(C.LineSize, 'a'));
    EXPECT_EQ(Got.Lines[1], "next");
  }
}

// 100 MiB without a line end cost the window neither memory nor time: it
// holds 64 KiB of it and searches each byte once.
TEST(DeviceChild, EndlessOutputWithoutLineEndsCostsLittle) {
#ifdef _WIN32
  GTEST_SKIP() << "the child is a POSIX shell script";
#else
  TOutcome Got;
  {
    TAllocationLimit Limit(16 << 20);
    Got = RunChild("head -c 104857600 /dev/zero | tr '\\0' x; printf '\\nL after\\nS 1\\n'");
  }
  ASSERT_TRUE(Got.Finished);
  EXPECT_TRUE(Got.Result.Reported) << Got.Result.Message;
  EXPECT_EQ(Got.Result.ExitStatus, 1);
  EXPECT_EQ(Got.Lines, std::vector<std::string>{"after"});
#endif
}
