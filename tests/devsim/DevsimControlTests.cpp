// Fault injection, cancel, display callbacks and the link model's timing.
#include "SimLibrary.h"
#include "support/DevsimFixture.h"
#include "support/LogLines.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Each [Faults] entry has the form export:N:status and makes the Nth call of that export return
// the status: here the second readMemory returns -5 and the first downloadFile returns -9. The
// loop builds a fresh TSimLibrary on each pass, and the second read fails again on the second
// pass, so the count starts over with every load.
TEST(DevsimFaults, NthCallFailsWithTheGivenStatusCountingPerLoad) {
  TDevsimFixture Sim;
  Sim.Set("Faults", "Fail1", "readMemory:2:-5");
  Sim.Set("Faults", "Fail2", "downloadFile:1:-9");
  for (int Load = 0; Load < 2; ++Load) {
    SCOPED_TRACE(Load);
    // The trace file collects lines from every load, so it is emptied first; the comparison below
    // then sees this load's calls alone.
    Sim.ClearTrace();
    TSimLibrary Lib(Sim.LibraryPath());
    Lib.Open(Sim.Folder());
    unsigned char* Data = nullptr;
    EXPECT_EQ(Lib.readMemory(0x08000000, &Data, 4), 0);
    EXPECT_EQ(Lib.readMemory(0x08000000, &Data, 4), -5);
    EXPECT_EQ(Lib.readMemory(0x08000000, &Data, 4), 0);
    EXPECT_EQ(Lib.Download(Sim.Folder(), 0x08100000, Bytes(16, 0)), -9);
    // The trace filter below includes the address and a trailing space, so the readMemory line
    // from this Read at 0x08100000 stays out of the three expected lines.
    EXPECT_EQ(Lib.Read(0x08100000, 16), Bytes(16, 0xFF)) << "a failed call changes nothing";
    // The second call, and only it, fails.
    EXPECT_EQ(LinesStartingWith(Sim.TraceLines(), "readMemory address=0x08000000 "),
              (std::vector<std::string>{"readMemory address=0x08000000 size=4 -> 0",
                                        "readMemory address=0x08000000 size=4 -> -5",
                                        "readMemory address=0x08000000 size=4 -> 0"}));
  }
}

// The status in getStLinkList:1:0 becomes the probe count, so the first listing reports no probe
// and leaves List empty, and the second listing finds the single default probe. Each entry fires
// on its first call alone, so every retry succeeds.
TEST(DevsimFaults, ListingAndConnectingCanFail) {
  TDevsimFixture Sim;
  Sim.Set(
      "Faults",
      {{"Fail1", "getStLinkList:1:0"}, {"Fail2", "connectStLink:1:-2"}, {"Fail3", "reset:1:-4"}});
  TSimLibrary Lib(Sim.LibraryPath());
  std::vector<TProbeRecord> List;
  EXPECT_EQ(Lib.List(Sim, List), 0);
  EXPECT_TRUE(List.empty());
  // This is an ASSERT because List[0] is indexed right after it, which would read out of bounds on
  // an empty list.
  ASSERT_EQ(Lib.List(Sim, List), 1);
  EXPECT_EQ(Lib.connectStLink(List[0]), -2);
  EXPECT_EQ(Lib.connectStLink(List[0]), 0);
  EXPECT_EQ(Lib.reset(0), -4);
  EXPECT_EQ(Lib.reset(0), 0);
}

// With the shared cancel flag raised, a 32 KiB read, a save and a 64 KiB download fail, yet a
// 32-byte read at 0x2001FF00 succeeds. A new connect then sets the flag back to 0.
TEST(DevsimCancel, FlagStopsLongTransfersButNotSmallReads) {
  TDevsimFixture Sim;
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  ASSERT_TRUE(Lib.Choose("MX25U12835F_TESSERA"));
  // The NOR range is prefilled with 0x00 because a download erases and then programs 0xFF. Any 4
  // KiB sector that still holds 0x00 therefore proves the cancelled download never reached it.
  ASSERT_EQ(Lib.Download(Sim.Folder(), 0x90100000, Bytes(0x10000, 0x00)), 0);
  // The pointer stays valid for the library's lifetime, and later calls see values written through
  // it.
  int* Cancel = Lib.getCancelPointer();
  ASSERT_NE(Cancel, nullptr);
  EXPECT_EQ(*Cancel, 0);
  *Cancel = 1;

  unsigned char* Data = nullptr;
  EXPECT_NE(Lib.readMemory(0x90100000, &Data, 0x8000), 0);
  fs::path File = fs::path(Sim.Folder()) / "saved.bin";
  EXPECT_NE(Lib.saveMemoryToFile(0x90100000, 0x8000, File.wstring().c_str()), 0);
  EXPECT_FALSE(fs::exists(File));
  EXPECT_NE(Lib.Download(Sim.Folder(), 0x90100000, Bytes(0x10000, 0xFF)), 0);
  // 0x90101000 is the second 4 KiB sector of the 64 KiB download. Finding it not all 0xFF shows
  // the transfer stopped within its first sectors.
  EXPECT_NE(Lib.Read(0x90101000, 0x1000), Bytes(0x1000, 0xFF)) << "stopped within the first units";
  // The tool reads its diagnostic words after raising the flag.
  EXPECT_EQ(Lib.readMemory(0x2001FF00, &Data, 32), 0);

  std::vector<TProbeRecord> List;
  ASSERT_EQ(Lib.List(Sim, List), 1);
  ASSERT_EQ(Lib.connectStLink(List[0]), 0);
  EXPECT_EQ(*Cancel, 0) << "connecting clears the flag";
  // The same 32 KiB read that failed under the flag now succeeds.
  EXPECT_EQ(Lib.readMemory(0x90100000, &Data, 0x8000), 0);
}

