// Probes, connection and the call trace.
#include "SimLibrary.h"
#include "support/DevsimFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

// The named offsets index the raw probe record. Text reads at most the given length and stops at a
// terminator; Int reads a numeric field. The default probe has these values without any probe
// section.
TEST(DevsimProbes, DefaultProbeFieldsSitAtTheirOffsets) {
  TDevsimFixture Sim;
  TSimLibrary Lib(Sim.LibraryPath());
  std::vector<TProbeRecord> List;
  ASSERT_EQ(Lib.List(Sim, List), 1);
  EXPECT_EQ(List[0].Text(ProbeSerial, 33), "0670FF3638425743");
  EXPECT_EQ(List[0].Text(ProbeFirmware, 20), "V3J7M2");
  EXPECT_EQ(List[0].Text(ProbeVoltage, 5), "3.28");
  EXPECT_EQ(List[0].Int(ProbeFrequency), 4000);
  EXPECT_EQ(List[0].Text(ProbeBoard, 100), "Tessera");
}

// Probe sections count from 0: Probe1 configures the second listed record, and the first record
// keeps the default serial.
TEST(DevsimProbes, SeveralProbesAndFullLengthSerial) {
  TDevsimFixture Sim;
  const std::string Long33 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456";
  Sim.Set("Probes", "Count", "2");
  Sim.Set("Probe1", "SerialNumber", Long33);
  Sim.Set("Probe1", "TargetVoltage", "1.80");
  Sim.Set("Probe1", "Frequency", "24000");
  TSimLibrary Lib(Sim.LibraryPath());
  std::vector<TProbeRecord> List;
  ASSERT_EQ(Lib.List(Sim, List), 2);
  EXPECT_EQ(List[0].Text(ProbeSerial, 33), "0670FF3638425743");
  // 33 characters fill the field with no terminator; the next field follows directly.
  EXPECT_EQ(List[1].Text(ProbeSerial, 33), Long33);
  EXPECT_EQ(List[1].Text(ProbeVoltage, 5), "1.80");
  EXPECT_EQ(List[1].Int(ProbeFrequency), 24000);
  // A probe with a serial that fills the whole 33-character field still connects.
  EXPECT_EQ(Lib.connectStLink(List[1]), 0);
}

// With no probe, getStLinkList returns 0 and leaves the caller's pointer on the sentinel instead
// of setting it. Connecting with the unlisted zeroed record then fails.
TEST(DevsimProbes, NoProbeLeavesThePointerAndRefusesConnect) {
  TDevsimFixture Sim;
  Sim.Set("Probes", "Count", "0");
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.setLoadersPath((Sim.Folder() + "/bin").c_str());
  TProbeRecord Sentinel{};
  unsigned char* List = Sentinel.Bytes;
  EXPECT_EQ(Lib.getStLinkList(&List, 0), 0);
  EXPECT_EQ(List, Sentinel.Bytes);
  EXPECT_NE(Lib.connectStLink(Sentinel), 0);
}

// Memory access and reset need a connection. The record's serial must match a listed one, so a
// serial whose first byte is changed to 'X' is refused and the library stays unconnected.
// disconnect shuts access again.
TEST(DevsimProbes, ConnectNeedsAListedSerialAndGatesMemoryAccess) {
  TDevsimFixture Sim;
  TSimLibrary Lib(Sim.LibraryPath());
  std::vector<TProbeRecord> List;
  ASSERT_EQ(Lib.List(Sim, List), 1);
  unsigned char* Data = nullptr;
  EXPECT_NE(Lib.readMemory(0x08000000, &Data, 4), 0) << "reads need a connection";
  EXPECT_NE(Lib.reset(1), 0);

  TProbeRecord Other = List[0];
  Other.SetByte(ProbeSerial, 'X');
  EXPECT_NE(Lib.connectStLink(Other), 0);
  EXPECT_NE(Lib.readMemory(0x08000000, &Data, 4), 0);

  ASSERT_EQ(Lib.connectStLink(List[0]), 0);
  EXPECT_EQ(Lib.readMemory(0x08000000, &Data, 4), 0);
  EXPECT_EQ(Lib.reset(0), 0);
  EXPECT_NE(Lib.reset(3), 0) << "only software, hardware and core reset exist";
  Lib.disconnect();
  EXPECT_NE(Lib.readMemory(0x08000000, &Data, 4), 0);
}

