// The simulator's settings, read from devsim.ini beside the library file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// INI text: [Section] headers, Key=Value lines, comments from a ';' at the start of a line
// or after white space to the end of the line. Section and key names ignore case.
class TSimIni {
public:
  void Parse(const std::string& Text);
  bool Has(const std::string& Section, const std::string& Key) const;
  std::string Get(const std::string& Section, const std::string& Key,
                  const std::string& Default = "") const;
  // The keys of a section (lower case) in file order.
  std::vector<std::string> Keys(const std::string& Section) const;

private:
  struct TSection {
    std::vector<std::string> Order;
    std::map<std::string, std::string> Values;
  };
  std::map<std::string, TSection> FSections;
};

struct TSimFault {
  std::string Export;
  uint32_t Call = 0; // 1-based number of the call, counted per library load
  int32_t Status = 0;
};

// One probe and the device behind it: each probe reaches a device of its own, with its own
// memories, so that several processes can each work on one of them at the same time.
struct TSimProbe {
  std::string SerialNumber;
  std::string FirmwareVersion;
  std::string TargetVoltage;
  std::string Board = "Tessera";
  int32_t Frequency = 4000;
  // Folder of this device's memory files: the state folder itself for the first probe (as
  // when there is only one), "<state folder>/<serial number>" for the others.
  std::string StateFolder;
  // [ProbeN] FailM: faults of the calls made while this probe is (being) connected, counted
  // per probe.
  std::vector<TSimFault> Faults;
};

// How long transfers take. Times are simulated always (for the statistics); the process
// sleeps them only when Sleep is set (profile "realistic").
struct TSimLink {
  bool Sleep = false;
  double ReadBytesPerSecond = 600000;
  double WriteBytesPerSecond = 250000;
  double CallLatencyUs = 3000;
  double EraseUsPer4K = 35000;
  double ProgramUsPer4K = 0;
};

struct TSimBoot {
  uint32_t ResetVector = 0x08010001;
  int ConfigVersion = 3; // -1: no configuration record
  uint32_t Regions[4][2] = {{0x00240400, 0x00003C00}, {0x00400000, 0x00010000}, {0, 0}, {0, 0}};
  uint32_t LegacyRegionAddress = 0xFFFFFFFF;
};

// The release of the programmer library the simulator behaves like.
//  Old (about 2.7 to 2.13): 308-byte probe records; a loader argument is reduced to its base
//    name and ".stldr" appended; probes are listed whatever the call order; no
//    freeLibraryMemory (the export does nothing and leaves no trace line).
//  Current (2.14 on, 2.17 on for freeLibraryMemory): 312-byte probe records ending in
//    "speed", which connectStLink checks is 0 or 1; loader files opened by their exact name
//    below "<loaders path>/ExternalLoader"; no probe listed before setLoadersPath; every
//    readMemory buffer is lent until freeLibraryMemory gives it back.
enum class TSimRelease { Old, Current };

struct TSimSettings {
  std::string IniFolder;
  TSimRelease Release = TSimRelease::Current;
  std::string StateFolder;
  std::string TraceFile; // empty: off
  std::string StatsFile; // empty: off
  TSimLink Link;
  std::vector<TSimProbe> Probes;
  TSimBoot Boot;
  uint32_t Debug[8] = {0x00000001, 0xDEADBEEF, 0, 0, 0, 0, 0, 0};
  // Programming the memory seen from 0xA0000000 on (device addresses from 4 GiB, never
  // erased by the tool): false ANDs new data into the old bits like any flash here, true
  // replaces the old bytes (a memory that manages erasing itself).
  bool LargeFlashReplaces = false;
  std::vector<TSimFault> Faults;
  std::string RefuseLoader;
  // Written to the process's standard output at the first call after each load, as some
  // releases print a greeting there.
  std::string PrintToStdout;

  // Settings from the INI text; the file's folder anchors relative paths. Bad values keep
  // their default and are reported on the standard error stream.
  static TSimSettings FromIni(const TSimIni& Ini, const std::string& IniFolder);
  // Settings from the file; a missing file gives all defaults.
  static TSimSettings Load(const std::string& IniPath);
};
