/*
 * Tests the frame around each device operation: loading the programmer library, connecting the
 * probe, handing the named external loaders to it, running the operation, then resetting and
 * disconnecting. UploadImage, DownloadImage, ResetDevice and RunDeviceSession run against the
 * simulator, and the library trace and host log show which steps ran. Faults set on the simulator
 * make the transfer, the reset or the opening steps fail. The tests then check which failure is
 * thrown, which is only logged, and that the teardown still runs.
 */
#include "support/DeviceTestSupport.h"

#include <algorithm>
#include <chrono>

#include "common/Error.h"
#include "common/Files.h"
#include "device/ChunkedTransfer.h"
#include "device/DeviceLog.h"
#include "device/DeviceSession.h"
#include "device/TransferFile.h"
#include "product/RegionText.h"
#include "programmer/CubeProgPaths.h"
#include "programmer/StatusText.h"
#include "programmer/ThreadCubeProg.h"

using namespace tesspack::common;
using tesspack::programmer::CubeProgrammerLibraryFile;
using tesspack::programmer::CubeProgrammerLoaderFolder;
using namespace tesspack::device;
using namespace tesspack::product;
using tesspack::programmer::TResetMode;

namespace {

class SessionFrame : public TDeviceTest {
protected:
  // The 1000-byte image shows as "0.98 KB" (1000 / 1024 ≈ 0.977) and fills 0090100000 - 00901003E7
  // (0x3E7 = 999, its last byte); LogFrom below starts from these lines.
  SessionFrame() {
    // The frame is the subject, not the file: pattern bytes, written raw.
    WriteFile(Options.ImageFile, PatternBytes(1000, 1));
    Options.Raw = true;
  }
};

} // namespace

// Only non-empty loader names reach setExternalLoaderPath, the first slot before the second; with
// both names empty, no loader is set at all.
TEST_F(SessionFrame, ChoosesOnlyTheLoadersThatAreNamed) {
  const struct {
    const char* First;
    const char* Second;
    std::vector<std::string> Calls;
  } Cases[] = {
      {"", "", {}},
      {"MX25U12835F_TESSERA", "", {"setExternalLoaderPath path=MX25U12835F_TESSERA.stldr -> ok"}},
      {"", "MX25U12835F_TESSERA", {"setExternalLoaderPath path=MX25U12835F_TESSERA.stldr -> ok"}},
      {"MT29F2G_TESSERA",
       "MX25U12835F_TESSERA",
       {"setExternalLoaderPath path=MT29F2G_TESSERA.stldr -> ok",
        "setExternalLoaderPath path=MX25U12835F_TESSERA.stldr -> ok"}},
  };
  for (const auto& C : Cases) {
    // Cleared per case so the trace holds only this upload's loader calls.
    Sim.ClearTrace();
    Options.ExternalLoader1 = C.First;
    Options.ExternalLoader2 = C.Second;
    // An internal-flash region lets the upload complete even in the case with no loader, so the
    // trace reflects the loader choice alone.
    Options.FileSystem = "08100000 # 256 KB"; // internal flash: reachable without a loader
    UploadImage(Host, Options);
    EXPECT_EQ(Trace({"setExternalLoaderPath"}), C.Calls) << C.First << "/" << C.Second;
  }
}

// When the library refuses a loader, the upload ends with the library's message, and the closing
// lines follow the opening lines with no transfer lines between them.
TEST_F(SessionFrame, ARefusedLoaderEndsTheOperationAfterTheProbeLines) {
  Sim.Set("Faults", "RefuseLoader", "MX25U12835F_TESSERA");
  Host.Lines.clear();
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }), "SetExternalLoaderPath failed");
  std::vector<std::string> Expected = OpeningLines();
  Append(Expected, ClosingLines(true));
  EXPECT_EQ(Host.Lines, Expected);
}