// A whole session as the tool runs it, and every other export once: the trace is the
// contract the other layers' tests compare against.
TEST(DevsimTrace, OneLinePerCallInTheDocumentedForm) {
  // List traces as setLoadersPath then getStLinkList. Choose passes a name that already ends in
  // .stldr unchanged. Read, Write and Download trace as readMemory, writeMemory and downloadFile,
  // each line with its arguments and result.
  TDevsimFixture Sim;
  {
    TSimLibrary Lib(Sim.LibraryPath());
    Lib.setDisplayCallbacks(TCallBacks{});
    std::vector<TProbeRecord> List;
    ASSERT_EQ(Lib.List(Sim, List), 1);
    TProbeRecord P = List[0];
    // The mode bytes set in the record appear in the connect line, together with the record's
    // frequency of 4000.
    P.SetByte(ProbeConnectionMode, 2);
    P.SetByte(ProbeResetMode, 1);
    ASSERT_EQ(Lib.connectStLink(P), 0);
    ASSERT_TRUE(Lib.Choose("MX25U12835F_TESSERA.stldr"));
    EXPECT_FALSE(Lib.Choose("NO_SUCH_LOADER.stldr"));
    Lib.Read(0x08000004, 4);
    ASSERT_EQ(Lib.Write(0x20000000, Bytes(16, 0x55)), 0);
    std::wstring Temp = std::filesystem::path(Sim.Folder() + "/temp.bin").wstring();
    ASSERT_EQ(Lib.saveMemoryToFile(0x90100000, 32768, Temp.c_str()), 0);
    ASSERT_EQ(Lib.Download(Sim.Folder(), 0x90100000, Bytes(71680, 0x12)), 0);
    unsigned Sectors[] = {10, 11, 12};
    ASSERT_EQ(Lib.sectorErase(Sectors, 3, nullptr), 0);
    // A count of 2 uses only the first two array entries, as the trace shows.
    ASSERT_EQ(Lib.sectorErase(Sectors, 2, "MX25U12835F_TESSERA"), 0);
    Lib.getCancelPointer();
    ASSERT_EQ(Lib.reset(1), 0);
    Lib.removeExternalLoader("MX25U12835F_TESSERA");
    Lib.deleteLoaders();
    Lib.disconnect();
    Lib.deleteInterfaceList();
  }
  const std::vector<std::string> Expected = {
      "setDisplayCallbacks",
      "setLoadersPath path=" + Sim.Folder() + "/bin",
      "getStLinkList shared=0 -> 1",
      "connectStLink serial=0670FF3638425743 connectionMode=2 resetMode=1 frequency=4000 -> 0",
      "setExternalLoaderPath path=MX25U12835F_TESSERA.stldr -> ok",
      "setExternalLoaderPath path=NO_SUCH_LOADER.stldr -> missing",
      "readMemory address=0x08000004 size=4 -> 0",
      "writeMemory address=0x20000000 size=16 -> 0",
      "saveMemoryToFile address=0x90100000 size=32768 -> 0",
      "downloadFile address=0x90100000 size=71680 skipErase=0 verify=0 -> 0",
      "sectorErase sectors=10,11,12 flash=null -> 0",
      "sectorErase sectors=10,11 flash=MX25U12835F_TESSERA -> 0",
      "getCancelPointer",
      "reset mode=1 -> 0",
      "removeExternalLoader path=MX25U12835F_TESSERA",
      "deleteLoaders",
      "disconnect",
      "deleteInterfaceList",
  };
  EXPECT_EQ(Sim.TraceLines(), Expected);
}

// Each load appends to the one trace file. ClearTrace empties it, and an empty TraceFile setting
// stops writing.
TEST(DevsimTrace, LoadsAppendToOneFileAndClearTraceEmptiesIt) {
  TDevsimFixture Sim;
  for (int I = 0; I < 2; ++I) {
    TSimLibrary Lib(Sim.LibraryPath());
    Lib.deleteInterfaceList();
  }
  EXPECT_EQ(Sim.TraceLines(),
            (std::vector<std::string>{"deleteInterfaceList", "deleteInterfaceList"}));
  Sim.ClearTrace();
  EXPECT_TRUE(Sim.TraceLines().empty());
  Sim.Set("Simulator", "TraceFile", "");
  {
    TSimLibrary Lib(Sim.LibraryPath());
    Lib.deleteInterfaceList();
  }
  EXPECT_TRUE(Sim.TraceLines().empty()) << "an empty TraceFile turns the trace off";
}

