// What every device operation shares: the session frame (connect, probe
// lines, worker, loaders, teardown), the wait for the worker, the transfer
// file, the chunked-transfer loop, the address mapping, the "DEBUG: " line
// and the timing line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/Host.h"
#include "device/DeviceOperations.h"
#include "product/RegionText.h"

namespace tesspack::common {
class TMemoryStream;
} // namespace tesspack::common

namespace tesspack::programmer {
class TCubeProg;
class TThreadCubeProg;
} // namespace tesspack::programmer

namespace tesspack::device {

// Largest chunk of a bulk transfer through the transfer file.
constexpr uint32_t BulkChunkSize = 0x80000;
// The smallest erase sector of the device's flash memories: an upload must
// start on it, or the library erases bytes in front of the region.
constexpr uint64_t RegionStartAlignment = 0x1000;

// The open session as an operation sees it inside the frame.
class TDeviceSession {
public:
  TDeviceSession(common::TOperationHost& Host, const TDeviceOptions& Options,
                 const product::TRegion& Region, programmer::TCubeProg& CubeProg,
                 programmer::TThreadCubeProg* Worker)
      : FHost(Host), FOptions(Options), FRegion(Region), FCubeProg(CubeProg), FWorker(Worker) {}

  common::TOperationHost& Host() { return FHost; }
  const TDeviceOptions& Options() const { return FOptions; }
  const product::TRegion& Region() const { return FRegion; }
  programmer::TCubeProg& CubeProg() { return FCubeProg; }
  // Only in frames opened with a worker.
  programmer::TThreadCubeProg& Worker();

  // Sets the non-empty external loaders, first then second; called by the
  // operation after its streams exist and before its first transfer.
  void ChooseExternalLoaders();
  // Waits for the posted request: raises its failure, honours Abort and
  // keeps the user interface alive while the worker runs.
  void WaitForWorker();
  // Runs Meanwhile on this thread while the posted request runs (the
  // operation's own work on another chunk), then waits as above. Should
  // Meanwhile fail, the worker leaves its request first (the library
  // abandons it) and Meanwhile's failure is raised.
  void WaitForWorker(const std::function<void()>& Meanwhile);

  // While set, the waits above move the progress bar within the chunk of
  // Count bytes at progress Base (in bytes) as the library reports its
  // transfer, in steps of Scale bytes; the chunked-transfer loop sets it
  // around each chunk's move.
  void BeginChunkProgress(uint64_t Base, uint64_t Count, uint64_t Scale);
  void EndChunkProgress();

private:
  void ShowChunkProgress();

