// Limits for tests of hostile inputs: the work and memory an input may
// cost are checked against what it really holds, not against a timer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/Error.h"
#include "common/Stream.h"

// While one of these lives, the memory the program holds in addition to
// what it held at the start may not pass MaxBytes: an allocation that
// would pass it fails with std::bad_alloc, as it would under a hard memory
// limit.
class TAllocationLimit {
public:
  explicit TAllocationLimit(size_t MaxBytes);
  ~TAllocationLimit();
  TAllocationLimit(const TAllocationLimit&) = delete;
  TAllocationLimit& operator=(const TAllocationLimit&) = delete;
};

// A stream over another that counts the bytes read through it and raises
// "read budget exceeded" once they pass Budget: a reader that goes over
// the same bytes again and again fails at once instead of running for
// minutes.
class TBoundedStream : public tesspack::common::TStream {
public:
  TBoundedStream(tesspack::common::TStream& Inner, uint64_t Budget)
      : FInner(Inner), FBudget(Budget) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t N = FInner.Read(Buffer, Count);
    FRead += static_cast<uint64_t>(N > 0 ? N : 0);
    if (FRead > FBudget)
      throw tesspack::common::EError("read budget exceeded");
    return N;
  }
  int64_t Write(const void* Buffer, int64_t Count) override { return FInner.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, tesspack::common::TSeekOrigin Origin) override {
    return FInner.Seek(Offset, Origin);
  }
  int64_t Size() override { return FInner.Size(); }
  void SetSize(int64_t NewSize) override { FInner.SetSize(NewSize); }
  uint64_t BytesRead() const { return FRead; }

private:
  tesspack::common::TStream& FInner;
  uint64_t FBudget;
  uint64_t FRead = 0;
};
