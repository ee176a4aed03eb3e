// The library's C entry points. Each one traces itself (one line per call, when a trace
// file is set), applies the injected faults and hands the work to the one simulated device
// of this library load.
#include "SimDevice.h"
#include "SimPlatform.h"
#include "SimRecords.h"
#include "SimText.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The cancel flag lives outside the device: the tool writes it through a plain int* from
// another thread while a transfer runs, so taking it must need neither the lock nor the
// device.
int32_t GCancelFlag = 0;

std::mutex GLock;
std::unique_ptr<TSimDevice> GDevice; // made at the first call, gone when the library unloads
std::atomic<const TSimSettings*> GSettings{nullptr}; // the device's settings, once it exists

// The device of this load; the settings are read on first use. Call with GLock held.
TSimDevice& Device() {
  if (!GDevice) {
    std::string Ini = SimLibraryFolder() + "/devsim.ini";
    GDevice = std::make_unique<TSimDevice>(TSimSettings::Load(Ini), &GCancelFlag);
    GSettings.store(&GDevice->Settings(), std::memory_order_release);
  }
  return *GDevice;
}

void Trace(const std::string& Line) {
  const std::string& File = Device().Settings().TraceFile;
  if (!File.empty())
    SimAppendLine(File, Line);
}

void Stats(const char* Export) {
  const std::string& File = Device().Settings().StatsFile;
  if (!File.empty())
    SimAppendLine(File, std::string(Export) + " " + std::to_string(Device().LastCallUs()));
}

std::string Text(const char* P) { return P ? std::string(P) : std::string("null"); }
std::string Result(int Status) { return " -> " + std::to_string(Status); }

} // namespace

DEVSIM_EXPORT void setDisplayCallbacks(TDisplayCallBacks c) {
  std::lock_guard<std::mutex> Lock(GLock);
  Device().SetCallbacks(c);
  Trace("setDisplayCallbacks");
}

DEVSIM_EXPORT int getStLinkList(TDebugConnectParameters** stLinkList, int shared) {
  std::lock_guard<std::mutex> Lock(GLock);
  int32_t Count = 0;
  if (Device().TakeFault("getStLinkList", Count)) {
    // A positive count still has to come with a real list behind it.
    if (Count > 0) {
      int Real = Device().ListProbes(stLinkList, shared);
      Count = Real > 0 ? std::min(Count, Real) : Real;
    }
  } else {
    Count = Device().ListProbes(stLinkList, shared);
  }
  Trace("getStLinkList shared=" + std::to_string(shared) + Result(Count));
  return Count;
}

DEVSIM_EXPORT void setLoadersPath(const char* path) {
  std::lock_guard<std::mutex> Lock(GLock);
  Device().SetLoadersPath(path ? path : "");
  Trace("setLoadersPath path=" + Text(path));
}

DEVSIM_EXPORT int connectStLink(TDebugConnectParameters debugParameters) {
  std::lock_guard<std::mutex> Lock(GLock);
  int32_t Status = 0;
  if (!Device().TakeFault("connectStLink", Status))
    Status = Device().Connect(debugParameters);
  std::string Serial(debugParameters.serialNumber,
                     strnlen(debugParameters.serialNumber, sizeof debugParameters.serialNumber));
  Trace("connectStLink serial=" + Serial +
        " connectionMode=" + std::to_string(debugParameters.connectionMode) +
        " resetMode=" + std::to_string(debugParameters.resetMode) +
        " frequency=" + std::to_string(debugParameters.frequency) + Result(Status));
  return Status;
}

DEVSIM_EXPORT void disconnect() {
  std::lock_guard<std::mutex> Lock(GLock);
  Device().Disconnect();
  Trace("disconnect");
}

DEVSIM_EXPORT int readMemory(unsigned int address, unsigned char** data, unsigned int size) {
  std::lock_guard<std::mutex> Lock(GLock);
  int32_t Status = 0;
  if (!Device().TakeFault("readMemory", Status))
    Status = Device().ReadMemory(address, data, size);
  Trace("readMemory address=" + SimHex8(address) + " size=" + std::to_string(size) +
        Result(Status));
  Stats("readMemory");
  return Status;
}

DEVSIM_EXPORT int writeMemory(unsigned int address, char* data, unsigned int size) {
  std::lock_guard<std::mutex> Lock(GLock);
  int32_t Status = 0;
  if (!Device().TakeFault("writeMemory", Status))
    Status = Device().WriteMemory(address, reinterpret_cast<const uint8_t*>(data), size);
  Trace("writeMemory address=" + SimHex8(address) + " size=" + std::to_string(size) +
        Result(Status));
  Stats("writeMemory");
  return Status;
}

