/*
 * Turns a run of bytes into a 128-bit key. Update passes each full 32-byte stripe through four
 * lanes and buffers any remainder, so the lanes see the same stripes in the same order however the
 * input is split. Finish folds the lanes, the total length and the buffered tail into two halves,
 * then avalanches each half.
 */
#include "common/ContentHash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tesspack::common {

// Four independent multiply-rotate lanes over 32-byte stripes (fast: the
// lanes run in parallel in the processor), folded into two 64-bit halves
// that each pass a full avalanche at the end.
namespace {

constexpr uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t P5 = 0x27D4EB2F165667C5ULL;

// Read64 copies bytes in machine order, so keys agree between machines only if they are
// little-endian; other targets are stopped at compile time.
static_assert(std::endian::native == std::endian::little);

uint64_t Read64(const uint8_t* Bytes) {
  uint64_t Value;
  std::memcpy(&Value, Bytes, sizeof(Value));
  return Value;
}

uint64_t Round(uint64_t Lane, uint64_t Input) {
  Lane += Input * P2;
  Lane = std::rotl(Lane, 31);
  return Lane * P1;
}

uint64_t Avalanche(uint64_t Value) {
  Value ^= Value >> 33;
  Value *= P2;
  Value ^= Value >> 29;
  Value *= P3;
  Value ^= Value >> 32;
  return Value;
}

} // namespace

// Each pass fills one hex digit of each half from the right. With I = 0, the lowest nibble of High
// goes to position 15 and the lowest nibble of Low to position 31.
std::string THash128::ToHex() const {
  static const char Digits[] = "0123456789abcdef";
  std::string Text(32, '0');
  for (int I = 0; I < 16; ++I) {
    Text[static_cast<size_t>(15 - I)] = Digits[(High >> (4 * I)) & 15];
    Text[static_cast<size_t>(31 - I)] = Digits[(Low >> (4 * I)) & 15];
  }
  return Text;
}

TContentHasher::TContentHasher() : FLanes{P1 + P2, P2, 0, 0 - P1} {}

void TContentHasher::Stripe(const uint8_t* Bytes) {
  for (int I = 0; I < 4; ++I)
    FLanes[I] = Round(FLanes[I], Read64(Bytes + 8 * I));
}

void TContentHasher::Update(const void* Data, size_t Size) {
  const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
  FLength += Size;
  // A partial stripe left by an earlier call is completed first. If the new bytes still do not
  // fill it, no stripe is processed yet.
  if (FBuffered > 0) {
    const size_t Take = std::min(Size, sizeof(FBuffer) - FBuffered);
    std::memcpy(FBuffer + FBuffered, Bytes, Take);
    FBuffered += Take;
    Bytes += Take;
    Size -= Take;
    if (FBuffered < sizeof(FBuffer))
      return;
    Stripe(FBuffer);
    FBuffered = 0;
  }
  for (; Size >= sizeof(FBuffer); Bytes += sizeof(FBuffer), Size -= sizeof(FBuffer))
    Stripe(Bytes);
  // At most 31 bytes remain here; they wait for the next Update or for Finish.
  std::memcpy(FBuffer, Bytes, Size);
  FBuffered = Size;
}

THash128 TContentHasher::Finish() {
  const uint64_t* L = FLanes;
  uint64_t A = std::rotl(L[0], 1) + std::rotl(L[1], 7) + std::rotl(L[2], 12) + std::rotl(L[3], 18);
  uint64_t B =
      (std::rotl(L[3], 3) + std::rotl(L[2], 11) + std::rotl(L[1], 23) + std::rotl(L[0], 41)) ^ P5;
  A += FLength;
  B ^= FLength * P1;
  // The tail: whole words, then single bytes, each into both halves.
  size_t At = 0;
  // Example: with 13 buffered bytes, one 8-byte word (bytes 0 to 7) is mixed, then five single
  // bytes (8 to 12).
  for (; At + 8 <= FBuffered; At += 8) {
    const uint64_t Word = Read64(FBuffer + At);
    A = std::rotl(A ^ Round(0, Word), 27) * P1 + P4;
    B = std::rotl(B ^ Round(P5, Word), 29) * P2 + P3;
  }
  for (; At < FBuffered; ++At) {
    A = std::rotl(A ^ (FBuffer[At] * P5), 11) * P1;
    B = std::rotl(B ^ (FBuffer[At] * P3), 13) * P2;
  }
  THash128 Key;
  Key.Low = Avalanche(A ^ std::rotl(B, 17));
  Key.High = Avalanche(B + A * P4);
  return Key;
}

THash128 HashBytes(const void* Data, size_t Size) {
  TContentHasher Hasher;
  Hasher.Update(Data, Size);
  return Hasher.Finish();
}

} // namespace tesspack::common