// Each probe reaches a device of its own: flash in its own state folder (the first probe's
// where a single probe keeps it), RAM of its own, boot firmware on each.
TEST(DevsimProbes, EachProbeReachesADeviceOfItsOwn) {
  // Each probe has a device of its own. Probe 2 sees none of probe 1's flash and RAM writes and
  // still has fresh debug words and boot firmware. Reconnecting probe 1 in the same load finds
  // both its flash and its RAM.
  TDevsimFixture Sim;
  Sim.Set("Probes", "Count", "3");
  {
    TSimLibrary Lib(Sim.LibraryPath());
    std::vector<TProbeRecord> List;
    ASSERT_EQ(Lib.List(Sim, List), 3);
    ASSERT_EQ(Lib.connectStLink(List[1]), 0);
    ASSERT_EQ(Lib.Download(Sim.Folder(), 0x08100000, Bytes(8192, 0xA5)), 0);
    ASSERT_EQ(Lib.Write(0x20000000, Bytes(16, 0x55)), 0);
    Lib.disconnect();

    ASSERT_EQ(Lib.connectStLink(List[2]), 0);
    EXPECT_EQ(Lib.Read(0x08100000, 8192), Bytes(8192, 0xFF)) << "another device's flash";
    EXPECT_EQ(Lib.Read(0x20000000, 16), Bytes(16, 0)) << "another device's RAM";
    EXPECT_EQ(Word(Lib.Read(0x2001FF04, 4), 0), 0xDEADBEEFu) << "its own debug words";
    EXPECT_EQ(Word(Lib.Read(0x08000004, 4), 0), 0x08010001u) << "its own boot firmware";
    Lib.disconnect();

    ASSERT_EQ(Lib.connectStLink(List[1]), 0);
    EXPECT_EQ(Lib.Read(0x08100000, 8192), Bytes(8192, 0xA5));
    EXPECT_EQ(Lib.Read(0x20000000, 16), Bytes(16, 0x55)) << "RAM kept while loaded";
  }
  // ReadDevice's third argument picks the probe. After the load ends, probe 1's flash is still on
  // disk, while probes 0 and 2 stay erased.
  EXPECT_EQ(Sim.ReadDevice(0x08100000, 8192, 1), Bytes(8192, 0xA5));
  EXPECT_EQ(Sim.ReadDevice(0x08100000, 8192, 0), Bytes(8192, 0xFF));
  EXPECT_EQ(Sim.ReadDevice(0x08100000, 8192, 2), Bytes(8192, 0xFF));
  namespace fs = std::filesystem;
  // Probe 0 keeps InternalFlash.bin directly in the state folder, and probe 1 keeps its copy in a
  // subfolder named by its serial.
  EXPECT_TRUE(fs::exists(fs::path(Sim.StateFolder()) / "InternalFlash.bin"));
  EXPECT_TRUE(fs::exists(fs::path(Sim.StateFolder()) / Sim.ProbeSerial(1) / "InternalFlash.bin"));
  EXPECT_EQ(Sim.StateFolder(1), (fs::path(Sim.StateFolder()) / Sim.ProbeSerial(1)).string());
}

// [ProbeN] faults hit only the calls of that probe, counted per probe.
TEST(DevsimProbes, ProbeFaultsHitOnlyTheirProbe) {
  // Faults count the calls of their own probe. Probe 0's three reads never advance probe 2's
  // readMemory count, so probe 2's own second read is the one that fails.
  TDevsimFixture Sim;
  Sim.Set("Probes", "Count", "3");
  Sim.Set("Probe1", "Fail1", "connectStLink:1:-1");
  Sim.Set("Probe2", "Fail1", "readMemory:2:-3");
  TSimLibrary Lib(Sim.LibraryPath());
  std::vector<TProbeRecord> List;
  ASSERT_EQ(Lib.List(Sim, List), 3);
  unsigned char* Data = nullptr;
  ASSERT_EQ(Lib.connectStLink(List[0]), 0);
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(Lib.readMemory(0x08000000, &Data, 4), 0);
  EXPECT_EQ(Lib.connectStLink(List[1]), -1) << "probe 1's first connect";
  EXPECT_EQ(Lib.connectStLink(List[1]), 0);
  ASSERT_EQ(Lib.connectStLink(List[2]), 0);
  EXPECT_EQ(Lib.readMemory(0x08000000, &Data, 4), 0);
  EXPECT_EQ(Lib.readMemory(0x08000000, &Data, 4), -3) << "probe 2's second read";
  EXPECT_EQ(Lib.readMemory(0x08000000, &Data, 4), 0);
}
