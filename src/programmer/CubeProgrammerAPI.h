// The run-time binding to the vendor programmer library: the records and
// enumerations that cross its C interface, byte for byte, and one method per
// entry point. Nothing outside the programmer layer calls the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/DynamicLibrary.h"

namespace tesspack::programmer {

// Values as the library numbers them. The records hold only the low byte of
// the library's 32-bit enumeration fields (see TDebugConnectParameters).
enum class TDebugPort : uint8_t { JTAG = 0, SWD = 1 };
enum class TDebugConnectMode : uint8_t {
  NORMAL_MODE = 0,
  HOTPLUG_MODE = 1,
  UNDER_RESET_MODE = 2,
  POWER_DOWN_MODE = 3,
  PRE_RESET_MODE = 4
};
enum class TDebugResetMode : uint8_t { SOFTWARE_RESET = 0, HARDWARE_RESET = 1, CORE_RESET = 2 };

extern "C" {

struct TFrequencies {
  uint32_t jtagFreq[12];
  uint32_t jtagFreqNumber;
  uint32_t swdFreq[12];
  uint32_t swdFreqNumber;
};

// One probe, as the library lists it and as connectStLink takes it. The three
// one-byte mode fields stand for 32-bit fields of the library: only their low
// byte is ever written, the bytes behind them travel as the library gave them.
// Releases from about 2.14 on end the record with "speed" (312 bytes); older
// ones stop after DBG_Sleep (308 bytes) and ignore what follows. The library
// lists its records spaced by its own size (see ProbeList.h), and takes the
// record by value: always pass all 312 bytes, speed set.
struct TDebugConnectParameters {
  TDebugPort dbgPort;
  uint8_t dummy1[3];
  int32_t index;
  char serialNumber[33];
  char firmwareVersion[20];
  char targetVoltage[5];
  uint8_t gap[2];
  int32_t accessPortNumber;
  int32_t accessPort;
  TDebugConnectMode connectionMode;
  uint8_t dummy2[3];
  TDebugResetMode resetMode;
  uint8_t dummy3[3];
  int32_t isOldFirmware;
  TFrequencies freq;
  int32_t frequency;
  int32_t isBridge;
  int32_t shared;
  char board[100];
  int32_t DBG_Sleep;
  int32_t speed; // 0 = reliable, 1 = fast (Cortex-M33 only)
};
using PDebugConnectParameters = TDebugConnectParameters*;
using PPDebugConnectParameters = TDebugConnectParameters**;

typedef void (*TInitProgressBar)();
typedef void (*TLogMessage)(int32_t Kind, const wchar_t* Text);
typedef void (*TLoadBar)(int32_t Done, int32_t Total);

struct TDisplayCallBacks {
  TInitProgressBar initProgressBar;
  TLogMessage logMessage;
  TLoadBar loadBar;
};

struct TDeviceSector {
  uint32_t sectorNum;
  uint32_t sectorSize;
};

struct TExternalLoader {
  char filePath[200];
  char deviceName[100];
  int32_t deviceType;
  uint32_t deviceStartAddress;
  uint32_t deviceSize;
  uint32_t pageSize;
  uint32_t sectorsTypeNbr;
  TDeviceSector* sectors;
};
using PExternalLoader = TExternalLoader*;

// Entry points, in the order the binding resolves them.
typedef void (*TProcSetDisplayCallbacks)(TDisplayCallBacks c);
typedef int32_t (*TProcGetStLinkList)(TDebugConnectParameters** stLinkList, int32_t shared);
typedef void (*TProcSetLoadersPath)(const char* path);
typedef int32_t (*TProcConnectStLink)(TDebugConnectParameters debugParameters);
typedef void (*TProcDisconnect)();
typedef int32_t (*TProcReadMemory)(uint32_t address, uint8_t** data, uint32_t size);
typedef void (*TProcDeleteInterfaceList)();
typedef void (*TProcSetExternalLoaderPath)(const char* path, TExternalLoader** externalLoaderInfo);
typedef int32_t* (*TProcGetCancelPointer)();
typedef int32_t (*TProcSaveMemoryToFile)(uint32_t address, uint32_t size, const wchar_t* sFileName);
typedef int32_t (*TProcDownloadFile)(const wchar_t* filePath, uint32_t address, uint32_t skipErase,
                                     uint32_t verify, const wchar_t* binPath);
typedef int32_t (*TProcReset)(int32_t rstMode);
typedef void (*TProcFreeLibraryMemory)(void* ptr);

} // extern "C"

static_assert(sizeof(TFrequencies) == 104);
static_assert(offsetof(TFrequencies, jtagFreqNumber) == 48);
static_assert(offsetof(TFrequencies, swdFreq) == 52);
static_assert(offsetof(TFrequencies, swdFreqNumber) == 100);

// The bytes every release describes, and the record of current releases.
constexpr size_t DebugConnectParametersOldSize = 308;
static_assert(sizeof(TDebugConnectParameters) == 312);
static_assert(offsetof(TDebugConnectParameters, dbgPort) == 0);
static_assert(offsetof(TDebugConnectParameters, dummy1) == 1);
static_assert(offsetof(TDebugConnectParameters, index) == 4);
static_assert(offsetof(TDebugConnectParameters, serialNumber) == 8);
static_assert(offsetof(TDebugConnectParameters, firmwareVersion) == 41);
static_assert(offsetof(TDebugConnectParameters, targetVoltage) == 61);
static_assert(offsetof(TDebugConnectParameters, gap) == 66);
static_assert(offsetof(TDebugConnectParameters, accessPortNumber) == 68);
static_assert(offsetof(TDebugConnectParameters, accessPort) == 72);
static_assert(offsetof(TDebugConnectParameters, connectionMode) == 76);
static_assert(offsetof(TDebugConnectParameters, dummy2) == 77);
static_assert(offsetof(TDebugConnectParameters, resetMode) == 80);
static_assert(offsetof(TDebugConnectParameters, dummy3) == 81);
static_assert(offsetof(TDebugConnectParameters, isOldFirmware) == 84);
static_assert(offsetof(TDebugConnectParameters, freq) == 88);
static_assert(offsetof(TDebugConnectParameters, frequency) == 192);
static_assert(offsetof(TDebugConnectParameters, isBridge) == 196);
static_assert(offsetof(TDebugConnectParameters, shared) == 200);
static_assert(offsetof(TDebugConnectParameters, board) == 204);
static_assert(offsetof(TDebugConnectParameters, DBG_Sleep) == 304);
static_assert(offsetof(TDebugConnectParameters, speed) == DebugConnectParametersOldSize);

static_assert(offsetof(TDisplayCallBacks, initProgressBar) == 0);
static_assert(offsetof(TDisplayCallBacks, logMessage) == sizeof(void*));
static_assert(offsetof(TDisplayCallBacks, loadBar) == 2 * sizeof(void*));
static_assert(sizeof(TDisplayCallBacks) == 3 * sizeof(void*));

static_assert(sizeof(TDeviceSector) == 8);
static_assert(offsetof(TDeviceSector, sectorSize) == 4);

static_assert(offsetof(TExternalLoader, deviceName) == 200);
static_assert(offsetof(TExternalLoader, deviceType) == 300);
static_assert(offsetof(TExternalLoader, deviceStartAddress) == 304);
static_assert(offsetof(TExternalLoader, deviceSize) == 308);
static_assert(offsetof(TExternalLoader, pageSize) == 312);
static_assert(offsetof(TExternalLoader, sectorsTypeNbr) == 316);
static_assert(offsetof(TExternalLoader, sectors) == 320);

class TCubeProgrammerAPI {
public:
  // FileName: full path of the library file. Loads it with the library's
  // folder as the current directory (restored afterwards in every case) and
  // resolves the entry points; a missing export is no error here. Raises
  // "Cannot load the programmer library "<FileName>": <reason>" when the file
  // does not load (the reason as the system gives it: a library that needs
  // another Qt than the one already loaded says so there).
  explicit TCubeProgrammerAPI(const std::filesystem::path& FileName);
  ~TCubeProgrammerAPI() = default; // unloads
  TCubeProgrammerAPI(const TCubeProgrammerAPI&) = delete;
  TCubeProgrammerAPI& operator=(const TCubeProgrammerAPI&) = delete;