// Each reset mode sets both the connect call and the reset call: Hardware connects with
// connectionMode=2 resetMode=1 and resets with mode 1, Software uses 0/0 and mode 0, and Core uses
// 0/2 and mode 2.
TEST_F(SessionFrame, TheResetButtonConnectsResetsAndDisconnects) {
  const struct {
    TResetMode Mode;
    const char* Connect;
    std::vector<std::string> Reset;
  } Cases[] = {
      {TResetMode::Hardware, "connectionMode=2 resetMode=1", {"reset mode=1 -> 0"}},
      {TResetMode::Software, "connectionMode=0 resetMode=0", {"reset mode=0 -> 0"}},
      {TResetMode::Core, "connectionMode=0 resetMode=2", {"reset mode=2 -> 0"}},
  };
  for (const auto& C : Cases) {
    Sim.ClearTrace();
    Options.ResetMode = C.Mode;
    ResetDevice(Host, Options);
    EXPECT_TRUE(Host.Lines.empty()); // the reset steps log nothing of their own
    const auto Connect = Trace({"connectStLink"});
    ASSERT_EQ(Connect.size(), 1u);
    EXPECT_NE(Connect[0].find(C.Connect), std::string::npos) << Connect[0];
    EXPECT_EQ(Trace({"reset"}), C.Reset) << static_cast<int>(C.Mode);
    // The reset button sets no loader, reads nothing and asks for no cancel pointer, so of these
    // calls only the disconnect appears.
    EXPECT_EQ(Trace({"disconnect", "setExternalLoaderPath", "readMemory", "getCancelPointer"}),
              std::vector<std::string>{"disconnect"});
  }
}

TEST_F(SessionFrame, TheResetButtonWithoutAFolderDoesNothing) {
  // Without a programmer folder the reset neither logs nor touches the library.
  Options.CubeProgPath.clear();
  ResetDevice(Host, Options);
  EXPECT_TRUE(Host.Lines.empty());
  EXPECT_TRUE(Sim.TraceLines().empty());
}

TEST_F(SessionFrame, AFailedResetStillDisconnects) {
  // The reset fails with -3, yet the disconnect follows; the fault stays set for the upload below.
  Sim.Set("Faults", "Fail1", "reset:1:-3");
  EXPECT_EQ(ErrorOf([&] { ResetDevice(Host, Options); }),
            "Resetting the device failed: the programmer library could not read or write a file; "
            "check the free space of the temporary folder (-3)");
  EXPECT_EQ(Trace({"reset", "disconnect"}),
            (std::vector<std::string>{"reset mode=1 -> -3", "disconnect"}));

  // In a transfer the abort that came first is the one reported; the reset's
  // failure shows as a line where it happened.
  Sim.ClearTrace();
  Host.RequestAbort(); // pressed before the first chunk
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }), "ABORT");
  std::vector<std::string> Expected = {
      "0.98 KB",
      "",
      "",
      "=> ABORT",
      "",
      "DEBUG: 00000001 DEADBEEF 00000000 00000000 00000000 "
      "00000000 00000000 00000000",
      "",
      "ST-LINK reset ...",
      "Resetting the device failed: the programmer library could not read or write a file; check "
      "the free space of the temporary folder (-3)",
      "",
      "ST-LINK disconnect ..."};
  EXPECT_EQ(LogFrom("0.98 KB"), Expected);
  // The abort is seen before any chunk, so of these two calls only the disconnect reaches the
  // library.
  EXPECT_EQ(Trace({"downloadFile", "disconnect"}), std::vector<std::string>{"disconnect"});
}

TEST_F(SessionFrame, TheTransfersFailureIsReportedAndTheTeardownsAreLogged) {
  // The probe vanishes: the chunk fails, then the reset, then the disconnect
  // would not matter; the user sees why the upload failed.
  Sim.Set("Faults", "Fail1", "downloadFile:1:-5");
  // Two faults: the first chunk's write returns -5, then the reset returns -1; the write's error
  // is thrown and the reset's is only logged.
  Sim.Set("Faults", "Fail2", "reset:1:-1");
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }),
            "Writing the device's memory failed: the programmer library reported an error (-5)");
  // After the failed write, the log warns that the file system is incomplete, then shows the DEBUG
  // line, the reset with its failure, and the disconnect, in that order.
  std::vector<std::string> Expected = {
      "WRITE 0090100000 - 00901003E7 ...",
      "",
      "The device's file system is now incomplete; uploading the image again restores it.",
      "",
      "DEBUG: 00000001 DEADBEEF 00000000 00000000 00000000 "
      "00000000 00000000 00000000",
      "",
      "ST-LINK reset ...",
      "Resetting the device failed: the probe has no connection to the device; check the cable "
      "between probe and device and the device's power (-1)",
      "",
      "ST-LINK disconnect ..."};
  EXPECT_EQ(LogFrom("WRITE"), Expected);

  // When the operation itself succeeded, the teardown's first failure is
  // the error.
  Host.Lines.clear();
  // An empty value clears Fail1, so the upload succeeds and only the reset fails.
  Sim.Set("Faults", "Fail1", "");
  Sim.Set("Faults", "Fail2", "reset:1:-1");
  EXPECT_EQ(ErrorOf([&] { UploadImage(Host, Options); }),
            "Resetting the device failed: the probe has no connection to the device; check the "
            "cable between probe and device and the device's power (-1)");
  EXPECT_EQ(Host.Lines.back(), "ST-LINK disconnect ...");
  // Once the reset's failure is the thrown error, it is not also logged: that line's count is
  // zero, while the disconnect still ends the log.
  EXPECT_EQ(std::count(Host.Lines.begin(), Host.Lines.end(),
                       "Resetting the device failed: the probe has no connection to the device; "
                       "check the cable between probe and device and the device's power (-1)"),
            0);
}

