// The fixture that other layers' tests rely on.
#include "SimLibrary.h"
#include "support/DevsimFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

// Each fixture builds its own folder shaped like the programmer's install. The library sits under
// bin on Windows and under lib elsewhere, with devsim.ini beside it, both loader files under
// bin/ExternalLoader and device state under state. The folder is removed when the fixture is
// destroyed, which is why the path is copied out and checked after the block.
TEST(DevsimFixture, InstallationHasTheShapeOfTheProgrammerFolder) {
  std::string Folder;
  {
    TDevsimFixture Sim;
    Folder = Sim.Folder();
    namespace fs = std::filesystem;
    const fs::path Root(Folder);
    // The library and its settings lie where the programmer tool keeps its library.
#ifdef _WIN32
    const fs::path Library = Root / "bin" / "CubeProgrammer_API.dll";
#else
    const fs::path Library = Root / "lib" / "libCubeProgrammer_API.so";
#endif
    EXPECT_TRUE(fs::is_regular_file(Sim.LibraryPath()));
    EXPECT_EQ(Sim.LibraryPath(), Library.string());
    EXPECT_EQ(Sim.LibraryFolder(), Library.parent_path().string());
    EXPECT_TRUE(fs::is_regular_file(Library.parent_path() / "devsim.ini"));
    EXPECT_TRUE(fs::is_regular_file(Root / "bin" / "ExternalLoader" / "MX25U12835F_TESSERA.stldr"));
    EXPECT_TRUE(fs::is_regular_file(Root / "bin" / "ExternalLoader" / "MT29F2G_TESSERA.stldr"));
    EXPECT_EQ(Sim.StateFolder(), (Root / "state").string());
    // A second fixture alive at the same time gets a folder of its own.
    TDevsimFixture Other;
    EXPECT_NE(Other.Folder(), Folder);
  }
  EXPECT_FALSE(std::filesystem::exists(Folder)) << "removed with the fixture";
}

// Set-up and inspection go around the trace and the injected faults of the test.
TEST(DevsimFixture, DeviceAccessLeavesNoTraceAndIgnoresFaults) {
  // WriteDevice and ReadDevice reach NOR and NAND even though the settings below would block the
  // library: faults, a refused loader, no probe and realistic timing. They log nothing and throw
  // runtime_error on an unmapped address. The lower-case faults/fail1 entry still takes effect, as
  // the library's first readMemory returning -5 shows.
  TDevsimFixture Sim;
  Sim.Set("faults", "fail1", "readMemory:1:-5");
  Sim.Set("Faults", "Fail2", "downloadFile:1:-5");
  Sim.Set("Faults", "RefuseLoader", "MX25U12835F_TESSERA");
  Sim.Set("Probes", "Count", "0");
  Sim.Set("Simulator", "Profile", "realistic");
  std::vector<uint8_t> Data = {1, 2, 3, 4, 5};
  Sim.WriteDevice(0x90100000, Data);
  Sim.WriteDevice(0xA0000010, Data);
  EXPECT_EQ(Sim.ReadDevice(0x90100000, 5), Data);
  EXPECT_EQ(Sim.ReadDevice(0xA0000010, 5), Data);
  EXPECT_TRUE(Sim.TraceLines().empty());
  EXPECT_THROW(Sim.ReadDevice(0x40000000, 4), std::runtime_error);

  // Restoring one probe and clearing the refusal lets the library's own load connect and choose
  // the loader.
  Sim.Set("Probes", "Count", "1");
  Sim.Set("Faults", "RefuseLoader", "");
  TSimLibrary Lib(Sim.LibraryPath());
  Lib.Open(Sim.Folder());
  ASSERT_TRUE(Lib.Choose("MX25U12835F_TESSERA"));
  unsigned char* P = nullptr;
  EXPECT_EQ(Lib.readMemory(0x90100000, &P, 5), -5) << "the test's own load keeps its faults";
  EXPECT_EQ(Lib.Read(0x90100000, 5), Data);
  EXPECT_EQ(Sim.TraceLines().size(), 6u); // list, path, connect, loader, two reads
}
