// The simulated device behind the probe: probes, connection, memories, external loaders,
// the link's timing and the faults to inject. The C entry points (SimExports.cpp) trace
// each call and hand it to one object of this class.
#pragma once

#include "SimMemory.h"
#include "SimRecords.h"
#include "SimSettings.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Status codes of the simulator (0 = success).
enum : int {
  SimOk = 0,
  SimNoConnection = -1,  // no probe, unknown probe, or not connected
  SimBadAddress = -2,    // range not wholly inside one reachable memory
  SimFileError = -3,     // a file (state, transfer) cannot be read or written
  SimVerifyError = -4,   // read-back after programming differs
  SimBadArgument = -6,   // null pointer, unknown flash name, sector out of range, bad mode
  SimCancelled = -7,     // the cancel flag stopped the transfer
  SimInternalError = -8, // an unexpected failure inside the simulator (out of memory ...)
};

enum class TSimLoaderResult { Ok, Refused, Missing, Invalid };

class TSimDevice {
public:
  TSimDevice(TSimSettings Settings, int32_t* CancelFlag);
  ~TSimDevice();
  TSimDevice(const TSimDevice&) = delete;
  TSimDevice& operator=(const TSimDevice&) = delete;

  const TSimSettings& Settings() const { return FSettings; }

  // True (with the status to return) when the settings make this call of Export fail.
  // Every call of an export counts, from 1, per library load; the faults of a probe
  // ([ProbeN]) count the calls made while that probe is connected, or, for connectStLink,
  // the calls that name it (Serial).
  bool TakeFault(const std::string& Export, int32_t& Status, const std::string& Serial = "");
  // Simulated duration of the last transfer call, in microseconds.
  uint64_t LastCallUs() const { return FLastCallUs; }

  void SetCallbacks(const TDisplayCallBacks& CallBacks);
  int ListProbes(TDebugConnectParameters** List, int Shared);
  void DeleteProbeLists();
  void SetLoadersPath(const std::string& Path) {
    FLoadersPath = Path;
    FLoadersPathSet = true;
  }
  int Connect(const TDebugConnectParameters& Parameters);
  void Disconnect();
  int Reset(int Mode);

  TSimLoaderResult ChooseLoader(const std::string& Path, TExternalLoader** Info);
  void RemoveLoader(const std::string& Path);
  void RemoveAllLoaders();

  int ReadMemory(uint32_t Address, uint8_t** Data, uint32_t Size);
  // Gives back a buffer readMemory lent (current release); false when Buffer is none of them.
  bool FreeLibraryMemory(const void* Buffer);
  int WriteMemory(uint32_t Address, const uint8_t* Data, uint32_t Size);
  int SaveMemoryToFile(uint32_t Address, uint32_t Size, const std::string& FileName);
  // FileSize receives the number of bytes of the file (0 when it cannot be read).
  int DownloadFile(const std::string& FileName, uint32_t Address, bool SkipErase, bool Verify,
                   uint32_t& FileSize);
  int SectorErase(const uint32_t* Sectors, uint32_t Count, const char* FlashName);

private:
  struct TLoader;
  class TTransfer;
  friend class TTransfer;

  TSimMemory* Find(uint64_t Address, uint64_t Size);
  // The internal flash (null or empty name) or a chosen loader's flash by its name.
  TSimMemory* FindFlash(const char* Name);
  bool Attach(TSimMemory& Memory);
  // The memory that holds the whole range, attached to its state file; a
  // status other than SimOk when there is none or its file fails.
  int Reach(uint32_t Address, uint32_t Size, TSimMemory*& Memory);
  int ReadRange(TSimMemory& Memory, uint32_t Address, uint8_t* Data, uint32_t Size,
                TTransfer& Transfer);
  int ProgramRange(TSimMemory& Memory, uint32_t Address, const uint8_t* Data, uint32_t Size,
                   TTransfer& Transfer);
  int EraseRange(TSimMemory& Memory, uint32_t Address, uint32_t Size, TTransfer& Transfer);
  bool IsCancelled() const;
  // The listed probe with this serial number; -1 when none.
  int ProbeIndex(const std::string& Serial) const;
  // Makes the device behind probe Index the one the memory calls reach: each probe's
  // device has its own RAM (kept while the library is loaded) and its own state files.
  void SelectTarget(int Index);
  const std::string& TargetStateFolder() const;

  TSimSettings FSettings;
  int32_t* FCancelFlag;
  TDisplayCallBacks FCallBacks{};
  // A file opened for a loader argument, by the rule of the simulated release.
  std::filesystem::path LoaderFile(const std::string& Path) const;
  bool IsCurrent() const { return FSettings.Release == TSimRelease::Current; }

  std::vector<std::unique_ptr<uint8_t[]>> FProbeLists; // records spaced by the release's size
  std::string FLoadersPath;
  bool FLoadersPathSet = false;
  bool FConnected = false;
  std::vector<std::unique_ptr<TSimMemory>> FRam;                     // the selected device's
  std::map<int, std::vector<std::unique_ptr<TSimMemory>>> FOtherRam; // the others', by probe
  int FTarget = 0;                                                   // index of its probe
  std::unique_ptr<TSimMemory> FInternalFlash;
  std::vector<std::unique_ptr<TLoader>> FLoaders;
  std::vector<uint8_t> FReadBuffer;                     // old release: one, reused
  std::map<const uint8_t*, std::vector<uint8_t>> FLent; // current release: until given back
  uint8_t FEmpty = 0;
  std::map<std::string, uint32_t> FCallCounts;
  std::map<std::pair<int, std::string>, uint32_t> FProbeCallCounts;
  uint64_t FLastCallUs = 0;
};
