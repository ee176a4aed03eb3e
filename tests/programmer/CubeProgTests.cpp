// The programmer session through the real binding, against the device
// simulator (and the tests' own library where an export has to be missing).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ProgrammerTestUtil.h"
#include "common/Files.h"
#include "programmer/CubeProg.h"
#include "programmer/StatusText.h"
#include "support/DevsimFixture.h"
#include "support/ErrorOf.h"
#include "support/LogLines.h"

using tesspack::common::ToPath;
using namespace tesspack::programmer;

namespace {

// The display callbacks write to the debugger output, which this platform
// sends to the file named here; it has to be named before the first line.
// (On Windows the lines go to OutputDebugString, which a test cannot read back.)
struct TDebugOutputFile {
  // The process id in the name keeps test processes that run at the same time from sharing one
  // file.
  std::string Name = (std::filesystem::temp_directory_path() /
                      ("tesspack-prog-debug-" + std::to_string(getpid()) + ".log"))
                         .string();
#ifndef _WIN32
  TDebugOutputFile() {
    // As a namespace-scope object, this runs before main and so before any test loads the library.
    // The third argument, 1, replaces a value already in the environment.
    setenv("TESSPACK_DEBUG_OUTPUT", Name.c_str(), 1);
  }
#endif
  ~TDebugOutputFile() {
    // Removes whatever file is left at exit. If there is none, std::remove only returns an error
    // code.
    std::remove(Name.c_str());
  }
} DebugOutput;
// A short alias through which the tests read the file's name.
const std::string& DebugOutputFile = DebugOutput.Name;

// The loaders path the binding passes: the installation's bin folder, native separators.
std::string LoadersPath(const TDevsimFixture& Sim) {
  // Built from the fixture's folder, so a test can compare it with the "setLoadersPath" trace
  // line.
  return (std::filesystem::path(Sim.Folder()) / "bin").string();
}

// The trace line of a successful connect to the simulator's default probe in Hardware reset mode.
// "-> 0" is the status returned.
const char* const ConnectLine =
    "connectStLink serial=0670FF3638425743 connectionMode=2 resetMode=1 "
    "frequency=4000 -> 0";

// Open sets the display callbacks, then the loaders path, lists the probes and connects. Close
// disconnects, hands back the probe list and unloads the library.
TEST(CubeProgOpen, ConnectsToTheListedProbeAndClosesOnce) {
  TDevsimFixture Sim;
  TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
  EXPECT_FALSE(Prog.IsConnected());
  Prog.Open();
  EXPECT_TRUE(Prog.IsConnected());
  EXPECT_EQ(Prog.SerialNumber(), "0670FF3638425743");
  EXPECT_EQ(Prog.FirmwareVersion(), "V3J7M2");
  EXPECT_EQ(Prog.TargetVoltage(), "3.28");
  EXPECT_EQ(Prog.Frequency(), 4000);
  Prog.Close();
  EXPECT_FALSE(Prog.IsConnected());
  // Once Close has run, the library is no longer loaded.
  EXPECT_FALSE(IsLibraryLoaded(Sim.LibraryPath()));
  Prog.Close(); // a second Close does nothing

  std::vector<std::string> Expected = {"setDisplayCallbacks",
                                       "setLoadersPath path=" + LoadersPath(Sim),
                                       "getStLinkList shared=0 -> 1",
                                       ConnectLine,
                                       "disconnect",
                                       "deleteInterfaceList"};
  // The simulator traces every call it receives, in order. Nothing is added by the second Close.
  EXPECT_EQ(Sim.TraceLines(), Expected);
}

TEST(CubeProgOpen, ProbeTextsEndAtTheirFieldOrTheirNul) {
  TDevsimFixture Sim;
  // The serial fills its 33-character field with no terminating NUL, yet it reads back whole, so
  // each text is bounded by its field. A Frequency of -1 comes back signed.
  const std::string Full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"; // all 33 characters
  ASSERT_EQ(Full.size(), 33u);
  Sim.Set("Probe0", "SerialNumber", Full);
  Sim.Set("Probe0", "FirmwareVersion", "V2J40S7");
  Sim.Set("Probe0", "TargetVoltage", "1.8");
  Sim.Set("Probe0", "Frequency", "-1");
  TCubeProg Prog(Sim.Folder(), TResetMode::Software);
  Prog.Open();
  EXPECT_EQ(Prog.SerialNumber(), Full);
  EXPECT_EQ(Prog.FirmwareVersion(), "V2J40S7");
  EXPECT_EQ(Prog.TargetVoltage(), "1.8");
  EXPECT_EQ(Prog.Frequency(), -1);
  Prog.Close();
}

TEST(CubeProgOpen, UsesTheFirstOfTwoProbes) {
  TDevsimFixture Sim;
  // With two probes listed and no serial given, Open connects to the first.
  Sim.Set("Probes", "Count", "2");
  Sim.Set("Probe0", "SerialNumber", "FIRST0000001");
  Sim.Set("Probe1", "SerialNumber", "SECOND000002");
  TCubeProg Prog(Sim.Folder(), TResetMode::Software);
  Prog.Open();
  EXPECT_EQ(Prog.SerialNumber(), "FIRST0000001");
  Prog.Close();
  std::vector<std::string> Trace = Sim.TraceLines();
  ASSERT_GE(Trace.size(), 4u);
  EXPECT_EQ(Trace[2], "getStLinkList shared=0 -> 2");
  // rfind with position 0 returns 0 only when the line starts with the given text.
  EXPECT_EQ(Trace[3].rfind("connectStLink serial=FIRST0000001 ", 0), 0u) << Trace[3];
}

TEST(CubeProgOpen, NoProbeMeansNotFoundAndNothingLoaded) {
  struct {
    const char* Key;
    const char* Value;
  } Cases[] = {{"Probes", "0"}, {"Faults", "getStLinkList:1:-3"}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Value);
    TDevsimFixture Sim;
    if (std::string(Case.Key) == "Probes")
      Sim.Set("Probes", "Count", Case.Value);
    else
      Sim.Set("Faults", "Fail1", Case.Value);
    TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
    EXPECT_EQ(ErrorOf([&] { Prog.Open(); }), tesspack::programmer::ProbeNotFoundMessage());
    EXPECT_FALSE(Prog.IsConnected());
    EXPECT_FALSE(IsLibraryLoaded(Sim.LibraryPath()));
    std::vector<std::string> Trace = Sim.TraceLines();
    // The four lines are callbacks, loaders path, list and deleteInterfaceList: the list is handed
    // back even when it is empty or failed.
    ASSERT_EQ(Trace.size(), 4u);
    EXPECT_EQ(Trace[3], "deleteInterfaceList"); // handed back, no connect, no disconnect
    // With no connection, an accessor throws the no-connection message.
    EXPECT_EQ(ErrorOf([&] { Prog.SerialNumber(); }), "ST-LINK no connection");
    Prog.Close(); // after a failed Open: nothing more happens
    EXPECT_EQ(Sim.TraceLines().size(), 4u);
  }
}