// The tool's abort: the main thread raises the flag while the worker sits in a slow read.
TEST(DevsimCancel, RaisedFromAnotherThreadEndsARunningTransferEarly) {
  // The realistic profile sleeps the simulated time, so the 1 MiB save at 0x08000000 runs long
  // enough to be cancelled midway.
  TDevsimFixture Sim;
  Sim.Set("Simulator", "Profile", "realistic");
  Sim.Set("Simulator", "ReadBytesPerSecond", "100000"); // 1 MiB would take ten seconds
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  int* Cancel = Lib.getCancelPointer();
  fs::path File = fs::path(Sim.Folder()) / "saved.bin";
  // 1234 is a sentinel that the worker overwrites only when saveMemoryToFile returns. Still seeing
  // it after 100 ms means the save is in progress.
  std::atomic<int> Status{1234};
  auto Start = steady_clock::now();
  std::thread Worker(
      [&] { Status = Lib.saveMemoryToFile(0x08000000, 0x100000, File.wstring().c_str()); });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(Status.load(), 1234) << "still running";
  // The flag is a plain int that the worker reads inside the library. atomic_ref makes this
  // cross-thread store an atomic access rather than a data race.
  std::atomic_ref<int>(*Cancel).store(1);
  Worker.join();
  EXPECT_NE(Status.load(), 0);
  // Two seconds is far below the roughly ten seconds the full save would take, so the flag ended
  // it early.
  EXPECT_LT(steady_clock::now() - Start, milliseconds(2000));
  EXPECT_FALSE(fs::exists(File));
}

namespace {
// TCallBacks takes plain function pointers with no context, so the callbacks report through these
// globals. The globals outlive the test and are reset before counting.
int GInits = 0;
int GLogs = 0;
int GLastDone = -1;
int GLastTotal = -1;
void OnInit() {
  ++GInits;
}
void OnLog(int, const wchar_t* Text) {
  // The bool adds 1 for each non-empty message and 0 for a null or empty one.
  GLogs += Text != nullptr && *Text != 0;
}
void OnBar(int Done, int Total) {
  GLastDone = Done;
  GLastTotal = Total;
}
} // namespace

// A 0x30000-byte read must call the start callback once, send at least one message and end its
// progress with Done equal to Total. Once the callbacks are replaced by an empty TCallBacks, a
// later read reaches none of them.
TEST(DevsimCallbacks, TransfersReportStartProgressAndMessages) {
  TDevsimFixture Sim;
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.setDisplayCallbacks(TCallBacks{&OnInit, &OnLog, &OnBar});
  Lib.Open(Sim.Folder());
  // The counters are reset after Open so that only the Read's own callbacks are counted.
  GInits = GLogs = 0;
  Lib.Read(0x08000000, 0x30000);
  EXPECT_EQ(GInits, 1);
  EXPECT_GE(GLogs, 1);
  EXPECT_EQ(GLastDone, 0x30000);
  EXPECT_EQ(GLastTotal, 0x30000);
  Lib.setDisplayCallbacks(TCallBacks{});
  Lib.Read(0x08000000, 16);
  EXPECT_EQ(GInits, 1) << "cleared callbacks are not called";
}

