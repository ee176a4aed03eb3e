// The transfer worker on a session to the device simulator: the request slot,
// failures carried over to the owner, terminate and cancel. Built as a test
// program of its own so that it also runs under the thread sanitizer.
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>

#include "ProgrammerTestUtil.h"
#include "programmer/CubeProg.h"
#include "programmer/ThreadCubeProg.h"
#include "support/DevsimFixture.h"
#include "support/ErrorOf.h"

using namespace tesspack::programmer;

namespace {

using TClock = std::chrono::steady_clock;

long long MillisecondsSince(TClock::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Start).count();
}

// The owner's wait loop, with a deadline so that a lost request fails the
// test instead of hanging it.
void WaitDone(TThreadCubeProg& Worker, int TimeoutMs = 10000) {
  auto Start = TClock::now();
  while (Worker.IsBusy()) {
    if (MillisecondsSince(Start) > TimeoutMs)
      throw std::runtime_error("worker did not finish");
    Worker.WaitIdle(10);
  }
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& Lines,
                                           const std::string& Prefix) {
  std::vector<std::string> Out;
  for (const std::string& L : Lines)
    if (L.rfind(Prefix, 0) == 0)
      Out.push_back(L);
  return Out;
}

class WorkerTest : public ::testing::Test {
protected:
  void Open() {
    Prog.Open();
    Worker.Start();
  }
  void TearDown() override {
    Worker.Terminate();
    Worker.WaitFor();
    Prog.Close();
  }

  TDevsimFixture Sim;
  TCubeProg Prog{Sim.Folder(), TResetMode::Hardware};
  TThreadCubeProg Worker{Prog};
};

TEST_F(WorkerTest, RunsEachKindOfRequest) {
  Open();
  Prog.SetExternalLoader("MX25U12835F_TESSERA");
  std::vector<uint8_t> Data(4096);
  for (size_t I = 0; I < Data.size(); ++I)
    Data[I] = static_cast<uint8_t>(I * 31);
  std::string In = Sim.Folder() + "/in.bin", Out = Sim.Folder() + "/out.bin";
  WriteFileBytes(In, std::vector<unsigned char>(Data.begin(), Data.end()));
  Sim.ClearTrace();

  Worker.LoadMemoryFromFile(In, 0x90100000, false, true);
  WaitDone(Worker);
  std::vector<uint8_t> Back(16);
  Worker.ReadMem(0x90100010, 16, Back.data());
  WaitDone(Worker);
  EXPECT_EQ(Back, std::vector<uint8_t>(Data.begin() + 16, Data.begin() + 32));
  Worker.SaveMemoryToFile(Out, 0x90100000, 4096);
  WaitDone(Worker);
  EXPECT_EQ(ReadFileBytes(Out), std::vector<unsigned char>(Data.begin(), Data.end()));

  std::vector<std::string> Expected = {
      "downloadFile address=0x90100000 size=4096 skipErase=0 verify=1 -> 0",
      "readMemory address=0x90100010 size=16 -> 0",
      "saveMemoryToFile address=0x90100000 size=4096 -> 0"};
  if (Sim.Release() == TDevsimRelease::Current) // the read's buffer goes back
    Expected.insert(Expected.begin() + 2, "freeLibraryMemory -> ok");
  EXPECT_EQ(Sim.TraceLines(), Expected);
}

TEST_F(WorkerTest, AFailureIsRaisedOnEveryPollUntilTheNextRequest) {
  Sim.Set("Faults", "Fail1", "saveMemoryToFile:1:-5");
  Open();
  std::string File = Sim.Folder() + "/chunk.bin";
  Worker.SaveMemoryToFile(File, 0x20000000, 64);
  std::string First;
  auto Start = TClock::now();
  for (;;) {
    First = ErrorOf([&] { Worker.IsBusy(); });
    if (First != "(no error)" || MillisecondsSince(Start) > 10000)
      break;
    Worker.WaitIdle(10);
  }
  EXPECT_EQ(First,
            "Reading the device's memory failed: the programmer library reported an error (-5)");
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(ErrorOf([&] { Worker.IsBusy(); }),
              "Reading the device's memory failed: the programmer library reported an error (-5)");

  // The worker lives on; the next request clears the failure.
  Worker.SaveMemoryToFile(File, 0x20000000, 64);
  EXPECT_NO_THROW(WaitDone(Worker));
  EXPECT_FALSE(Worker.IsBusy());
  EXPECT_EQ(ReadFileBytes(File).size(), 64u);
}

TEST_F(WorkerTest, LoadMemoryFromFileWritesTheWholeFile) {
  Open();
  std::string File = Sim.Folder() + "/chunk.bin";
  WriteFileBytes(File, std::vector<unsigned char>(300, 0x5A));
  // A size left from an earlier request must not limit the write.
  Worker.SaveMemoryToFile(Sim.Folder() + "/other.bin", 0x20000000, 8);
  WaitDone(Worker);
  Sim.ClearTrace();
  Worker.LoadMemoryFromFile(File, 0x08100000, true, false);
  WaitDone(Worker);
  EXPECT_EQ(Sim.TraceLines(),
            std::vector<std::string>{
                "downloadFile address=0x08100000 size=300 skipErase=1 verify=0 -> 0"});
}

