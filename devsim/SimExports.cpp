// The library's C entry points. Each one applies the injected faults, hands the work to the
// one simulated device of this library load and traces itself (one line per call, when a
// trace file is set). No exception leaves an entry point: the caller is C.
#include "SimDevice.h"
#include "SimPlatform.h"
#include "SimRecords.h"
#include "SimText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
    (void)SimOwnQtVersion();
    std::string Ini = SimPathText(SimPath(SimLibraryFolder()) / "devsim.ini");
    GDevice = std::make_unique<TSimDevice>(TSimSettings::Load(Ini), &GCancelFlag);
    GSettings.store(&GDevice->Settings(), std::memory_order_release);
    const std::string& Greeting = GDevice->Settings().PrintToStdout;
    if (!Greeting.empty()) {
      std::fwrite(Greeting.data(), 1, Greeting.size(), stdout);
      std::fflush(stdout);
    }
  }
  return *GDevice;
}

// Runs Body, turning any exception into a status.
template <typename TBody> int Guard(TBody&& Body) {
  try {
    return Body();
  } catch (...) {
    return SimInternalError;
  }
}

void Append(const std::string TSimSettings::*File, const std::string& Line) {
  const TSimSettings* S = GSettings.load(std::memory_order_acquire);
  try {
    if (S != nullptr && !(S->*File).empty())
      SimAppendLine(S->*File, Line);
  } catch (...) {
  }
}

void Trace(const std::string& Line) {
  Append(&TSimSettings::TraceFile, Line);
}

// One export call's line in the statistics file, written when the call
// returns: the simulated time of a transfer (0 for the other calls) and the
// wall time from entering the export to leaving it, the wait for the lock
// included. Declared before the lock, so the line is written after it is
// released; the simulated time is taken while it is held.
class TCallStats {
public:
  explicit TCallStats(const char* Export)
      : FExport(Export), FStart(std::chrono::steady_clock::now()) {}
  ~TCallStats() {
    if (FExport == nullptr)
      return;
    const auto Wall = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - FStart)
                          .count();
    try {
      Append(&TSimSettings::StatsFile, std::string(FExport) + " " + std::to_string(FSimulatedUs) +
                                           " " + std::to_string(Wall));
    } catch (...) {
    }
  }
  TCallStats(const TCallStats&) = delete;
  TCallStats& operator=(const TCallStats&) = delete;

  // Call with GLock held, after the transfer.
  void TakeSimulated() {
    if (GDevice)
      FSimulatedUs = GDevice->LastCallUs();
  }

  // No line for this call (an export the modelled release does not have).
  void Drop() { FExport = nullptr; }

private:
  const char* FExport;
  std::chrono::steady_clock::time_point FStart;
  uint64_t FSimulatedUs = 0;
};

std::string Text(const char* P) {
  return P ? std::string(P) : std::string("null");
}
std::string Result(int Status) {
  return " -> " + std::to_string(Status);
}

// The status of an export with injected faults: the fault's, or Body's. Serial: the probe
// a connectStLink names (other calls go to the connected one).
template <typename TBody>
int Run(const char* Export, TBody&& Body, const std::string& Serial = "") {
  return Guard([&] {
    int32_t Status = 0;
    return Device().TakeFault(Export, Status, Serial) ? Status : Body();
  });
}

} // namespace

DEVSIM_EXPORT void setDisplayCallbacks(TDisplayCallBacks c) {
  TCallStats Call("setDisplayCallbacks");
  std::lock_guard<std::mutex> Lock(GLock);
  Guard([&] { return Device().SetCallbacks(c), 0; });
  Trace("setDisplayCallbacks");
}

DEVSIM_EXPORT int getStLinkList(TDebugConnectParameters** stLinkList, int shared) {
  TCallStats Call("getStLinkList");
  std::lock_guard<std::mutex> Lock(GLock);
  int Count = Guard([&] {
    int32_t Fault = 0;
    if (!Device().TakeFault("getStLinkList", Fault))
      return Device().ListProbes(stLinkList, shared);
    if (Fault <= 0)
      return Fault;
    // A positive count still has to come with a real list behind it.
    int Real = Device().ListProbes(stLinkList, shared);
    return Real > 0 ? std::min(Fault, Real) : Real;
  });
  Trace("getStLinkList shared=" + std::to_string(shared) + Result(Count));
  return Count;
}

