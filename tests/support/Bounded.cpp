#include "support/Bounded.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

// The program's allocations go through these while the test binary links
// this file (it does once a test names TAllocationLimit).
namespace {

std::atomic<int64_t> Live{0};     // bytes held in blocks from operator new
std::atomic<int64_t> Baseline{0}; // Live when the limit was set
std::atomic<size_t> Limit{0};     // 0: no limit

// The bytes the C library really set aside for a block (at least its request).
size_t BlockSize(void* Block) {
#ifdef _WIN32
  return _msize(Block);
#else
  return malloc_usable_size(Block);
#endif
}

} // namespace

void* operator new(size_t Size) {
  if (size_t Max = Limit.load(std::memory_order_relaxed)) {
    const int64_t Held = Live.load(std::memory_order_relaxed) - Baseline.load();
    if (Size > Max || Held > static_cast<int64_t>(Max - Size))
      throw std::bad_alloc();
  }
  void* Block = std::malloc(Size == 0 ? 1 : Size);
  if (!Block)
    throw std::bad_alloc();
  Live.fetch_add(static_cast<int64_t>(BlockSize(Block)), std::memory_order_relaxed);
  return Block;
}

void operator delete(void* Block) noexcept {
  if (!Block)
    return;
  Live.fetch_sub(static_cast<int64_t>(BlockSize(Block)), std::memory_order_relaxed);
  std::free(Block);
}

void operator delete(void* Block, size_t) noexcept {
  operator delete(Block);
}

// Every other plain form goes through the two above, so that no block is
// taken by one allocator and given back to another.
void* operator new[](size_t Size) {
  return operator new(Size);
}
void* operator new(size_t Size, const std::nothrow_t&) noexcept {
  try {
    return operator new(Size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t Size, const std::nothrow_t&) noexcept {
  return operator new(Size, std::nothrow);
}
void operator delete[](void* Block) noexcept {
  operator delete(Block);
}
void operator delete[](void* Block, size_t) noexcept {
  operator delete(Block);
}
void operator delete(void* Block, const std::nothrow_t&) noexcept {
  operator delete(Block);
}
void operator delete[](void* Block, const std::nothrow_t&) noexcept {
  operator delete(Block);
}

TAllocationLimit::TAllocationLimit(size_t MaxBytes) {
  Baseline.store(Live.load());
  Limit.store(MaxBytes);
}

TAllocationLimit::~TAllocationLimit() {
  Limit.store(0);
}