TEST(CubeProgOpen, AFailedConnectClosesAndUnloads) {
  TDevsimFixture Sim;
  // A "Fail1" value reads call:occurrence:status. Here the first connectStLink call returns -7.
  Sim.Set("Faults", "Fail1", "connectStLink:1:-7");
  TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
  EXPECT_EQ(ErrorOf([&] { Prog.Open(); }),
            "Connecting to the device failed: the operation was cancelled (-7)");
  EXPECT_FALSE(Prog.IsConnected());
  EXPECT_FALSE(IsLibraryLoaded(Sim.LibraryPath()));
  // Disconnected after the failed connect, as the vendor's examples do.
  std::vector<std::string> Trace = Sim.TraceLines();
  // The failed connect is followed by a disconnect and by handing back the list, six trace lines
  // in all.
  ASSERT_EQ(Trace.size(), 6u);
  EXPECT_EQ(Trace[3], "connectStLink serial=0670FF3638425743 connectionMode=2 resetMode=1 "
                      "frequency=4000 -> -7");
  EXPECT_EQ(Trace[4], "disconnect");
  EXPECT_EQ(Trace[5], "deleteInterfaceList");
}

TEST(CubeProgOpen, AMissingInstallationNamesTheLibraryFile) {
  TTempFolder Temp;
  TCubeProg Prog(Temp.Path(), TResetMode::Hardware);
  // InstallLibraryFile gives the path the binding looks for inside a folder. The temporary folder
  // is empty, so Open fails before loading anything.
  const std::string File = InstallLibraryFile(Temp.Path());
  const std::string Message = ErrorOf([&] { Prog.Open(); });
  // Found missing before anything is loaded: the folder and the file looked for.
  EXPECT_EQ(Message, "The programmer folder \"" + Temp.Path() +
                         "\" does not hold the programmer library (looked for " + File + ")");
  EXPECT_FALSE(Prog.IsConnected());
}

