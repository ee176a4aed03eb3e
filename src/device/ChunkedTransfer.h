// The one loop of every bulk transfer: chunks cut by the programmer's
// address rules, each with its abort check, progress and log line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tesspack::device {

class TDeviceSession;

// Largest chunk of a bulk transfer through the transfer file.
constexpr uint32_t BulkChunkSize = 0x80000;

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

// What a transfer line says of a chunk.
enum class TTransferVerb { Read, Write, Same };
// "READ 0090100000 - 009017FFFF ..." for Count bytes at Address ("WRITE",
// "SAME" likewise).
std::string TransferLine(TTransferVerb Verb, uint64_t Address, uint64_t Count);

// One chunk of a bulk transfer: Offset inside the region, Address = region
// address + Offset.
struct TChunk {
  uint64_t Offset = 0;
  uint64_t Address = 0;
  uint32_t Count = 0;
};

enum class TProgressUnit { Bytes, KiB };

// What becomes of a chunk the transfer's Inspect looked at.
enum class TChunkAction {
  Move, // its line with the transfer's verb, then Move
  Same, // a "SAME" line: the device holds it already; settled without Move
  Skip  // settled without a line
};

// One bulk transfer over the region offsets From to To: per chunk the abort
// check, the progress position, the chunk's length (at most ChunkSize, never
// across 4 GiB or 0x140000000) and its log line, then Move.
struct TChunkedTransfer {
  TTransferVerb Verb = TTransferVerb::Read;
  TProgressUnit Unit = TProgressUnit::Bytes;
  uint64_t From = 0;
  uint64_t To = 0;
  uint32_t ChunkSize = BulkChunkSize;
  // Optional: looks at the chunk before its line; none moves every chunk.
  std::function<TChunkAction(const TChunk&)> Inspect;
  // Moves the chunk; returns how many bytes it brought (at least one).
  // Next is the chunk the loop cuts after it when it brings its Count bytes
  // (none after the last), so that the operation can make it ready while
  // the library moves this one.
  std::function<uint64_t(const TChunk& Chunk, const std::optional<TChunk>& Next)> Move;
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