DEVSIM_EXPORT void setLoadersPath(const char* path) {
  TCallStats Call("setLoadersPath");
  std::lock_guard<std::mutex> Lock(GLock);
  Guard([&] { return Device().SetLoadersPath(path ? path : ""), 0; });
  Trace("setLoadersPath path=" + Text(path));
}

DEVSIM_EXPORT int connectStLink(TDebugConnectParameters debugParameters) {
  TCallStats Call("connectStLink");
  std::lock_guard<std::mutex> Lock(GLock);
  std::string Serial(debugParameters.serialNumber,
                     strnlen(debugParameters.serialNumber, sizeof debugParameters.serialNumber));
  int Status = Run(
      "connectStLink", [&] { return Device().Connect(debugParameters); }, Serial);
  Trace("connectStLink serial=" + Serial +
        " connectionMode=" + std::to_string(debugParameters.connectionMode) +
        " resetMode=" + std::to_string(debugParameters.resetMode) +
        " frequency=" + std::to_string(debugParameters.frequency) + Result(Status));
  return Status;
}

DEVSIM_EXPORT void disconnect() {
  TCallStats Call("disconnect");
  std::lock_guard<std::mutex> Lock(GLock);
  Guard([&] { return Device().Disconnect(), 0; });
  Trace("disconnect");
}

DEVSIM_EXPORT int readMemory(unsigned int address, unsigned char** data, unsigned int size) {
  TCallStats Call("readMemory");
  std::lock_guard<std::mutex> Lock(GLock);
  int Status = Run("readMemory", [&] { return Device().ReadMemory(address, data, size); });
  Trace("readMemory address=" + SimHex8(address) + " size=" + std::to_string(size) +
        Result(Status));
  Call.TakeSimulated();
  return Status;
}

DEVSIM_EXPORT int writeMemory(unsigned int address, char* data, unsigned int size) {
  TCallStats Call("writeMemory");
  std::lock_guard<std::mutex> Lock(GLock);
  int Status = Run("writeMemory", [&] {
    return Device().WriteMemory(address, reinterpret_cast<const uint8_t*>(data), size);
  });
  Trace("writeMemory address=" + SimHex8(address) + " size=" + std::to_string(size) +
        Result(Status));
  Call.TakeSimulated();
  return Status;
}

DEVSIM_EXPORT void deleteInterfaceList() {
  TCallStats Call("deleteInterfaceList");
  std::lock_guard<std::mutex> Lock(GLock);
  Guard([&] { return Device().DeleteProbeLists(), 0; });
  Trace("deleteInterfaceList");
}

DEVSIM_EXPORT void setExternalLoaderPath(const char* path, TExternalLoader** externalLoaderInfo) {
  TCallStats Call("setExternalLoaderPath");
  std::lock_guard<std::mutex> Lock(GLock);
  TSimLoaderResult Result = TSimLoaderResult::Missing;
  if (externalLoaderInfo != nullptr && path != nullptr) {
    int Failed = Guard([&] { return Result = Device().ChooseLoader(path, externalLoaderInfo), 0; });
    if (Failed != 0)
      Result = TSimLoaderResult::Invalid;
  }
  const char* Outcome = Result == TSimLoaderResult::Ok        ? "ok"
                        : Result == TSimLoaderResult::Refused ? "refused"
                        : Result == TSimLoaderResult::Invalid ? "invalid"
                                                              : "missing";
  Trace("setExternalLoaderPath path=" + Text(path) + " -> " + Outcome);
}

DEVSIM_EXPORT void deleteLoaders() {
  TCallStats Call("deleteLoaders");
  std::lock_guard<std::mutex> Lock(GLock);
  Guard([&] { return Device().RemoveAllLoaders(), 0; });
  Trace("deleteLoaders");
}