TEST(CubeProgOpen, AMissingListExportFailsOpenAndUnloads) {
  TTempFolder Temp;
  // MakeInstall places a test library that has no probe-list export. Open fails on it, unloads the
  // library, and a later Close does nothing.
  std::string Install = MakeInstall(Temp.Path(), FakeLibNoStLinkList());
  TCubeProg Prog(Install, TResetMode::Hardware);
  EXPECT_EQ(ErrorOf([&] { Prog.Open(); }), "GetStLinkList missing");
  EXPECT_FALSE(Prog.IsConnected());
  EXPECT_FALSE(IsLibraryLoaded(InstallLibraryFile(Install)));
  Prog.Close();
}

// Each reset mode sets both modes at connect, and Reset passes the same resetMode value: Hardware
// 2/1, Software 0/0, Core 0/2.
TEST(CubeProgOpen, ResetModeDecidesConnectAndResetModes) {
  struct {
    TResetMode Mode;
    const char* Modes; // as connectStLink saw them
    const char* ResetLine;
  } Cases[] = {
      {TResetMode::Hardware, "connectionMode=2 resetMode=1", "reset mode=1 -> 0"},
      {TResetMode::Software, "connectionMode=0 resetMode=0", "reset mode=0 -> 0"},
      {TResetMode::Core, "connectionMode=0 resetMode=2", "reset mode=2 -> 0"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.Mode));
    TDevsimFixture Sim;
    TCubeProg Prog(Sim.Folder(), Case.Mode);
    Prog.Open();
    std::vector<std::string> Opening = Sim.TraceLines();
    ASSERT_EQ(Opening.size(), 4u);
    EXPECT_NE(Opening[3].find(Case.Modes), std::string::npos) << Opening[3];
    // Clearing the trace leaves only the Reset call to compare.
    Sim.ClearTrace();
    Prog.Reset();
    std::vector<std::string> AfterReset = Sim.TraceLines();
    Prog.Close();
    EXPECT_EQ(AfterReset, std::vector<std::string>{Case.ResetLine});
  }
}

TEST(CubeProgRecord, OnlyTheLowByteOfEachModeFieldChanges) {
  struct {
    TResetMode Mode;
    uint8_t ConnectionMode, ResetMode;
  } Cases[] = {
      {TResetMode::Hardware, 2, 1}, {TResetMode::Software, 0, 0}, {TResetMode::Core, 0, 2}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.Mode));
    TTempFolder Temp;
    std::string Install = MakeInstall(Temp.Path(), FakeLibFull());
    TCubeProg Prog(Install, Case.Mode);
    Prog.Open();
    TFakeLibState* State = FakeState(InstallLibraryFile(Install));
    // The connected record is the 312 bytes starting at ConnectedProbe. It should equal the
    // probe's 308 listed bytes with bytes 76 and 80 replaced by the mode values.
    std::vector<uint8_t> Expected(State->ListedProbe, State->ListedProbe + 308);
    Expected[76] = Case.ConnectionMode;
    Expected[80] = Case.ResetMode;
    Expected.insert(Expected.end(), 4, 0); // speed 0, not the next listed record's bytes
    EXPECT_EQ(std::vector<uint8_t>(State->ConnectedProbe, State->ConnectedProbe + 312), Expected);
    // The serial is still read from the connected record.
    EXPECT_EQ(Prog.SerialNumber(), "FAKE0");
    Prog.Close();
  }
}

