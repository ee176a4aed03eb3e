/*
 * Tests the probe that reads the firmware's region record out of internal flash and turns it into
 * the items of the file-system region list. Each test calls ReadFileSystemInfo against the
 * simulated device, then checks whether the list was refilled, what items it holds, the log and
 * the library trace. Lists start as {"old item"}, so a test can tell a replaced list from one left
 * alone. Fault keys set on the simulator drive the failure paths. A fresh simulated device built
 * from chosen [Boot] keys stands in for each firmware variant.
 */
#include "support/DeviceTestSupport.h"

#include <filesystem>

#include "device/DeviceOperations.h"
#include "programmer/StatusText.h"

using namespace tesspack::device;

namespace {

using TBootKeys = std::vector<std::pair<std::string, std::string>>;

// The probe with its answer whether the list was refilled.
bool Probe(TTestHost& Host, const TDeviceOptions& Options, std::vector<std::string>& Regions) {
  // Refilled starts false and changes only through ReadFileSystemInfo's reference, so it stays
  // false on any path that leaves it untouched.
  bool Refilled = false;
  ReadFileSystemInfo(Host, Options, Regions, Refilled);
  return Refilled;
}

class RegionProbe : public TDeviceTest {
protected:
  // Probes a new device made with the [Boot] keys given (they shape the
  // firmware only when the device is first made); returns whether the list
  // was refilled.
  bool ProbeNewDevice(const TBootKeys& Boot, std::vector<std::string>& Regions) {
    // A second simulated device, separate from the fixture's Sim, so each table case gets firmware
    // built from its own keys; it lives only for this call.
    TDevsimFixture Device;
    for (const auto& [Key, Value] : Boot)
      Device.Set("Boot", Key, Value);
    // A copy of the options is pointed at the new device's folder, so the fixture's Options still
    // aim at Sim for any later step of the same test.
    TDeviceOptions O = Options;
    O.CubeProgPath = Device.Folder();
    // Cleared so that Host.Lines afterwards holds only this probe's log, which the out-of-range
    // test compares whole.
    Host.Lines.clear();
    return Probe(Host, O, Regions);
  }
};

} // namespace

TEST_F(RegionProbe, ListsTheRegionsOfTheDefaultFirmware) {
  std::vector<std::string> Regions = {"old item"};
  EXPECT_TRUE(Probe(Host, Options, Regions));
  EXPECT_EQ(Regions, (std::vector<std::string>{"0090100000 # 15 MB", "0100000000 # 64 MB"}));

  // The probe makes two reads on the main thread: the 4-byte word at 08000004, then the block
  // 08010000 - 08010087 (0x87 + 1 = 136 bytes) from which the items come.
  std::vector<std::string> Expected = OpeningLines();
  for (const char* L : {"", "Read file system information ...", "", "READ 08000004 - 08000007 ...",
                        "READ 08010000 - 08010087 ..."})
    Expected.push_back(L);
  for (const auto& L : ClosingLines(false)) // no DEBUG line for the probe
    Expected.push_back(L);
  EXPECT_EQ(Host.Lines, Expected);

  // Internal flash only, on the main thread: no worker transfer, and no
  // loader before the reads; then each loader of the installation is
  // handed to the library once, for the addresses its record names.
  EXPECT_EQ(
      Trace({"connectStLink", "setExternalLoader", "readMemory", "saveMemoryToFile", "downloadFile",
             "getCancelPointer", "reset", "disconnect"}),
      (std::vector<std::string>{
          "connectStLink serial=0670FF3638425743 connectionMode=2 resetMode=1 frequency=4000 -> 0",
          "readMemory address=0x08000004 size=4 -> 0",
          "readMemory address=0x08010000 size=136 -> 0",
          "setExternalLoaderPath path=MT29F2G_TESSERA.stldr -> ok",
          "setExternalLoaderPath path=MX25U12835F_TESSERA.stldr -> ok", "reset mode=1 -> 0",
          "disconnect"}));
}