  common::TOperationHost& FHost;
  const TDeviceOptions& FOptions;
  const product::TRegion& FRegion;
  programmer::TCubeProg& FCubeProg;
  programmer::TThreadCubeProg* FWorker;
  bool FInChunk = false;
  uint64_t FChunkBase = 0;
  uint64_t FChunkCount = 0;
  uint64_t FChunkScale = 1;
  int64_t FChunkShown = -1; // the position shown last, never moved back
};

// Opens a session (with a worker when WithWorker), runs Operation in it and
// tears down as far as the opening got, on success, failure and abort alike:
// stop the worker, the "DEBUG: " line (worker frames only), reset,
// disconnect. A failure in a teardown step does not stop the later steps.
// The first failure is the one raised: the operation's own, else the first
// teardown step's; every later failure is logged as a line where it happens.
void RunDeviceSession(common::TOperationHost& Host, const TDeviceOptions& Options,
                      const product::TRegion& Region, bool WithWorker,
                      const std::function<void(TDeviceSession&)>& Operation);

// The options with the image file and the programmer folder made absolute:
// loading the library switches the current folder for a while, and a
// relative path must never come to name a place inside the installation.
TDeviceOptions WithAbsolutePaths(const TDeviceOptions& Options);
// The failure of a region transfer in the user's terms: a region the
// library cannot reach while no external loader is chosen says so and names
// a loader of the installation; any other message is returned as it is.
std::string RegionFailureMessage(const std::string& Message, const TDeviceOptions& Options,
                                 const product::TRegion& Region);

// Raises "The file system region <address> does not start on a 4 KB
// boundary (the smallest flash sector)" for an upload region that does not.
void CheckRegionStart(uint64_t Address);

// The last device address the programmer reaches: the first GiB above 4 GiB
// is seen through its window at 0xA0000000, nothing beyond it.
constexpr uint64_t LastReachableAddress = 0x13FFFFFFFull;
// The programmer's 32-bit address of a device address: the first GiB above
// 4 GiB is seen at 0xA0000000; beyond it raises UnreachableAddressError.
uint32_t MapDeviceAddress(uint64_t Address);
// "Device address 0140000000 lies beyond the last address the programmer
// reaches, 013FFFFFFF".
std::string UnreachableAddressError(uint64_t Address);
// How many of Remaining bytes from device address Address one chunk of at
// most Limit bytes takes: a chunk ends at 4 GiB and at 0x140000000, so that
// each chunk is mapped (and erased) by one rule.
uint32_t ChunkLength(uint64_t Address, uint64_t Remaining, uint32_t Limit);

// Whether the region at Address gets the "DEBUG: " line.
bool WantsDebugInfo(uint64_t Address);
// "DEBUG: " and the 32 bytes as eight little-endian words in hexadecimal.
std::string DebugInfoLine(const uint8_t* Data32);
// Logs the "DEBUG: " line for regions that call for it; never fails.
void LogDebugInfo(common::TOperationHost& Host, const product::TRegion& Region,
                  programmer::TCubeProg& CubeProg);

// Raises "file system image is too large" unless the image fits the region;
// compared as signed numbers, so a negative region size (e.g. "-1 KB") holds
// nothing rather than everything.
void CheckImageFits(int64_t ImageSize, int64_t RegionSize);
// The image's size line with an empty line before and after, and the check
// above between them (an image that does not fit ends the log there).
void LogImageSizeAndCheckFit(common::TOperationHost& Host, int64_t ImageSize, int64_t RegionSize);

// "READ 0090100000 - 009017FFFF ..." for Count bytes at Address; Verb is
// "READ", "WRITE" or "SAME".
std::string TransferLine(const char* Verb, uint64_t Address, uint64_t Count);

// Elapsed times of the free-running millisecond clock (Platform) are
// unsigned differences.
inline uint32_t ElapsedMilliseconds(uint32_t Start, uint32_t End) {
  return End - Start;
}
// "%.2f seconds => %.2f KB/s" with "." always; 0 ms shows a rate of 0.00.
std::string TimingLine(uint64_t Bytes, uint32_t ElapsedMs);
// An empty line and the timing line of Bytes moved since Start
// (Platform::GetMilliseconds), the clock read now.
void LogTiming(common::TOperationHost& Host, uint64_t Bytes, uint32_t Start);

// The operation's own transfer file: "tesspack-XXXXXX.bin" in the system's
// temporary folder, created exclusively and readable by the user only,
// reused for every chunk and removed when the object goes, however the
// operation ends. The library writes and reads it by name.
class TTransferFile {
public:
  TTransferFile(); // raises "Cannot create file ..." with the reason
  ~TTransferFile();
  TTransferFile(const TTransferFile&) = delete;
  TTransferFile& operator=(const TTransferFile&) = delete;

  const std::string& FileName() const { return FFileName; }
  // Makes Count bytes the file's whole contents.
  void Write(const uint8_t* Data, uint32_t Count);
  // Empties the file before the library is asked to read into it: a library
  // that reports success without writing then leaves it short, never
  // holding an earlier chunk's bytes.
  void Clear();
  // The file's whole contents into Buffer.
  void Load(common::TMemoryStream& Buffer) const;
  // The file's length.
  int64_t Size() const;

private:
  std::string FFileName;
};

// One chunk of a bulk transfer: Offset inside the region, Address = region
// address + Offset.
struct TChunk {
  uint64_t Offset = 0;
  uint64_t Address = 0;
  uint32_t Count = 0;
};

enum class TProgressUnit { Bytes, KiB };

// One bulk transfer over the region offsets From to To: per chunk the abort
// check, the progress position, the chunk's length (at most ChunkSize, never
// across 4 GiB or 0x140000000) and its log line, then Move.
struct TChunkedTransfer {
  const char* Verb = "READ";
  TProgressUnit Unit = TProgressUnit::Bytes;
  uint64_t From = 0;
  uint64_t To = 0;
  uint32_t ChunkSize = BulkChunkSize;
  // Optional: looks at the chunk before its line. Returning Verb goes on as
  // usual; another verb (e.g. "SAME") is logged instead and settles the
  // chunk without Move; null settles it without a line.
  std::function<const char*(const TChunk&)> Inspect;
  // Moves the chunk; returns how many bytes it brought (at least one).
  std::function<uint64_t(const TChunk&)> Move;
};

// Raises the failure of a read request that left Got bytes of chunk C in
// its transfer file, fewer than asked although the library reported
// success; nothing when Got is enough.
void CheckChunkRead(const TChunk& C, int64_t Got);

// Runs the transfer with the region at Address; sets the progress to 0 and
// its maximum first and to the end reached last. Returns the offset reached
// (at least To, more when a chunk brought more than asked).
uint64_t RunChunkedTransfer(TDeviceSession& Session, uint64_t Address, const TChunkedTransfer& T);

} // namespace tesspack::device
