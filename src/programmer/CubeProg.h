// One connection to the device through an ST-LINK probe the programmer
// library lists (the first, or the one with a given serial number), for the
// length of one device operation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "programmer/CubeProgrammerAPI.h"
#include "programmer/ProbeList.h"
#include "programmer/ResetMode.h"

namespace tesspack::programmer {

// The file name handed to setExternalLoaderPath for a loader: Name with
// ".stldr" appended unless it already ends in it (in any case). Early
// releases reduce the name to its base and append ".stldr" themselves,
// later ones open "<loaders path>/ExternalLoader/<name>" exactly: with the
// extension given, both open the same file.
std::string ExternalLoaderFileName(const std::string& Name);

// How far the library's current transfer has got, as its progress callback
// last reported it (every 64 KiB): Done of Total in the library's own units.
// The callback carries no context, so this is one per process, which is
// also how many libraries a process holds.
struct TTransferProgress {
  int32_t Done = 0;
  int32_t Total = 0;
};
TTransferProgress LibraryTransferProgress();
// Forgets the last report; called before a transfer is handed to the
// library, so that the previous transfer's figures are never read as this one's.
void ResetLibraryTransferProgress();

// The programmer addresses an external loader reaches: Start and the Size
// bytes after it.
struct TLoaderWindow {
  uint32_t Start = 0;
  uint32_t Size = 0;
  bool Holds(uint64_t Address) const { return Address >= Start && Address - Start < Size; }
};

class TCubeProg {
public:
  // Path: the programmer tool's installation folder. ResetMode: how the
  // session connects and what Reset does. Serial: the probe to connect to;
  // empty = the first one listed. Loads nothing yet.
  TCubeProg(const std::filesystem::path& Path, TResetMode ResetMode,
            const std::string& Serial = "");
  // Owners call Close first; should they not, the session is closed here
  // quietly rather than leaving the library loaded and the probe connected.
  ~TCubeProg();

  // Every probe attached, in the library's order, without connecting to
  // any: loads the library from the installation folder Path, lists, hands
  // the list back and unloads. No probe gives an empty list; a list whose
  // record size cannot be established raises (see ProbeList.h).
  static std::vector<TProbeInfo> ListProbes(const std::filesystem::path& Path);
  TCubeProg(const TCubeProg&) = delete;
  TCubeProg& operator=(const TCubeProg&) = delete;

  // Loads the library, gives it the loaders path, lists the probes and
  // connects to the chosen one. No probe raises "ST-LINK adapter not found",
  // a serial number not listed "ST-LINK adapter <serial> not found", both
  // before connecting. On failure the session has closed itself (after a
  // failed connect: disconnected first) and the step's error is raised.
  void Open();
  // Disconnects, hands the probe list back and unloads the library. Does
  // nothing when not open; may be called any number of times.
  void Close();
  // Raises "SetExternalLoaderPath failed" when the library refuses Name.
  // Returns the programmer addresses the loader reaches, as the library's
  // record of it tells (Size 0 when it tells none).
  TLoaderWindow SetExternalLoader(const std::string& Name);
  void ReadMemory(uint32_t Addr, uint32_t Size, uint8_t* Data);
  // Target memory into a file (replaced), and a whole file into target memory.
  void ReadMemory(const std::filesystem::path& FileName, uint32_t Addr, uint32_t Size);
  void WriteMemory(const std::filesystem::path& FileName, uint32_t Addr, bool SkipErase,
                   bool Verify);
  // Sets the library's cancel flag so that a transfer running on another
  // thread ends early. The flag is never set back.
  void Cancel();
  void Reset();

  // The probe's details as the library listed them before connecting.
  std::string SerialNumber();
  std::string FirmwareVersion();
  std::string TargetVoltage();
  int32_t Frequency();
  bool IsConnected() const;

private:
  // Raises "ST-LINK no connection" unless connected.
  void CheckConnected() const;

  std::unique_ptr<TCubeProgrammerAPI> FCubeProgAPI;
  std::filesystem::path FCubeProgPath;
  TResetMode FResetMode;
  std::string FSerial;
  TDebugConnectParameters FDCP{};
  bool FIsConnected = false;
};

} // namespace tesspack::programmer