// Which loader reaches each region, from the loaders' own records; a
// region no loader of the installation names gets none.
TEST_F(RegionProbe, NamesTheLoaderThatReachesEachRegion) {
  // This overload fills Loaders in step with Regions: item i of Loaders names the loader that
  // reaches item i of Regions.
  std::vector<std::string> Regions, Loaders;
  bool Refilled = false;
  ReadFileSystemInfo(Host, Options, Regions, Loaders, Refilled);
  ASSERT_TRUE(Refilled);
  EXPECT_EQ(Regions, (std::vector<std::string>{"0090100000 # 15 MB", "0100000000 # 64 MB"}));
  EXPECT_EQ(Loaders, (std::vector<std::string>{"MX25U12835F_TESSERA", "MT29F2G_TESSERA"}));

  // Deleting a loader file from the installation's loader folder leaves its region, the second
  // item 0100000000, with an empty loader name on the next probe, while the first region keeps its
  // match.
  std::filesystem::remove(std::filesystem::path(Sim.Folder()) / "bin/ExternalLoader" /
                          "MT29F2G_TESSERA.stldr");
  ReadFileSystemInfo(Host, Options, Regions, Loaders, Refilled);
  EXPECT_EQ(Loaders, (std::vector<std::string>{"MX25U12835F_TESSERA", ""}));
}

// Version 3 counts both address and size in KiB: 0x00240400 * 1024 = 0x90100000, 0x3C00 KiB = 15
// MB, and 0xFFFFFFFF KiB gives 3FFFFFFFC00. Versions 0 and 2 take bytes, so 1000 stays "# 1000"
// with no unit. Entries with a zero address or zero size yield no item. With ConfigVersion -1,
// only the 0x0801A001 reset vector falls back to the legacy region word, and an erased word yields
// nothing.
TEST_F(RegionProbe, TurnsEachFirmwareRecordIntoItsItems) {
  const struct {
    const char* What;
    TBootKeys Boot;
    std::vector<std::string> Items;
  } Cases[] = {
      {"legacy firmware",
       {{"ResetVector", "0x0801A001"},
        {"ConfigVersion", "-1"},
        {"LegacyRegionAddress", "0x90000000"}},
       {"90000000 # 15 MB"}},
      {"legacy firmware, erased region word",
       {{"ResetVector", "0x0801A001"},
        {"ConfigVersion", "-1"},
        {"LegacyRegionAddress", "0xFFFFFFFF"}},
       {}},
      {"no record, not the legacy handler",
       {{"ResetVector", "0x08010001"},
        {"ConfigVersion", "-1"},
        {"LegacyRegionAddress", "0x90000000"}},
       {}},
      {"a record wins over the legacy word",
       {{"ResetVector", "0x0801A001"},
        {"ConfigVersion", "2"},
        {"LegacyRegionAddress", "0x90000000"},
        {"Region1", "0x08100000,0x40000"},
        {"Region2", "0,0"}},
       {"08100000 # 256 KB"}},
      {"version 2 skips empty entries",
       {{"ConfigVersion", "2"},
        {"Region1", "0x90100000,0x00F00000"},
        {"Region2", "0,0"},
        {"Region3", "0x91000000,0"},
        {"Region4", "0,0x1000"}},
       {"90100000 # 15 MB"}},
      {"version 0, sizes without unit",
       {{"ConfigVersion", "0"}, {"Region1", "0x90100000,1000"}, {"Region2", "0x90200000,0x100000"}},
       {"90100000 # 1000", "90200000 # 1 MB"}},
      {"version 3 counts KiB, beyond 4 GiB",
       {{"ConfigVersion", "3"},
        {"Region1", "0x00240400,0x00003C00"},
        {"Region2", "0x00400000,0x00010000"},
        {"Region3", "0x40000000,0x00100000"},
        {"Region4", "0xFFFFFFFF,0x1"}},
       {"0090100000 # 15 MB", "0100000000 # 64 MB", "10000000000 # 1 GB", "3FFFFFFFC00 # 1 KB"}},
      {"version 7 reads as version 3",
       {{"ConfigVersion", "7"}, {"Region1", "0x00240400,0x00003C00"}, {"Region2", "0,0"}},
       {"0090100000 # 15 MB"}},
      {"empty record", {{"ConfigVersion", "3"}, {"Region1", "0,0"}, {"Region2", "0,0"}}, {}},
      {"handler at the start of flash",
       {{"ResetVector", "0x08000000"},
        {"ConfigVersion", "2"},
        {"Region1", "0x90100000,0x10000"},
        {"Region2", "0,0"}},
       {"90100000 # 64 KB"}},
      {"last handler whose block fits",
       {{"ResetVector", "0x0803FF77"},
        {"ConfigVersion", "2"},
        {"Region1", "0x90100000,0x10000"},
        {"Region2", "0,0"}},
       {"90100000 # 64 KB"}},
  };
  for (const auto& C : Cases) {
    std::vector<std::string> Regions = {"old item"};
    // An empty result still counts as a refill: the erased-word and empty-record cases return true
    // and clear "old item".
    EXPECT_TRUE(ProbeNewDevice(C.Boot, Regions)) << C.What;
    EXPECT_EQ(Regions, C.Items) << C.What;
  }
}