TEST(CubeProgGuard, OperationsNeedAConnection) {
  TDevsimFixture Sim;
  TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
  uint8_t Buffer[4] = {};
  std::string File = (std::filesystem::path(Sim.Folder()) / "chunk.bin").string();
  // Each device call and each accessor, paired with its name for the failure message.
  const std::pair<const char*, std::function<void()>> Cases[] = {
      {"ReadMemory", [&] { Prog.ReadMemory(0x20000000, 4, Buffer); }},
      {"ReadMemory(file)", [&] { Prog.ReadMemory(File, 0x20000000, 4); }},
      {"WriteMemory(file)", [&] { Prog.WriteMemory(File, 0x20000000, false, false); }},
      {"Cancel", [&] { Prog.Cancel(); }},
      {"Reset", [&] { Prog.Reset(); }},
      {"SerialNumber", [&] { Prog.SerialNumber(); }},
      {"FirmwareVersion", [&] { Prog.FirmwareVersion(); }},
      {"TargetVoltage", [&] { Prog.TargetVoltage(); }},
      {"Frequency", [&] { Prog.Frequency(); }},
      {"SetExternalLoader", [&] { Prog.SetExternalLoader("MX25U12835F_TESSERA"); }},
  };
  // Runs every case and labels a failure with the case's name and the moment it was checked.
  auto CheckAll = [&](const char* When) {
    for (const auto& [Name, Action] : Cases)
      EXPECT_EQ(ErrorOf(Action), "ST-LINK no connection") << Name << " " << When;
  };
  CheckAll("before Open");
  Prog.Open();
  Prog.Close();
  Sim.ClearTrace();
  CheckAll("after Close");
  // After Close, no call reaches the library.
  EXPECT_TRUE(Sim.TraceLines().empty());
}

class CubeProgSession : public ::testing::Test {
protected:
  // Opens before each test and clears the trace, so a test sees only its own calls; TearDown
  // closes.
  void SetUp() override {
    Prog.Open();
    Sim.ClearTrace();
  }
  void TearDown() override { Prog.Close(); }

  TDevsimFixture Sim;
  // Sim is declared before Prog, so it is built first and Folder() is ready when Prog is built;
  // Prog is destroyed first.
  TCubeProg Prog{Sim.Folder(), TResetMode::Hardware};
};

TEST_F(CubeProgSession, ChoosesLoadersTheLibraryKnows) {
  Sim.ClearTrace();
  // The bare name reaches the library with ".stldr" appended. An unknown loader is traced as
  // "missing" and throws, but the session stays connected.
  Prog.SetExternalLoader("MX25U12835F_TESSERA");
  EXPECT_EQ(ErrorOf([&] { Prog.SetExternalLoader("NO_SUCH_LOADER"); }),
            "SetExternalLoaderPath failed");
  EXPECT_TRUE(Prog.IsConnected());
  std::vector<std::string> Expected = {
      "setExternalLoaderPath path=MX25U12835F_TESSERA.stldr -> ok",
      "setExternalLoaderPath path=NO_SUCH_LOADER.stldr -> missing"};
  EXPECT_EQ(Sim.TraceLines(), Expected);
}

TEST(CubeProgLoader, ARefusedLoaderFails) {
  TDevsimFixture Sim;
  // RefuseLoader makes the simulator refuse only the named loader; another loader is still
  // accepted.
  Sim.Set("Faults", "RefuseLoader", "MT29F2G_TESSERA");
  TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
  Prog.Open();
  EXPECT_EQ(ErrorOf([&] { Prog.SetExternalLoader("MT29F2G_TESSERA"); }),
            "SetExternalLoaderPath failed");
  EXPECT_EQ(ErrorOf([&] { Prog.SetExternalLoader("MX25U12835F_TESSERA"); }), "(no error)");
  Prog.Close();
}

TEST_F(CubeProgSession, BufferFormReadsTargetMemory) {
  Prog.SetExternalLoader("MX25U12835F_TESSERA");
  std::vector<uint8_t> Data(64);
  // The XOR with the index gives every byte of the 64 a different value.
  for (size_t I = 0; I < Data.size(); ++I)
    Data[I] = static_cast<uint8_t>(0xA0 ^ I);
  Sim.WriteDevice(0x90100000, Data);
  Sim.ClearTrace();
  std::vector<uint8_t> Back(Data.size());
  Prog.ReadMemory(0x90100000, static_cast<uint32_t>(Back.size()), Back.data());
  EXPECT_EQ(Back, Data);

  // The Debug words of the simulator's RAM, read as the teardown does.
  uint8_t Debug[8] = {};
  // Eight bytes at a RAM address, compared with the bytes the simulator holds there.
  Prog.ReadMemory(0x2001FF00, 8, Debug);
  EXPECT_EQ(std::vector<uint8_t>(Debug, Debug + 8),
            (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0xEF, 0xBE, 0xAD, 0xDE}));
  std::vector<std::string> Expected = {"readMemory address=0x90100000 size=64 -> 0",
                                       "readMemory address=0x2001FF00 size=8 -> 0"};
  // A current release lends each buffer; it goes back at once.
  if (Sim.Release() == TDevsimRelease::Current)
    for (long At : {2, 1}) // after each readMemory
      Expected.insert(Expected.begin() + At, "freeLibraryMemory -> ok");
  // Inserting at index 2 before index 1 keeps both positions right, giving read, free, read, free.
  EXPECT_EQ(Sim.TraceLines(), Expected);
}

