// The two releases the simulator models: the probe record and its spacing, the call order
// probes need, the connect record's speed, how a loader argument becomes a file, and the
// buffers readMemory lends.
#include "SimLibrary.h"
#include "support/DevsimFixture.h"
#include "support/LogLines.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Every test that loops over this array runs once per release, so each expectation holds for both
// Old and Current unless a case picks its value by release.
const TDevsimRelease Releases[] = {TDevsimRelease::Old, TDevsimRelease::Current};

TEST(DevsimRelease, ProbeRecordsAreSpacedByTheReleasesRecordSize) {
  for (TDevsimRelease Release : Releases) {
    SCOPED_TRACE(TDevsimFixture::ReleaseName(Release));
    TDevsimFixture Sim(Release);
    Sim.Set("Probes", "Count", "3");
    TSimLibrary Lib(Sim.LibraryPath());
    Lib.setLoadersPath((Sim.Folder() + "/bin").c_str());
    unsigned char* List = nullptr;
    ASSERT_EQ(Lib.getStLinkList(&List, 0), 3);
    // The list is read at the release's own record size, 308 bytes for Old and 312 for Current.
    // With three probes, record 1 starts at 308 or 312 and record 2 at 616 or 624, so reading at
    // the wrong size misplaces every record after the first.
    size_t Stride = Release == TDevsimRelease::Old ? 308 : 312;
    for (int I = 0; I < 3; ++I) {
      TProbeRecord R{};
      // Copying Stride bytes into the 312-byte record, value-initialised by {}, leaves its last
      // four bytes zero under Old.
      std::memcpy(R.Bytes, List + Stride * static_cast<size_t>(I), Stride);
      EXPECT_EQ(R.Int(ProbeIndex), I);
      EXPECT_EQ(R.Text(ProbeSerial, 33), "0670FF36384257" + std::to_string(43 + I));
      EXPECT_EQ(R.Int(ProbeSpeed), 0); // listed as reliable, or (old) the zeros copied in
    }
  }
}

TEST(DevsimRelease, CurrentListsNoProbeBeforeTheLoadersPath) {
  for (TDevsimRelease Release : Releases) {
    SCOPED_TRACE(TDevsimFixture::ReleaseName(Release));
    TDevsimFixture Sim(Release);
    TSimLibrary Lib(Sim.LibraryPath());
    unsigned char* List = nullptr;
    // Before the loaders path is set, Old already lists its probe while Current lists none. After
    // it is set, both list exactly one.
    EXPECT_EQ(Lib.getStLinkList(&List, 0), Release == TDevsimRelease::Old ? 1 : 0);
    Lib.setLoadersPath((Sim.Folder() + "/bin").c_str());
    EXPECT_EQ(Lib.getStLinkList(&List, 0), 1);
  }
}

TEST(DevsimRelease, CurrentConnectsOnlyWithSpeedZeroOrOne) {
  struct {
    TDevsimRelease Release;
    int32_t Speed;
    int Status;
  } Cases[] = {{TDevsimRelease::Current, 0, 0},
               {TDevsimRelease::Current, 1, 0},
               {TDevsimRelease::Current, 2, -6},
               {TDevsimRelease::Current, -1, -6},
               {TDevsimRelease::Old, 0x55AA55AA, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(TDevsimFixture::ReleaseName(C.Release)) + " speed " +
                 std::to_string(C.Speed));
    TDevsimFixture Sim(C.Release);
    TSimLibrary Lib(Sim.LibraryPath());
    std::vector<TProbeRecord> List;
    // List sets the loaders path first, which Current needs before it lists any probe.
    ASSERT_EQ(Lib.List(Sim, List), 1);
    TProbeRecord P = List[0];
    P.SetInt(ProbeSpeed, C.Speed);
    EXPECT_EQ(Lib.connectStLink(P), C.Status);
    unsigned char* Data = nullptr;
    // Comparing two booleans checks both directions: a read succeeds after a successful connect
    // and fails after a refused one.
    EXPECT_EQ(Lib.readMemory(0x20000000, &Data, 4) == 0, C.Status == 0) << "connected or not";
  }
}

