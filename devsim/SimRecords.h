// Records exchanged across the programmer library's C interface, laid out byte for byte as
// the tool passes them. Declared here on their own (not shared with the tool's binding) so
// that a layout mistake on either side shows up as a failing test instead of cancelling out.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct TFrequencies {
  uint32_t jtagFreq[12];
  uint32_t jtagFreqNumber;
  uint32_t swdFreq[12];
  uint32_t swdFreqNumber;
};

// One probe. The mode fields are 32-bit here: the simulator reads them whole, so a caller
// that writes garbage into the upper bytes is caught by the trace. The record of current
// releases (312 bytes) ends in "speed"; old releases stop after DBG_Sleep (308 bytes), list
// their records 308 bytes apart and never look at the last four bytes of what they are
// passed.
struct TDebugConnectParameters {
  int32_t dbgPort;
  int32_t index;
  char serialNumber[33];
  char firmwareVersion[20];
  char targetVoltage[5];
  char gap[2];
  int32_t accessPortNumber;
  int32_t accessPort;
  int32_t connectionMode;
  int32_t resetMode;
  int32_t isOldFirmware;
  TFrequencies freq;
  int32_t frequency;
  int32_t isBridge;
  int32_t shared;
  char board[100];
  int32_t DBG_Sleep;
  int32_t speed; // current releases: 0 reliable, 1 fast
};

struct TDisplayCallBacks {
  void (*initProgressBar)();
  void (*logMessage)(int Kind, const wchar_t* Text);
  void (*loadBar)(int Done, int Total);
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

} // extern "C"

static_assert(sizeof(TFrequencies) == 104);
static_assert(offsetof(TFrequencies, jtagFreqNumber) == 48);
static_assert(offsetof(TFrequencies, swdFreq) == 52);
static_assert(offsetof(TFrequencies, swdFreqNumber) == 100);

constexpr size_t SimOldProbeRecordSize = 308;
static_assert(sizeof(TDebugConnectParameters) == 312);
static_assert(offsetof(TDebugConnectParameters, dbgPort) == 0);
static_assert(offsetof(TDebugConnectParameters, index) == 4);
static_assert(offsetof(TDebugConnectParameters, serialNumber) == 8);
static_assert(offsetof(TDebugConnectParameters, firmwareVersion) == 41);
static_assert(offsetof(TDebugConnectParameters, targetVoltage) == 61);
static_assert(offsetof(TDebugConnectParameters, accessPortNumber) == 68);
static_assert(offsetof(TDebugConnectParameters, accessPort) == 72);
static_assert(offsetof(TDebugConnectParameters, connectionMode) == 76);
static_assert(offsetof(TDebugConnectParameters, resetMode) == 80);
static_assert(offsetof(TDebugConnectParameters, isOldFirmware) == 84);
static_assert(offsetof(TDebugConnectParameters, freq) == 88);
static_assert(offsetof(TDebugConnectParameters, frequency) == 192);
static_assert(offsetof(TDebugConnectParameters, isBridge) == 196);
static_assert(offsetof(TDebugConnectParameters, shared) == 200);
static_assert(offsetof(TDebugConnectParameters, board) == 204);
static_assert(offsetof(TDebugConnectParameters, DBG_Sleep) == 304);
static_assert(offsetof(TDebugConnectParameters, speed) == SimOldProbeRecordSize);

static_assert(offsetof(TDisplayCallBacks, initProgressBar) == 0);
static_assert(offsetof(TDisplayCallBacks, logMessage) == sizeof(void*));
static_assert(offsetof(TDisplayCallBacks, loadBar) == 2 * sizeof(void*));

static_assert(sizeof(TDeviceSector) == 8);
static_assert(offsetof(TExternalLoader, deviceName) == 200);
static_assert(offsetof(TExternalLoader, deviceType) == 300);
static_assert(offsetof(TExternalLoader, deviceStartAddress) == 304);
static_assert(offsetof(TExternalLoader, deviceSize) == 308);
static_assert(offsetof(TExternalLoader, pageSize) == 312);
static_assert(offsetof(TExternalLoader, sectorsTypeNbr) == 316);
static_assert(offsetof(TExternalLoader, sectors) == 320);