TEST_F(CubeProgSession, FileFormsMoveWholeFiles) {
  Prog.SetExternalLoader("MX25U12835F_TESSERA");
  // 71680 bytes is 70 KB; the index pattern, cut to a byte, makes any misplaced byte show.
  std::vector<unsigned char> Image(71680);
  for (size_t I = 0; I < Image.size(); ++I)
    Image[I] = static_cast<unsigned char>(I * 7 + 3);
  std::string In = Sim.Folder() + "/in \xC3\xA4.bin"; // a non-ASCII name survives the wide text
  std::string Out = Sim.Folder() + "/out \xE2\x82\xAC.bin";
  WriteFileBytes(In, Image);
  Sim.ClearTrace();

  // The arguments are path, address, skipErase and verify; (false, true) is traced as skipErase=0
  // verify=1.
  Prog.WriteMemory(ToPath(In), 0x90100000, false, true);
  // The file form saves that many bytes from the address into the named file.
  Prog.ReadMemory(ToPath(Out), 0x90100000, static_cast<uint32_t>(Image.size()));
  EXPECT_EQ(ReadFileBytes(Out), Image);
  std::vector<std::string> Expected = {
      "downloadFile address=0x90100000 size=71680 skipErase=0 verify=1 -> 0",
      "saveMemoryToFile address=0x90100000 size=71680 -> 0"};
  EXPECT_EQ(Sim.TraceLines(), Expected);

  // Without erase the flash can only clear bits.
  WriteFileBytes(In, std::vector<unsigned char>(16, 0x0F));
  Sim.ClearTrace();
  // The simulator keeps only bits that are set in both the old and the new byte, so writing 0x0F
  // without erase leaves Image[I] & 0x0F.
  Prog.WriteMemory(ToPath(In), 0x90100000, true, false);
  EXPECT_EQ(Sim.TraceLines(),
            std::vector<std::string>{
                "downloadFile address=0x90100000 size=16 skipErase=1 verify=0 -> 0"});
  std::vector<uint8_t> Now = Sim.ReadDevice(0x90100000, 16);
  for (size_t I = 0; I < Now.size(); ++I)
    EXPECT_EQ(Now[I], Image[I] & 0x0F) << I;
}

// Each status keeps its sign in the message, including the positive 3 from reset, and -4 from
// downloadFile gets its own text.
TEST(CubeProgFailure, LibraryStatusesKeepTheirSignAndTheSession) {
  struct {
    const char* Fault;
    const char* Message;
    std::function<void(TCubeProg&, const std::string&)> Action;
  } Cases[] = {
      {"readMemory:1:-5",
       "Reading the device's memory failed: the programmer library reported an error (-5)",
       [](TCubeProg& P, const std::string&) {
         uint8_t B[4];
         P.ReadMemory(0x20000000, 4, B);
       }},
      {"saveMemoryToFile:1:-9",
       "Reading the device's memory failed: the programmer library reported an error (-9)",
       [](TCubeProg& P, const std::string& F) { P.ReadMemory(F, 0x20000000, 4); }},
      {"downloadFile:1:-4",
       "Writing the device's memory failed: the memory read back differs from what was written; "
       "the flash may be worn or protected (-4)",
       [](TCubeProg& P, const std::string& F) { P.WriteMemory(F, 0x08100000, false, false); }},
      {"reset:1:3", "Resetting the device failed: the programmer library reported an error (3)",
       [](TCubeProg& P, const std::string&) { P.Reset(); }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Fault);
    TDevsimFixture Sim;
    Sim.Set("Faults", "Fail1", Case.Fault);
    std::string File = Sim.Folder() + "/chunk.bin";
    WriteFileBytes(File, std::vector<unsigned char>(16, 0x55));
    TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
    Prog.Open();
    EXPECT_EQ(ErrorOf([&] { Case.Action(Prog, File); }), Case.Message);
    EXPECT_TRUE(Prog.IsConnected());
    // Only the first call fails; the session goes on working.
    EXPECT_EQ(ErrorOf([&] { Case.Action(Prog, File); }), "(no error)");
    Prog.Close();
  }
}

