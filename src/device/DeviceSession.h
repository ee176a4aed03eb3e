// What every device operation shares: the session frame (connect, probe
// lines, worker, loaders, teardown), the wait for the worker, the address
// mapping, the "DEBUG: " line and the timing line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DeviceOperations.h"
#include "Host.h"

class TCubeProg;
class TThreadCubeProg;

// Largest chunk of a bulk transfer through the transfer file.
constexpr uint32_t BulkChunkSize = 0x80000;

// The open session as an operation sees it inside the frame.
class TDeviceSession {
public:
  TDeviceSession(TOperationHost& Host, const TDeviceOptions& Options, TCubeProg& CubeProg,
                 TThreadCubeProg* Worker)
      : FHost(Host), FOptions(Options), FCubeProg(CubeProg), FWorker(Worker) {}

  TOperationHost& Host() { return FHost; }
  const TDeviceOptions& Options() const { return FOptions; }
  TCubeProg& CubeProg() { return FCubeProg; }
  // Only in frames opened with a worker.
  TThreadCubeProg& Worker();

  // Sets the non-empty external loaders, first then second; called by the
  // operation after its streams exist and before its first transfer.
  void ChooseExternalLoaders();
  // Waits for the posted request: raises its failure, honours Abort and
  // keeps the user interface alive while the worker runs.
  void WaitForWorker();

private:
  TOperationHost& FHost;
  const TDeviceOptions& FOptions;
  TCubeProg& FCubeProg;
  TThreadCubeProg* FWorker;
};

// Opens a session (with a worker when WithWorker), runs Operation in it and
// tears down as far as the opening got, on success, failure and abort alike:
// stop the worker, the "DEBUG: " line (worker frames only), reset,
// disconnect. A failure in a teardown step does not stop the later steps; the
// last failure is the one raised.
void RunDeviceSession(TOperationHost& Host, const TDeviceOptions& Options, bool WithWorker,
                      const std::function<void(TDeviceSession&)>& Operation);

// The reset mode index handed to the session (0 Hardware, 1 Software, 2 Core).
inline int GetResetMode(const TDeviceOptions& Options) {
  return Options.ResetMode;
}

// Options.TransferFile, or "temp.bin" in the executable's folder.
std::string TransferFileName(const TDeviceOptions& Options);

// The programmer's 32-bit address of a device address: the first GiB above
// 4 GiB is seen at 0xA0000000; beyond it raises "todo".
uint32_t MapDeviceAddress(uint64_t Address);

// Whether the region at Address gets the "DEBUG: " line.
bool WantsDebugInfo(uint64_t Address);
// "DEBUG: " and the 32 bytes as eight little-endian words in hexadecimal.
std::string DebugInfoLine(const uint8_t* Data32);
// Logs the "DEBUG: " line for regions that call for it; never fails.
void LogDebugInfo(TOperationHost& Host, const TDeviceOptions& Options, TCubeProg& CubeProg);

// Raises "file system image is too large" unless the image fits the region;
// compared as signed numbers, so a negative region size (e.g. "-1 KB") holds
// nothing rather than everything.
void CheckImageFits(int64_t ImageSize, int64_t RegionSize);
// The image's size line with an empty line before and after, and the check
// above between them (an image that does not fit ends the log there).
void LogImageSizeAndCheckFit(TOperationHost& Host, int64_t ImageSize, int64_t RegionSize);

// "READ 0090100000 - 009017FFFF ..." for Count bytes at Address; Verb is
// "READ" or "WRITE".
std::string TransferLine(const char* Verb, uint64_t Address, uint64_t Count);

// Free-running millisecond clock; elapsed times are unsigned differences.
uint32_t GetMilliseconds();
inline uint32_t ElapsedMilliseconds(uint32_t Start, uint32_t End) {
  return End - Start;
}
// "%.2f seconds => %.2f KB/s" with "." always; 0 ms shows a rate of 0.00.
std::string TimingLine(uint64_t Bytes, uint32_t ElapsedMs);
// An empty line and the timing line of Bytes moved since Start
// (GetMilliseconds), the clock read now.
void LogTiming(TOperationHost& Host, uint64_t Bytes, uint32_t Start);

// Deletes the transfer file when it goes out of scope, whatever happened.
class TTransferFileGuard {
public:
  explicit TTransferFileGuard(std::string FileName) : FFileName(std::move(FileName)) {}
  ~TTransferFileGuard();
  TTransferFileGuard(const TTransferFileGuard&) = delete;
  TTransferFileGuard& operator=(const TTransferFileGuard&) = delete;
  const std::string& FileName() const { return FFileName; }
  void Delete(); // a failure to delete is ignored

private:
  std::string FFileName;
};