TEST_F(RegionProbe, LeavesTheListAloneWhenTheHandlerIsOutOfRange) {
  // These handler addresses lie just outside the accepted span: 0x08000000 and 0x0803FF77 pass in
  // the table above, while 0x07FFFFFF and 0x0803FF78 are refused here.
  for (const char* Vector :
       {"0x07FFFFFF", "0x0803FF78", "0x0803FF79", "0x20000001", "0xFFFFFFFF"}) {
    std::vector<std::string> Regions = {"old item"};
    EXPECT_FALSE(ProbeNewDevice({{"ResetVector", Vector}}, Regions)) << Vector;
    EXPECT_EQ(Regions, std::vector<std::string>{"old item"}) << Vector;
    // The log stops after the 4-byte vector read: once the handler is refused, the record block is
    // never read.
    std::vector<std::string> Expected = OpeningLines();
    for (const char* L :
         {"", "Read file system information ...", "", "READ 08000004 - 08000007 ..."})
      Expected.push_back(L);
    for (const auto& L : ClosingLines(false))
      Expected.push_back(L);
    EXPECT_EQ(Host.Lines, Expected) << Vector;
  }
}

// Without a programmer folder the probe returns false before logging anything or loading the
// library.
TEST_F(RegionProbe, DoesNothingWithoutAProgrammerFolder) {
  Options.CubeProgPath.clear();
  std::vector<std::string> Regions = {"old item"};
  EXPECT_FALSE(Probe(Host, Options, Regions));
  EXPECT_EQ(Regions, std::vector<std::string>{"old item"});
  EXPECT_TRUE(Host.Lines.empty());
  EXPECT_TRUE(Sim.TraceLines().empty()); // the library was not even loaded
}

TEST_F(RegionProbe, AFailedReadClosesTheSessionAndKeepsTheList) {
  // The second readMemory call, the record block read, returns -5; the list must stay as it was,
  // and reset and disconnect must still run.
  Sim.Set("Faults", "Fail1", "readMemory:2:-5");
  std::vector<std::string> Regions = {"old item"};
  EXPECT_EQ(ErrorOf([&] { Probe(Host, Options, Regions); }),
            "Reading the device's memory failed: the programmer library reported an error (-5)");
  EXPECT_EQ(Regions, std::vector<std::string>{"old item"});
  // The failure reaches the caller as the thrown error, not as a log line: the block's READ line
  // is followed directly by the closing lines.
  std::vector<std::string> Expected = {"READ 08010000 - 08010087 ..."};
  for (const auto& L : ClosingLines(false))
    Expected.push_back(L);
  EXPECT_EQ(LogFrom("READ 08010000"), Expected);
  EXPECT_EQ(Trace({"reset", "disconnect"}),
            (std::vector<std::string>{"reset mode=1 -> 0", "disconnect"}));
}

TEST_F(RegionProbe, NoProbeAttached) {
  // With no probe found, only the connect line is logged, since nothing was opened that needs
  // closing.
  Sim.Set("Probes", "Count", "0");
  std::vector<std::string> Regions = {"old item"};
  EXPECT_EQ(ErrorOf([&] { Probe(Host, Options, Regions); }),
            tesspack::programmer::ProbeNotFoundMessage());
  EXPECT_EQ(Host.Lines, std::vector<std::string>{"ST-LINK connect ..."});
  EXPECT_EQ(Regions, std::vector<std::string>{"old item"});
}

TEST_F(RegionProbe, KeepsTheRegionsWhenTheTeardownFailsAfterwards) {
  const struct {
    const char* Fault;
    std::string Message;
  } Cases[] = {{"reset:1:-3",
                "Resetting the device failed: the programmer library could not read or write "
                "a file; check the free space of the temporary folder (-3)"}};
  for (const auto& C : Cases) {
    // The reset fails after the record was read. The error still reaches the caller, yet Refilled
    // is true, the list already holds the new items, and the disconnect is still the last logged
    // step.
    Sim.Set("Faults", "Fail1", C.Fault);
    std::vector<std::string> Regions = {"old item"};
    bool Refilled = false;
    EXPECT_EQ(ErrorOf([&] { ReadFileSystemInfo(Host, Options, Regions, Refilled); }), C.Message);
    EXPECT_TRUE(Refilled);
    EXPECT_EQ(Regions, (std::vector<std::string>{"0090100000 # 15 MB", "0100000000 # 64 MB"}));
    EXPECT_EQ(Host.Lines.back(), "ST-LINK disconnect ...");
  }
}