// Each Cancel fetches the library's cancel pointer, and nothing else reaches the library.
TEST_F(CubeProgSession, CancelRaisesTheLibraryFlag) {
  Prog.Cancel();
  Prog.Cancel(); // repeated: still just the flag
  std::vector<std::string> Expected = {"getCancelPointer", "getCancelPointer"};
  EXPECT_EQ(Sim.TraceLines(), Expected);
}

TEST_F(CubeProgSession, DisplayCallbacksReachTheDebugOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "the debugger output cannot be read back on Windows";
#endif
  // Removing the file first leaves it holding only the lines of this read.
  std::remove(DebugOutputFile.c_str());
  uint8_t Buffer[64];
  Prog.ReadMemory(0x20000000, sizeof Buffer, Buffer);
  std::vector<unsigned char> Bytes = ReadFileBytes(DebugOutputFile);
  std::string Text(Bytes.begin(), Bytes.end());
  std::remove(DebugOutputFile.c_str());
  // The text must start with "InitProgressBar" and contain a log message and a "LoadBar 64 64"
  // line for the 64 bytes read.
  EXPECT_EQ(Text.rfind("InitProgressBar\n", 0), 0u) << Text;
  EXPECT_NE(Text.find("\nLogMessage "), std::string::npos) << Text;
  EXPECT_NE(Text.find("\nLoadBar 64 64\n"), std::string::npos) << Text;
}

TEST(CubeProgLoader, TheLibraryGetsTheLoadersFileName) {
  // ".stldr" is appended unless the name already ends with it in any letter case. "with.dots" has
  // another extension and gains it; "stldr" lacks the dot and gains it.
  const std::pair<const char*, const char*> Cases[] = {
      {"MX25U12835F_TESSERA", "MX25U12835F_TESSERA.stldr"},
      {"MX25U12835F_TESSERA.stldr", "MX25U12835F_TESSERA.stldr"},
      {"MX25U12835F_TESSERA.STLDR", "MX25U12835F_TESSERA.STLDR"},
      {"Name.StLdr", "Name.StLdr"},
      {"with.dots", "with.dots.stldr"},
      {"stldr", "stldr.stldr"},
      {".stldr", ".stldr"},
  };
  for (const auto& [Name, File] : Cases)
    EXPECT_EQ(ExternalLoaderFileName(Name), File) << Name;
}

// Both kinds of release open the same file for a bare loader name.
TEST(CubeProgLoader, BothReleasesOpenTheLoaderOfABareName) {
  // Both releases, which list probes with different record sizes.
  for (TDevsimRelease Release : {TDevsimRelease::Old, TDevsimRelease::Current}) {
    SCOPED_TRACE(TDevsimFixture::ReleaseName(Release));
    TDevsimFixture Sim(Release);
    TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
    Prog.Open();
    EXPECT_EQ(ErrorOf([&] { Prog.SetExternalLoader("MX25U12835F_TESSERA"); }), "(no error)");
    uint8_t Word[4] = {};
    EXPECT_EQ(ErrorOf([&] { Prog.ReadMemory(0x90000000, 4, Word); }), "(no error)");
    Prog.Close();
  }
}

// Two probes, listed with either record size: the serial number picks the record.
TEST(CubeProgSerial, ChoosesTheProbeWithThatSerialNumber) {
  for (TDevsimRelease Release : {TDevsimRelease::Old, TDevsimRelease::Current}) {
    for (const char* Serial : {"FIRST0000001", "SECOND000002"}) {
      SCOPED_TRACE(std::string(TDevsimFixture::ReleaseName(Release)) + " " + Serial);
      TDevsimFixture Sim(Release);
      Sim.Set("Probes", "Count", "2");
      Sim.Set("Probe0", "SerialNumber", "FIRST0000001");
      Sim.Set("Probe1", "SerialNumber", "SECOND000002");
      Sim.Set("Probe1", "FirmwareVersion", "V3J9");
      Sim.Set("Probe1", "Frequency", "8000");
      // The third argument is the serial that Open must find in the list.
      TCubeProg Prog(Sim.Folder(), TResetMode::Hardware, Serial);
      Prog.Open();
      EXPECT_EQ(Prog.SerialNumber(), Serial);
      bool Second = std::string(Serial) == "SECOND000002";
      EXPECT_EQ(Prog.FirmwareVersion(), Second ? "V3J9" : "V3J7M2");
      EXPECT_EQ(Prog.Frequency(), Second ? 8000 : 4000);
      Prog.Close();
      // LineStartingWith picks the connect line; its frequency comes from the chosen probe's
      // record.
      EXPECT_EQ(LineStartingWith(Sim.TraceLines(), "connectStLink "),
                std::string("connectStLink serial=") + Serial +
                    " connectionMode=2 resetMode=1 frequency=" + (Second ? "8000" : "4000") +
                    " -> 0");
    }
  }
}