DEVSIM_EXPORT void removeExternalLoader(const char* path) {
  TCallStats Call("removeExternalLoader");
  std::lock_guard<std::mutex> Lock(GLock);
  if (path != nullptr)
    Guard([&] { return Device().RemoveLoader(path), 0; });
  Trace("removeExternalLoader path=" + Text(path));
}

// Called while a transfer on another thread holds the lock, so it must not wait for it;
// the settings it traces with never change once the device exists.
DEVSIM_EXPORT int* getCancelPointer() {
  TCallStats Call("getCancelPointer");
  std::unique_lock<std::mutex> Lock(GLock, std::try_to_lock);
  if (Lock.owns_lock())
    Guard([&] { return Device(), 0; });
  Trace("getCancelPointer");
  return &GCancelFlag;
}

DEVSIM_EXPORT int saveMemoryToFile(unsigned int address, unsigned int size,
                                   const wchar_t* sFileName) {
  TCallStats Call("saveMemoryToFile");
  std::lock_guard<std::mutex> Lock(GLock);
  int Status = Run("saveMemoryToFile", [&] {
    return Device().SaveMemoryToFile(address, size, SimUtf8FromWide(sFileName));
  });
  Trace("saveMemoryToFile address=" + SimHex8(address) + " size=" + std::to_string(size) +
        Result(Status));
  Call.TakeSimulated();
  return Status;
}

DEVSIM_EXPORT int downloadFile(const wchar_t* filePath, unsigned int address,
                               unsigned int skipErase, unsigned int verify,
                               const wchar_t* binPath) {
  TCallStats Call("downloadFile");
  (void)binPath; // only the real programmer needs a helper binary
  std::lock_guard<std::mutex> Lock(GLock);
  uint32_t Size = 0;
  int Status = Run("downloadFile", [&] {
    return Device().DownloadFile(SimUtf8FromWide(filePath), address, skipErase != 0, verify != 0,
                                 Size);
  });
  Trace("downloadFile address=" + SimHex8(address) + " size=" + std::to_string(Size) +
        " skipErase=" + std::to_string(skipErase) + " verify=" + std::to_string(verify) +
        Result(Status));
  Call.TakeSimulated();
  return Status;
}

DEVSIM_EXPORT int sectorErase(unsigned int sectors[], unsigned int sectorNbr,
                              const char* sFlashMemName) {
  TCallStats Call("sectorErase");
  std::lock_guard<std::mutex> Lock(GLock);
  int Status =
      Run("sectorErase", [&] { return Device().SectorErase(sectors, sectorNbr, sFlashMemName); });
  std::string List;
  for (unsigned int I = 0; sectors != nullptr && I < sectorNbr; ++I)
    List += (I ? "," : "") + std::to_string(sectors[I]);
  Trace("sectorErase sectors=" + List + " flash=" + Text(sFlashMemName) + Result(Status));
  Call.TakeSimulated();
  return Status;
}

// Old releases have no such export; one binary serves both models, so there it does nothing
// and leaves no trace or statistics line.
DEVSIM_EXPORT void freeLibraryMemory(void* ptr) {
  TCallStats Call("freeLibraryMemory");
  std::lock_guard<std::mutex> Lock(GLock);
  bool Current = true;
  bool Freed = false;
  Guard([&] {
    Current = Device().Settings().Release == TSimRelease::Current;
    Freed = Current && Device().FreeLibraryMemory(ptr);
    return 0;
  });
  if (!Current)
    Call.Drop();
  else
    Trace(std::string("freeLibraryMemory -> ") + (Freed ? "ok" : "unknown"));
}

DEVSIM_EXPORT int reset(int rstMode) {
  TCallStats Call("reset");
  std::lock_guard<std::mutex> Lock(GLock);
  int Status = Run("reset", [&] { return Device().Reset(rstMode); });
  Trace("reset mode=" + std::to_string(rstMode) + Result(Status));
  return Status;
}
