// A 128-bit key of a run of bytes, for finding stored results by their
// input. Equal bytes give equal keys; different inputs share a key only by
// a chance of about 2^-64 even over many millions of entries. It is not a
// cryptographic hash: it names entries of a folder the user owns, where
// anyone able to craft two inputs of one key could write the entry itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tesspack::common {

struct THash128 {
  uint64_t Low = 0;
  uint64_t High = 0;
  bool operator==(const THash128&) const = default;
  // 32 lowercase hex digits, High first.
  std::string ToHex() const;
};

// Takes the bytes in pieces of any size; the key depends only on the bytes
// and their order, not on how they were split.
class TContentHasher {
public:
  TContentHasher();
  void Update(const void* Data, size_t Size);
  // The key of everything given so far; the hasher is not to be used after.
  THash128 Finish();

private:
  void Stripe(const uint8_t* Bytes);

  uint64_t FLanes[4];
  uint8_t FBuffer[32];
  size_t FBuffered = 0;
  uint64_t FLength = 0;
};

THash128 HashBytes(const void* Data, size_t Size);

} // namespace tesspack::common
