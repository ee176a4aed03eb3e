// A throw-away installation of the device simulator for one test.
//
// The constructor copies the built simulator into a fresh temporary folder shaped like the
// programmer tool's installation on this system:
//
//   <Folder()>/lib/libCubeProgrammer_API.so   the simulator (Windows: bin\CubeProgrammer_API.dll)
//   <Folder()>/lib/libQt6Core.so.6            its Qt stand-in (Linux only)
//   <Folder()>/lib/devsim.ini                 its settings, written by this fixture, beside
//                                             the library (Windows: bin\devsim.ini)
//   <Folder()>/lib/trace.log                  the call trace (on by default; Windows: bin\)
//   <Folder()>/bin/ExternalLoader/*.stldr     MX25U12835F_TESSERA, MT29F2G_TESSERA
//   <Folder()>/state/                         the device's memories, made on first use
//
// Point the code under test at Folder() (the programmer installation folder). Each test
// gets a new device: erased external flash, internal flash with the boot firmware made
// from the [Boot] keys at first access. The destructor removes the folder.
//
//   TDevsimFixture Sim;
//   Sim.Set("Faults", "Fail1", "saveMemoryToFile:2:-5");
//   Sim.WriteDevice(0x90100000, ImageBytes);          // put a file system on the device
//   ... run the operation against Sim.Folder() ...
//   EXPECT_EQ(Sim.TraceLines()[0], "setDisplayCallbacks");
//
// The simulator behaves like an old or a current release of the programmer library
// ([Simulator] Release). The fixture's default comes from the environment variable
// TESSPACK_DEVSIM_RELEASE ("old" or "current"; unset or empty = current), so that CTest runs
// the same tests once per release; tests of one release's behaviour choose it themselves.
//
// Keys and the trace format are described in devsim/README.md. Errors of the fixture itself
// throw std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class TDevsimRelease { Old, Current };

class TDevsimFixture {
public:
  explicit TDevsimFixture(TDevsimRelease Release = DefaultRelease());
  ~TDevsimFixture();
  TDevsimFixture(const TDevsimFixture&) = delete;
  TDevsimFixture& operator=(const TDevsimFixture&) = delete;

  // TESSPACK_DEVSIM_RELEASE as a release; another value throws.
  static TDevsimRelease DefaultRelease();
  static const char* ReleaseName(TDevsimRelease Release); // "old", "current"

  TDevsimRelease Release() const { return FRelease; }
  // Sets [Simulator] Release (before the code under test loads the library).
  void SetRelease(TDevsimRelease Release);
  // The bytes between two listed probe records under this release: 308 old, 312 current.
  size_t ProbeRecordSize() const { return FRelease == TDevsimRelease::Old ? 308 : 312; }

  // The installation folder (no trailing separator).
  const std::string& Folder() const { return FFolder; }
  // The library's folder, <Folder>/lib (Windows: <Folder>\bin), where devsim.ini lies.
  std::string LibraryFolder() const;
  // <Folder>/lib/libCubeProgrammer_API.so (Windows: <Folder>\bin\CubeProgrammer_API.dll)
  std::string LibraryPath() const;
  // Where the device's memories are kept (<Folder>/state unless StateFolder is set); with
  // Probe > 0, those of the device behind that probe (a folder named by its serial number
  // inside it): each probe reaches a device of its own.
  std::string StateFolder(int Probe = 0) const;
  // The serial number of probe Index ([ProbeN] SerialNumber or the simulator's default).
  std::string ProbeSerial(int Index) const;

  // Sets one key of devsim.ini and rewrites the file at once. The simulator reads it at
  // each library load, so set keys before the code under test loads the library. Section
  // and key names ignore case; an empty value restores the key's default.
  void Set(const std::string& Section, const std::string& Key, const std::string& Value);
  // Several keys of one section, in order.
  void Set(const std::string& Section,
           const std::vector<std::pair<std::string, std::string>>& KeysAndValues) {
    for (const auto& [Key, Value] : KeysAndValues)
      Set(Section, Key, Value);
  }

  // The trace file's lines in order, without line breaks; empty when nothing was traced.
  std::vector<std::string> TraceLines() const;
  void ClearTrace();

  // Reads or writes device memory directly, through a private copy of the simulator that
  // shares this device's state folder but neither traces nor injects faults: test set-up and
  // inspection leave no mark on the trace. Addresses are the library's 32-bit addresses
  // (0x90000000 external NOR, 0xA0000000 for device addresses from 4 GiB on); both loaders
  // are chosen, so every memory is reachable. WriteDevice erases the sectors it touches and
  // programs Data, as an upload would. Flash persists between loads; RAM does not (each
  // load starts with the [Ram] Debug words), so these see flash as the test left it.
  // Probe: the device behind that probe (0, the first, when there is one).
  std::vector<uint8_t> ReadDevice(uint32_t Address, uint32_t Size, int Probe = 0);
  void WriteDevice(uint32_t Address, const std::vector<uint8_t>& Data, int Probe = 0);

private:
  using TKeys = std::vector<std::pair<std::string, std::string>>;
  using TSections = std::vector<std::pair<std::string, TKeys>>;

  static void WriteIni(const std::string& Path, const TSections& Sections);
  std::string Value(const std::string& Section, const std::string& Key) const;
  std::string PrepareHelper(int Probe);

  std::string FFolder;
  TSections FSections;
  TDevsimRelease FRelease = TDevsimRelease::Current;
};