TEST(DevsimRelease, LoaderArgumentsBecomeFilesByTheReleasesRule) {
  struct {
    TDevsimRelease Release;
    std::string Argument;
    bool Found;
  } Cases[] = {
      {TDevsimRelease::Old, "MX25U12835F_TESSERA", true},
      {TDevsimRelease::Old, "MX25U12835F_TESSERA.stldr", true},
      {TDevsimRelease::Old, "/somewhere/else/MX25U12835F_TESSERA.bin", true}, // base name only
      {TDevsimRelease::Current, "MX25U12835F_TESSERA", false},                // a bare name fails
      {TDevsimRelease::Current, "MX25U12835F_TESSERA.stldr", true},
      {TDevsimRelease::Current, "/somewhere/else/MX25U12835F_TESSERA.stldr", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(TDevsimFixture::ReleaseName(C.Release)) + " " + C.Argument);
    TDevsimFixture Sim(C.Release);
    TSimLibrary Lib(Sim.LibraryPath());
    Lib.Open(Sim.Folder());
    unsigned char* Info = nullptr;
    Lib.setExternalLoaderPath(C.Argument.c_str(), &Info);
    // Info stays null when no loader file was found, so its null-ness reports the outcome.
    EXPECT_EQ(Info != nullptr, C.Found);
    unsigned char* Data = nullptr;
    // A read at 0x90000000 succeeds exactly when the loader was found.
    EXPECT_EQ(Lib.readMemory(0x90000000, &Data, 4) == 0, C.Found);
    // The trace records the argument as passed, not the file it resolved to, followed by "ok" or
    // "missing".
    EXPECT_EQ(LineStartingWith(Sim.TraceLines(), "setExternalLoaderPath "),
              "setExternalLoaderPath path=" + C.Argument + (C.Found ? " -> ok" : " -> missing"));
  }
}

TEST(DevsimRelease, CurrentLendsEachReadBufferUntilItIsFreed) {
  TDevsimFixture Sim(TDevsimRelease::Current);
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  unsigned char* First = nullptr;
  unsigned char* Second = nullptr;
  unsigned char* Empty = nullptr;
  // First reads 0x2001FF00 and Second reads 0x2001FF04. Their first bytes, 0x01 and 0xEF, tell the
  // two buffers apart.
  ASSERT_EQ(Lib.readMemory(0x2001FF00, &First, 4), 0);
  ASSERT_EQ(Lib.readMemory(0x2001FF04, &Second, 4), 0);
  // Even a zero-byte read hands back a non-null buffer, which must be freed like the others.
  ASSERT_EQ(Lib.readMemory(0x2001FF04, &Empty, 0), 0);
  EXPECT_NE(First, Second);
  EXPECT_NE(Empty, nullptr);
  EXPECT_EQ(First[0], 0x01) << "a later read leaves a lent buffer alone";
  EXPECT_EQ(Second[0], 0xEF);
  // The trace is cleared so that it holds only the five lines of the frees below. The three
  // distinct buffers report "ok"; the second free of First and the null pointer report "unknown".
  Sim.ClearTrace();
  Lib.freeLibraryMemory(First);
  Lib.freeLibraryMemory(Second);
  Lib.freeLibraryMemory(Empty);
  Lib.freeLibraryMemory(First); // given back twice
  Lib.freeLibraryMemory(nullptr);
  std::vector<std::string> Expected = {"freeLibraryMemory -> ok", "freeLibraryMemory -> ok",
                                       "freeLibraryMemory -> ok", "freeLibraryMemory -> unknown",
                                       "freeLibraryMemory -> unknown"};
  EXPECT_EQ(Sim.TraceLines(), Expected);
}

TEST(DevsimRelease, OldReusesOneBufferAndIgnoresFreeLibraryMemory) {
  TDevsimFixture Sim(TDevsimRelease::Old);
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  unsigned char* Data = nullptr;
  ASSERT_EQ(Lib.readMemory(0x2001FF00, &Data, 4), 0);
  Sim.ClearTrace();
  Lib.freeLibraryMemory(Data);
  EXPECT_TRUE(Sim.TraceLines().empty()) << "the old release has no such call";
  // The second read goes into the same Data after freeLibraryMemory and still succeeds with the
  // byte at 0x2001FF04.
  ASSERT_EQ(Lib.readMemory(0x2001FF04, &Data, 4), 0);
  EXPECT_EQ(Data[0], 0xEF) << "freeing did nothing to the library's own buffer";
}

} // namespace