TEST(CubeProgSerial, AnUnknownSerialFailsBeforeConnecting) {
  // With one or two probes, an unknown serial fails naming that serial. The list is handed back,
  // there is no connect, and the library is unloaded.
  for (int Count : {1, 2}) {
    SCOPED_TRACE(Count);
    TDevsimFixture Sim;
    Sim.Set("Probes", "Count", std::to_string(Count));
    TCubeProg Prog(Sim.Folder(), TResetMode::Hardware, "NOSUCHPROBE");
    EXPECT_EQ(ErrorOf([&] { Prog.Open(); }), "ST-LINK adapter NOSUCHPROBE not found");
    EXPECT_FALSE(Prog.IsConnected());
    EXPECT_FALSE(IsLibraryLoaded(Sim.LibraryPath()));
    std::vector<std::string> Trace = Sim.TraceLines();
    ASSERT_EQ(Trace.size(), 4u);
    EXPECT_EQ(Trace[3], "deleteInterfaceList");
  }
  TDevsimFixture None;
  None.Set("Probes", "Count", "0");
  TCubeProg Prog(None.Folder(), TResetMode::Hardware, "NOSUCHPROBE");
  // With no probes listed, the generic not-found message comes first, whatever the serial.
  EXPECT_EQ(ErrorOf([&] { Prog.Open(); }), tesspack::programmer::ProbeNotFoundMessage());
}

TEST(CubeProgSerial, AListWhoseRecordSizeIsUnknownChoosesNothingButTheFirst) {
  TTempFolder Temp;
  std::string Install = MakeInstall(Temp.Path(), FakeLibFull());
  // The fake lists two records whose index fields carry no index.
  {
    TCubeProg Prog(Install, TResetMode::Hardware, "FAKE1");
    // Keep holds a load of the fake library for the whole block, so the ProbeCount set through
    // FakeState is still there when Open and ListProbes load the library again.
    TCubeProgrammerAPI Keep(InstallLibraryFile(Install));
    FakeState(InstallLibraryFile(Install))->ProbeCount = 2;
    // With a serial, the binding has to step through the records, and it cannot size them here.
    // Without one, it takes the first record, as First shows.
    EXPECT_EQ(ErrorOf([&] { Prog.Open(); }), "ST-LINK adapter list: record size unknown");
    EXPECT_EQ(ErrorOf([&] { TCubeProg::ListProbes(Install); }),
              "ST-LINK adapter list: record size unknown");
    TCubeProg First(Install, TResetMode::Hardware);
    First.Open();
    EXPECT_EQ(First.SerialNumber(), "FAKE0");
    First.Close();
  }
}

