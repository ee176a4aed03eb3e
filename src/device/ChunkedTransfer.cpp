/*
 * Drives every bulk transfer as a loop of chunks and holds the address rules those chunks obey.
 * RunChunkedTransfer walks the region offsets from From to To: each pass checks for abort, updates
 * progress, cuts a chunk with CutChunk (which uses ChunkLength), lets the optional Inspect settle
 * it, or logs it and hands it to Move. MapDeviceAddress folds 64-bit device addresses into the
 * programmer's 32-bit space. The session's per-chunk progress is opened before each Move and
 * closed after it, also when Move throws.
 */
#include "device/ChunkedTransfer.h"

#include <algorithm>

#include "common/Error.h"
#include "common/Format.h"
#include "common/Host.h"
#include "device/DeviceSession.h"

namespace tesspack::device {

using namespace common;

namespace {

// The chunk the loop cuts at offset Done, ending before To.
TChunk CutChunk(uint64_t Address, uint64_t Done, const TChunkedTransfer& T) {
  TChunk Chunk;
  Chunk.Offset = Done;
  Chunk.Address = Address + Done;
  // Asks for everything left up to To; ChunkLength then trims it to ChunkSize and the boundaries,
  // so the Count may be shorter than the chunk size.
  Chunk.Count = ChunkLength(Chunk.Address, T.To - Done, T.ChunkSize);
  return Chunk;
}

} // namespace

uint32_t MapDeviceAddress(uint64_t Address) {
  if (Address < 0x100000000ull)
    return static_cast<uint32_t>(Address);
  // Example: 0x100000010 maps to 0xA0000010; the last reachable 0x13FFFFFFF maps to 0xDFFFFFFF.
  if (Address < 0x140000000ull)
    return static_cast<uint32_t>(0xA0000000ull + (Address - 0x100000000ull));
  throw EError(UnreachableAddressError(Address));
}

std::string UnreachableAddressError(uint64_t Address) {
  return Format("Device address %.10llX lies beyond the last address the programmer reaches, "
                "%.10llX",
                static_cast<unsigned long long>(Address),
                static_cast<unsigned long long>(LastReachableAddress));
}

uint32_t ChunkLength(uint64_t Address, uint64_t Remaining, uint32_t Limit) {
  uint64_t Count = std::min<uint64_t>(Remaining, Limit);
  // Each side of these addresses is mapped (and erased) by its own rule.
  for (uint64_t Boundary : {0x100000000ull, 0x140000000ull})
    if (Address < Boundary && Address + Count > Boundary)
      Count = Boundary - Address;
  return static_cast<uint32_t>(Count);
}

std::string TransferLine(TTransferVerb Verb, uint64_t Address, uint64_t Count) {
  const char* Word = Verb == TTransferVerb::Read    ? "READ"
                     : Verb == TTransferVerb::Write ? "WRITE"
                                                    : "SAME";
  // The range printed is inclusive: it ends at the chunk's last byte.
  return Format("%s %.10llX - %.10llX ...", Word, static_cast<unsigned long long>(Address),
                static_cast<unsigned long long>(Address + Count - 1));
}

void CheckChunkRead(const TChunk& C, int64_t Got) {
  if (Got >= static_cast<int64_t>(C.Count))
    return;
  throw EError(Format("The programmer library reported the chunk %.10llX - %.10llX as read but "
                      "delivered %lld of its %u bytes",
                      static_cast<unsigned long long>(C.Address),
                      static_cast<unsigned long long>(C.Address + C.Count - 1),
                      static_cast<long long>(Got), static_cast<unsigned>(C.Count)));
}

uint64_t RunChunkedTransfer(TDeviceSession& Session, uint64_t Address, const TChunkedTransfer& T) {
  TOperationHost& Host = Session.Host();
  // With KiB units, every position and the maximum are offsets divided by 1024.
  const uint64_t Scale = T.Unit == TProgressUnit::KiB ? 1024 : 1;
  Host.SetProgressPosition(0);
  Host.SetProgressUnit(static_cast<int64_t>(Scale));
  Host.SetProgressMax(static_cast<int64_t>(T.To / Scale));
  uint64_t Done = T.From;
  while (Done < T.To) {
    Host.CheckAbort();
    Host.SetProgressPosition(static_cast<int64_t>(Done / Scale));
    const TChunk Chunk = CutChunk(Address, Done, T);
    // Without Inspect, every chunk is moved.
    const TChunkAction Action = T.Inspect ? T.Inspect(Chunk) : TChunkAction::Move;
    if (Action != TChunkAction::Move) {
      if (Action == TChunkAction::Same)
        Host.Log(TransferLine(TTransferVerb::Same, Chunk.Address, Chunk.Count));
      Done += Chunk.Count;
      continue;
    }
    Host.Log(TransferLine(T.Verb, Chunk.Address, Chunk.Count));
    std::optional<TChunk> Next;
    // Next is cut as if this chunk brings its full Count; the last chunk gets none.
    if (Done + Chunk.Count < T.To)
      Next = CutChunk(Address, Done + Chunk.Count, T);
    // The chunk's progress scope must be closed before the exception leaves, so that later waits
    // do not keep scaling progress into a finished chunk.
    Session.BeginChunkProgress(Done, Chunk.Count, Scale);
    uint64_t Moved = 0;
    try {
      Moved = T.Move(Chunk, Next);
    } catch (...) {
      Session.EndChunkProgress();
      throw;
    }
    Session.EndChunkProgress();
    // A chunk that brings nothing would never end the loop.
    if (Moved == 0)
      throw EError(
          Format("no data read at %.10llX", static_cast<unsigned long long>(Chunk.Address)));
    // Done advances by what Move actually brought, which may be more than Count; the next chunk
    // then starts there.
    Done += Moved;
  }
  Host.SetProgressPosition(static_cast<int64_t>(Done / Scale));
  return Done;
}

} // namespace tesspack::device