// In the default instant profile, each export still writes its simulated time to stats.log as
// "export simulated wall" in microseconds, but nothing sleeps.
TEST(DevsimTiming, StatsCarryTheLinkModelsTimeWithoutSleepingWhenInstant) {
  TDevsimFixture Sim;
  Sim.Set("Simulator", {{"StatsFile", "stats.log"},
                        {"ReadBytesPerSecond", "1000000"},
                        {"WriteBytesPerSecond", "500000"},
                        {"CallLatencyUs", "1000"},
                        {"EraseUsPer4K", "30000"},
                        {"ProgramUsPer4K", "100"}});
  auto Start = steady_clock::now();
  {
    TSimLibrary Lib(Sim.LibraryPath());
    Lib.Open(Sim.Folder());
    ASSERT_TRUE(Lib.Choose("MX25U12835F_TESSERA"));
    Lib.Read(0x08000000, 100000);
    ASSERT_EQ(Lib.Download(Sim.Folder(), 0x90100000, Bytes(8192, 1)), 0);
    unsigned Sectors[] = {1};
    ASSERT_EQ(Lib.sectorErase(Sectors, 1, nullptr), 0);
  }
  const auto Took = steady_clock::now() - Start;
  // The three simulated times add up to 1139584 us, which exceeds this 1000 ms bound, so passing
  // proves that no sleep took place.
  EXPECT_LT(Took, milliseconds(1000)) << "instant never sleeps";
  // Every export call has a line; only the transfers have a simulated time.
  std::vector<std::string> Transfers;
  int64_t WallUs = 0;
  size_t Calls = 0;
  // StatsFile is resolved against the library's folder, where devsim.ini lies, not against the
  // fixture root.
  std::ifstream In(fs::path(Sim.LibraryFolder()) / "stats.log");
  for (std::string Line; std::getline(In, Line);) {
    std::istringstream Fields(Line);
    std::string Export;
    int64_t Simulated = -1, Wall = -1;
    // The ASSERT stops at the first malformed line, since the chained operator>> fails on a
    // missing or non-numeric field.
    ASSERT_TRUE(Fields >> Export >> Simulated >> Wall) << Line;
    EXPECT_GE(Wall, 0) << Line;
    WallUs += Wall;
    ++Calls;
    // Calls with zero simulated time are counted but left out of the transfer list.
    if (Simulated != 0)
      Transfers.push_back(Export + " " + std::to_string(Simulated));
  }
  EXPECT_EQ(Transfers, (std::vector<std::string>{
                           "readMemory 101000",  // 1000 + 100000 bytes at 1 MB/s
                           "downloadFile 77584", // 1000 + 2 x 30000 + 16384 + 2 x 100
                           "sectorErase 961000", // 1000 + 32 x 30000 (128 KiB)
                       }));
  // Having more lines than transfers shows that the non-transfer exports are logged too.
  EXPECT_GT(Calls, Transfers.size());
  // Each call's wall time is measured inside the timed span, so their sum cannot exceed it.
  EXPECT_LE(WallUs, duration_cast<microseconds>(Took).count());
}

// The wall time of a call is the time it really took: the realistic link's sleep.
TEST(DevsimTiming, StatsCarryTheWallTimeOfEachCall) {
  // A read rate of 0 adds no byte time, so the 16-byte read simulates the 50000 us latency alone.
  // The realistic profile sleeps that time, so the wall time lies between 50000 and the span
  // measured around Read.
  TDevsimFixture Sim;
  Sim.Set("Simulator", "StatsFile", "stats.log");
  Sim.Set("Simulator", "Profile", "realistic");
  Sim.Set("Simulator", "ReadBytesPerSecond", "0");
  Sim.Set("Simulator", "CallLatencyUs", "50000");
  {
    TSimLibrary Lib(Sim.LibraryPath());
    Lib.Open(Sim.Folder());
    auto Start = steady_clock::now();
    Lib.Read(0x08000000, 16);
    const auto Took = duration_cast<microseconds>(steady_clock::now() - Start).count();
    std::ifstream In(fs::path(Sim.LibraryFolder()) / "stats.log");
    std::string Last;
    // rfind at position 0 acts as a prefix test. The last readMemory line is the one from the Read
    // timed above.
    for (std::string Line; std::getline(In, Line);)
      if (Line.rfind("readMemory ", 0) == 0)
        Last = Line;
    std::istringstream Fields(Last);
    std::string Export;
    int64_t Simulated = -1, Wall = -1;
    ASSERT_TRUE(Fields >> Export >> Simulated >> Wall) << Last;
    EXPECT_EQ(Export, "readMemory");
    EXPECT_EQ(Simulated, 50000);
    EXPECT_GE(Wall, 50000);
    EXPECT_LE(Wall, Took);
  }
}

// With zero latency only the byte time counts. The 95 ms floor leaves 5 ms of timer slack, and the
// 1500 ms ceiling leaves room for scheduling delays.
TEST(DevsimTiming, RealisticProfileSleepsTheSimulatedTime) {
  TDevsimFixture Sim;
  Sim.Set("Simulator", "Profile", "realistic");
  Sim.Set("Simulator", "ReadBytesPerSecond", "640000");
  Sim.Set("Simulator", "CallLatencyUs", "0");
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  auto Start = steady_clock::now();
  Lib.Read(0x08000000, 64000); // 100 ms at this rate
  auto Took = steady_clock::now() - Start;
  EXPECT_GE(Took, milliseconds(95));
  EXPECT_LT(Took, milliseconds(1500));
}