TEST_F(WorkerTest, ARequestPostedRightAfterTheEndIsNeverLost) {
  Sim.Set("Simulator", "TraceFile", ""); // keep the loop fast: no trace
  Open();
  constexpr int Rounds = 400;
  uint8_t Word[4];
  auto Start = TClock::now();
  for (int I = 0; I < Rounds; ++I) {
    Word[0] = Word[1] = Word[2] = Word[3] = 0;
    Worker.ReadMem(0x2001FF04, 4, Word);
    // Busy-poll without waiting, so the next post follows the end at once.
    while (Worker.IsBusy())
      ASSERT_LT(MillisecondsSince(Start), 60000) << "request " << I << " lost";
    ASSERT_EQ(Word[0], 0xEF) << I;
    ASSERT_EQ(Word[3], 0xDE) << I;
  }
}

TEST_F(WorkerTest, PostingWhileBusyIsRefused) {
  Sim.Set("Simulator", "Profile", "realistic");
  Open();
  Worker.SaveMemoryToFile(Sim.Folder() + "/chunk.bin", 0x08000000, 256 * 1024);
  uint8_t Word[4];
  EXPECT_EQ(ErrorOf([&] { Worker.ReadMem(0x20000000, 4, Word); }), "Transfer worker busy");
  WaitDone(Worker, 30000);
}

TEST_F(WorkerTest, WaitIdleReturnsWhenTheRequestEnds) {
  Sim.Set("Simulator", "Profile", "realistic");
  Open();
  // About 0.1 s of simulated transfer.
  Worker.SaveMemoryToFile(Sim.Folder() + "/chunk.bin", 0x08000000, 64 * 1024);
  auto Start = TClock::now();
  Worker.WaitIdle(20);
  EXPECT_TRUE(Worker.IsBusy()); // a short wait ends with the request still running
  Worker.WaitIdle(20000);
  EXPECT_FALSE(Worker.IsBusy());
  EXPECT_LT(MillisecondsSince(Start), 10000);
}

TEST_F(WorkerTest, TerminateOnAnIdleWorkerEndsAtOnce) {
  Open();
  auto Start = TClock::now();
  Worker.Terminate();
  Worker.WaitFor();
  EXPECT_LT(MillisecondsSince(Start), 500);
}

TEST_F(WorkerTest, CancelEndsARunningTransferEarly) {
  Sim.Set("Simulator", "Profile", "realistic");
  Open();
  Prog.SetExternalLoader("MX25U12835F_TESSERA");
  // 8 MiB at about 600 KB/s: well over ten seconds unless cancelled.
  Worker.SaveMemoryToFile(Sim.Folder() + "/chunk.bin", 0x90000000, 8 * 1024 * 1024);
  Worker.WaitIdle(200);
  ASSERT_TRUE(Worker.IsBusy());
  auto Start = TClock::now();
  Worker.Cancel();
  Worker.Terminate();
  Worker.WaitFor();
  EXPECT_LT(MillisecondsSince(Start), 3000);
  std::vector<std::string> Saves = LinesStartingWith(Sim.TraceLines(), "saveMemoryToFile ");
  ASSERT_EQ(Saves.size(), 1u);
  EXPECT_EQ(Saves[0].find(" -> 0"), std::string::npos) << Saves[0];
}

TEST(WorkerCancel, NeedsAConnectedSession) {
  TDevsimFixture Sim;
  TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
  TThreadCubeProg Worker(Prog);
  EXPECT_EQ(ErrorOf([&] { Worker.Cancel(); }), "ST-LINK no connection");
}

TEST(WorkerLifetime, DestroyingAStartedOrUnstartedWorkerReturns) {
  TDevsimFixture Sim;
  TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
  { TThreadCubeProg Unstarted(Prog); }
  auto Start = TClock::now();
  {
    TThreadCubeProg Running(Prog);
    Running.Start();
  }
  EXPECT_LT(MillisecondsSince(Start), 500);
}

// Reaches the slot directly: requests no public method posts, and failures
// that are not of the plain error class.
class TProbeWorker : public TThreadCubeProg {
public:
  using TThreadCubeProg::Post;
  using TThreadCubeProg::TThreadCubeProg;
};

TEST(WorkerSlot, EmptyRequestsAndForeignExceptions) {
  TDevsimFixture Sim;
  TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
  Prog.Open();
  TProbeWorker Worker(Prog);
  Worker.Start();
  Sim.ClearTrace();

  Worker.Post(nullptr); // runs nothing, empties the slot
  WaitDone(Worker);
  EXPECT_TRUE(Sim.TraceLines().empty());

  Worker.Post([](TCubeProg&) { throw std::runtime_error("not a plain error"); });
  EXPECT_EQ(ErrorOf([&] { WaitDone(Worker); }), "not a plain error");
  Worker.Post([](TCubeProg&) { throw 42; });
  EXPECT_EQ(ErrorOf([&] { WaitDone(Worker); }), "Unknown error");

  // Still alive and taking requests.
  uint8_t Word[4] = {};
  Worker.ReadMem(0x2001FF00, 4, Word);
  WaitDone(Worker);
  EXPECT_EQ(Word[0], 0x01);
  Worker.Terminate();
  Worker.WaitFor();
  Prog.Close();
}

} // namespace