TEST_F(SessionFrame, FailuresWhileOpeningCloseWhatWasOpened) {
  // No probe: the session has cleaned up after itself; only the first line.
  Sim.Set("Probes", "Count", "0");
  // With no probe, the session fails at connect and logs nothing past "ST-LINK connect ...".
  EXPECT_EQ(ErrorOf([&] { DownloadImage(Host, Options); }),
            tesspack::programmer::ProbeNotFoundMessage());
  EXPECT_EQ(Host.Lines, std::vector<std::string>{"ST-LINK connect ..."});

  // A library that does not load.
  Host.Lines.clear();
  // The library file holds the bytes "not ELF" and the loader folder holds an empty loader file,
  // so the upload fails while loading the library itself.
  Options.CubeProgPath = Work / "broken";
  const std::filesystem::path Library = CubeProgrammerLibraryFile(Options.CubeProgPath);
  std::filesystem::create_directories(Library.parent_path());
  WriteFile(FromPath(Library), {'n', 'o', 't', ' ', 'E', 'L', 'F'});
  std::filesystem::create_directories(CubeProgrammerLoaderFolder(Options.CubeProgPath));
  WriteFile(
      FromPath(CubeProgrammerLoaderFolder(Options.CubeProgPath) / "MX25U12835F_TESSERA.stldr"), {});
  WriteFile(Options.ImageFile, MakeImage({{"a.txt", 10}}));
  const std::string Message = ErrorOf([&] { UploadImage(Host, Options); });
  // rfind at position 0 checks only the prefix, which holds the library path; the reason after the
  // colon is not compared.
  EXPECT_EQ(Message.rfind("Cannot load the programmer library \"" + FromPath(Library) + "\": ", 0),
            0u)
      << Message;
  EXPECT_EQ(Host.Lines, std::vector<std::string>{"ST-LINK connect ..."});
}

// The operation's own work beside a running request fails: the library
// abandons the request and the worker has left it before the failure goes
// on, since the operation frees what the request uses on its way out.
TEST_F(SessionFrame, AFailureBesideARunningRequestEndsTheRequestFirst) {
  Sim.Set("Simulator", "Profile", "realistic");
  // At 100000 bytes per second, the 524288-byte read takes about 5.2 s, so it is still running
  // when the callback fails.
  Sim.Set("Simulator", "ReadBytesPerSecond", "100000"); // 512 KiB take about 5 s
  const TRegion Region = ParseRegion(Options.FileSystem, TRegionParts::AddressAndSize).OrRaise();
  std::string Request;
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] {
              RunDeviceSession(Host, Options, Region, true, [&](TDeviceSession& Session) {
                Session.ChooseExternalLoaders();
                TTransferFile File;
                // Starts the 0x80000-byte read at NorRegion on the worker; the trace shows it at
                // 0x90100000, ending in -7.
                Session.Worker().SaveMemoryToFile(File.FileName(), NorRegion, 0x80000);
                try {
                  // The callback stands for the operation's own work and throws while the read is
                  // in flight.
                  Session.WaitForWorker([] { throw EError("beside"); });
                } catch (const EError&) {
                  // Not busy any more: the request's own end shows instead.
                  Request = ErrorOf([&] { EXPECT_FALSE(Session.Worker().IsBusy()); });
                  // Rethrown so that RunDeviceSession's caller sees "beside", not the read's
                  // cancellation.
                  throw;
                }
              });
            }),
            "beside");
  // The read ended as cancelled (-7), and IsBusy raised that error once the request had finished.
  EXPECT_EQ(Request, "Reading the device's memory failed: the operation was cancelled (-7)");
  // The bound sits well under the 5.2 s a full read takes: the request was cancelled, not waited
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3));
  EXPECT_EQ(Trace({"saveMemoryToFile"}),
            std::vector<std::string>{"saveMemoryToFile address=0x90100000 size=524288 -> -7"});
}