DEVSIM_EXPORT void deleteInterfaceList() {
  std::lock_guard<std::mutex> Lock(GLock);
  Device().DeleteProbeLists();
  Trace("deleteInterfaceList");
}

DEVSIM_EXPORT void setExternalLoaderPath(const char* path, TExternalLoader** externalLoaderInfo) {
  std::lock_guard<std::mutex> Lock(GLock);
  const char* Outcome = "missing";
  if (externalLoaderInfo != nullptr && path != nullptr) {
    switch (Device().ChooseLoader(path, externalLoaderInfo)) {
    case TSimLoaderResult::Ok: Outcome = "ok"; break;
    case TSimLoaderResult::Refused: Outcome = "refused"; break;
    case TSimLoaderResult::Missing: Outcome = "missing"; break;
    case TSimLoaderResult::Invalid: Outcome = "invalid"; break;
    }
  }
  Trace("setExternalLoaderPath path=" + Text(path) + " -> " + Outcome);
}

DEVSIM_EXPORT void deleteLoaders() {
  std::lock_guard<std::mutex> Lock(GLock);
  Device().RemoveAllLoaders();
  Trace("deleteLoaders");
}

DEVSIM_EXPORT void removeExternalLoader(const char* path) {
  std::lock_guard<std::mutex> Lock(GLock);
  if (path != nullptr)
    Device().RemoveLoader(path);
  Trace("removeExternalLoader path=" + Text(path));
}

// Called while a transfer on another thread holds the lock, so it must not wait for it; the
// settings it traces with never change once the device exists.
DEVSIM_EXPORT int* getCancelPointer() {
  std::unique_lock<std::mutex> Lock(GLock, std::try_to_lock);
  if (Lock.owns_lock()) {
    Trace("getCancelPointer");
  } else if (const TSimSettings* S = GSettings.load(std::memory_order_acquire)) {
    if (!S->TraceFile.empty())
      SimAppendLine(S->TraceFile, "getCancelPointer");
  }
  return reinterpret_cast<int*>(&GCancelFlag);
}

DEVSIM_EXPORT int saveMemoryToFile(unsigned int address, unsigned int size,
                                   const wchar_t* sFileName) {
  std::lock_guard<std::mutex> Lock(GLock);
  int32_t Status = 0;
  if (!Device().TakeFault("saveMemoryToFile", Status))
    Status = Device().SaveMemoryToFile(address, size, SimUtf8FromWide(sFileName));
  Trace("saveMemoryToFile address=" + SimHex8(address) + " size=" + std::to_string(size) +
        Result(Status));
  Stats("saveMemoryToFile");
  return Status;
}

DEVSIM_EXPORT int downloadFile(const wchar_t* filePath, unsigned int address,
                               unsigned int skipErase, unsigned int verify,
                               const wchar_t* binPath) {
  (void)binPath; // only the real programmer needs a helper binary
  std::lock_guard<std::mutex> Lock(GLock);
  int32_t Status = 0;
  uint32_t Size = 0;
  if (!Device().TakeFault("downloadFile", Status))
    Status = Device().DownloadFile(SimUtf8FromWide(filePath), address, skipErase != 0, verify != 0,
                                   Size);
  Trace("downloadFile address=" + SimHex8(address) + " size=" + std::to_string(Size) +
        " skipErase=" + std::to_string(skipErase) + " verify=" + std::to_string(verify) +
        Result(Status));
  Stats("downloadFile");
  return Status;
}

DEVSIM_EXPORT int sectorErase(unsigned int sectors[], unsigned int sectorNbr,
                              const char* sFlashMemName) {
  std::lock_guard<std::mutex> Lock(GLock);
  int32_t Status = 0;
  if (!Device().TakeFault("sectorErase", Status))
    Status = Device().SectorErase(sectors, sectorNbr, sFlashMemName);
  std::string List;
  for (unsigned int I = 0; sectors != nullptr && I < sectorNbr; ++I)
    List += (I ? "," : "") + std::to_string(sectors[I]);
  Trace("sectorErase sectors=" + List + " flash=" + Text(sFlashMemName) + Result(Status));
  Stats("sectorErase");
  return Status;
}

DEVSIM_EXPORT int reset(int rstMode) {
  std::lock_guard<std::mutex> Lock(GLock);
  int32_t Status = 0;
  if (!Device().TakeFault("reset", Status))
    Status = Device().Reset(rstMode);
  Trace("reset mode=" + std::to_string(rstMode) + Result(Status));
  return Status;
}