  // Each method raises "<Method> missing" when the library lacks the export,
  // and "<Method> failed (%d)" when a status comes back nonzero.
  void SetDisplayCallbacks(const TDisplayCallBacks& CallBacks);
  // Runs with the library's folder as the current directory. The count comes
  // back exactly as the library gave it (0 or negative included). The
  // records are spaced by the library's own record size: read them through
  // TProbeList, never by indexing.
  int32_t GetStLinkList(TDebugConnectParameters** StLinkList, int32_t Shared);
  void DeleteInterfaceList();
  void SetLoadersPath(const std::filesystem::path& Path);
  void ConnectStLink(const TDebugConnectParameters& DebugParameters);
  void Disconnect();
  // The buffer stays the library's; hand it back with FreeLibraryMemory.
  void ReadMemory(uint32_t Address, uint8_t** Data, uint32_t Size);
  // Releases a readMemory buffer through "freeLibraryMemory" (2.17 on).
  // Older libraries lack the export and keep their buffers themselves: then
  // this does nothing, and so it does for a null buffer.
  void FreeLibraryMemory(void* Buffer);
  // Raises "SetExternalLoaderPath failed" when the library returns no record.
  void SetExternalLoaderPath(const std::string& Path, TExternalLoader** ExternalLoaderInfo);
  int32_t* GetCancelPointer();
  void SaveMemoryToFile(uint32_t Address, uint32_t Size, const std::filesystem::path& FileName);
  void DownloadFile(const std::filesystem::path& FilePath, uint32_t Address, uint32_t SkipErase,
                    uint32_t Verify, const std::filesystem::path& BinPath);
  void Reset(TDebugResetMode ResetMode);

  // The library's folder with a trailing separator.
  const std::filesystem::path& BinPath() const { return FBinPath; }

private:
  common::TDynamicLibrary FLibrary;
  std::filesystem::path FBinPath;
  TProcSetDisplayCallbacks FProcSetDisplayCallbacks = nullptr;
  TProcGetStLinkList FProcGetStLinkList = nullptr;
  TProcSetLoadersPath FProcSetLoadersPath = nullptr;
  TProcConnectStLink FProcConnectStLink = nullptr;
  TProcDisconnect FProcDisconnect = nullptr;
  TProcReadMemory FProcReadMemory = nullptr;
  TProcDeleteInterfaceList FProcDeleteInterfaceList = nullptr;
  TProcSetExternalLoaderPath FProcSetExternalLoaderPath = nullptr;
  TProcGetCancelPointer FProcGetCancelPointer = nullptr;
  TProcSaveMemoryToFile FProcSaveMemoryToFile = nullptr;
  TProcDownloadFile FProcDownloadFile = nullptr;
  TProcReset FProcReset = nullptr;
  TProcFreeLibraryMemory FProcFreeLibraryMemory = nullptr;
};

} // namespace tesspack::programmer