TEST(CubeProgList, ListsEveryProbeWithoutConnecting) {
  for (TDevsimRelease Release : {TDevsimRelease::Old, TDevsimRelease::Current}) {
    SCOPED_TRACE(TDevsimFixture::ReleaseName(Release));
    TDevsimFixture Sim(Release);
    Sim.Set("Probes", "Count", "3");
    Sim.Set("Probe1", "SerialNumber", "SECOND000002");
    Sim.Set("Probe1", "FirmwareVersion", "V2J40S7");
    Sim.Set("Probe1", "Board", "NUCLEO-TESSERA");
    Sim.Set("Probe2", "TargetVoltage", "1.80");
    // ListProbes is static: it loads the library, lists the probes, hands the list back and
    // unloads, with no connect in the trace. Fields not set here keep the simulator's defaults.
    std::vector<TProbeInfo> Probes = TCubeProg::ListProbes(Sim.Folder());
    ASSERT_EQ(Probes.size(), 3u);
    EXPECT_EQ(Probes[0].SerialNumber, "0670FF3638425743");
    EXPECT_EQ(Probes[1].SerialNumber, "SECOND000002");
    EXPECT_EQ(Probes[2].SerialNumber, "0670FF3638425745");
    EXPECT_EQ(Probes[0].FirmwareVersion, "V3J7M2");
    EXPECT_EQ(Probes[1].FirmwareVersion, "V2J40S7");
    EXPECT_EQ(Probes[0].Board, "Tessera");
    EXPECT_EQ(Probes[1].Board, "NUCLEO-TESSERA");
    EXPECT_EQ(Probes[2].TargetVoltage, "1.80");
    EXPECT_FALSE(IsLibraryLoaded(Sim.LibraryPath()));
    std::vector<std::string> Expected = {"setDisplayCallbacks",
                                         "setLoadersPath path=" + LoadersPath(Sim),
                                         "getStLinkList shared=0 -> 3", "deleteInterfaceList"};
    EXPECT_EQ(Sim.TraceLines(), Expected);
  }
  TDevsimFixture None;
  None.Set("Probes", "Count", "0");
  // No probes gives an empty vector, not the not-found error that Open raises.
  EXPECT_TRUE(TCubeProg::ListProbes(None.Folder()).empty());
}

TEST(CubeProgOpen, TheLoadersPathIsAbsolute) {
  TDevsimFixture Sim;
  std::string Before = CurrentDir();
  std::string Parent = std::filesystem::path(Sim.Folder()).parent_path().string();
  std::string Name = std::filesystem::path(Sim.Folder()).filename().string();
  // The folder is passed relative to the new working directory. The binding must make the loaders
  // path absolute, as the trace comparison below requires.
  ASSERT_EQ(chdir(Parent.c_str()), 0);
  std::string Error = ErrorOf([&] {
    TCubeProg Prog(Name, TResetMode::Hardware);
    Prog.Open();
    Prog.Close();
  });
  // ErrorOf catches what is thrown, so the working directory is always restored before the checks.
  ASSERT_EQ(chdir(Before.c_str()), 0);
  EXPECT_EQ(Error, "(no error)");
  EXPECT_EQ(LineStartingWith(Sim.TraceLines(), "setLoadersPath "),
            "setLoadersPath path=" + LoadersPath(Sim));
}

TEST(CubeProgRead, BuffersGoBackWhenTheLibraryLendsThem) {
  TDevsimFixture Sim(TDevsimRelease::Current);
  // The second readMemory call returns -5. A lent buffer is freed after each successful read, a
  // zero-size read included, but not after the failed one.
  Sim.Set("Faults", "Fail1", "readMemory:2:-5");
  TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
  Prog.Open();
  Sim.ClearTrace();
  uint8_t Word[4] = {};
  Prog.ReadMemory(0x2001FF04, 4, Word);
  EXPECT_EQ(Word[0], 0xEF);
  EXPECT_EQ(ErrorOf([&] { Prog.ReadMemory(0x2001FF04, 4, Word); }),
            "Reading the device's memory failed: the programmer library reported an error (-5)");
  Prog.ReadMemory(0x2001FF04, 0, Word);
  Prog.Close();
  std::vector<std::string> Expected = {"readMemory address=0x2001FF04 size=4 -> 0",
                                       "freeLibraryMemory -> ok",
                                       "readMemory address=0x2001FF04 size=4 -> -5",
                                       "readMemory address=0x2001FF04 size=0 -> 0",
                                       "freeLibraryMemory -> ok",
                                       "disconnect",
                                       "deleteInterfaceList"};
  EXPECT_EQ(Sim.TraceLines(), Expected);
}

TEST(CubeProgRead, ALibraryWithoutFreeLibraryMemoryKeepsItsBuffers) {
  TTempFolder Temp;
  std::string Install = MakeInstall(Temp.Path(), FakeLibFull());
  // Api loads the fake directly. With no FreeLibraryMemory export, the call does nothing and
  // throws nothing.
  TCubeProgrammerAPI Api(InstallLibraryFile(Install));
  uint8_t Byte = 0;
  Api.FreeLibraryMemory(&Byte); // nothing to call: no error
  TCubeProg Prog(Install, TResetMode::Hardware);
  Prog.Open();
  uint8_t Word[4] = {};
  EXPECT_EQ(ErrorOf([&] { Prog.ReadMemory(0x20000000, 4, Word); }), "(no error)");
  Prog.Close();
}

} // namespace
