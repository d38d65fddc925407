// Heap functions through which every allocation of the core goes.
//
// They wrap malloc/realloc/free so that running out of memory is an ordinary,
// reported result (a null pointer), and so that tests can make a chosen
// allocation fail without touching the code under test.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace miroha {

// The largest block the memory functions hand out. The converter never needs
// more in one piece (a 16384 x 16384 picture at 32 bits is a gigabyte of
// pixels, and its bitmap adds its headers); a larger request comes only from
// a damaged or hostile file, such as a run-length bitmap of a few bytes that
// claims gigabytes of pixels, and fails as running out of memory did in the
// 32-bit address space the formats were made for.
constexpr size_t kLargestBlock = (size_t{1} << 30) + 4096;

// A block of `size` bytes, not zeroed; a size of 0 allocates 1 byte. Null when
// memory runs out or `size` exceeds kLargestBlock; either way the thread's
// last system error becomes ENOMEM, so that the message of the failure it
// causes can say "out of memory" as it names other reasons.
void* memAlloc(size_t size);

// Resizes `block` keeping its content (a size of 0 means 1 byte); a null block
// allocates. Null on failure (also above kLargestBlock), and the old block then
// stays valid.
void* memRealloc(void* block, size_t size);

// Lowers the largest block memAlloc and memRealloc hand out from now on, in
// the whole process, for a program with a memory bound of its own (the
// thumbnailer decodes no picture larger than its bound, whatever the
// format). Never raises it above kLargestBlock; a larger request is then
// refused as one above kLargestBlock is.
void limitLargestBlock(size_t size);

// Releases a block from memAlloc/memRealloc; null is ignored.
void memFree(void* block);

// Sets `count` bytes to the low 8 bits of `value`; returns `destination`.
// A null destination does nothing.
void* memFill(void* destination, int value, size_t count);

// Copies `count` bytes, correct for overlapping ranges. Does nothing when a
// pointer is null or `count` is 0.
void memCopy(void* destination, const void* source, size_t count);

// 0 when the ranges are equal, when a pointer is null, when both pointers are
// the same or when `count` is 0; otherwise 1 or -1 by the first differing byte
// compared as unsigned.
int32_t memCompare(const void* a, const void* b, size_t count);

// Owner of a block from memAlloc: frees it with memFree.
struct MemFreeDeleter {
  void operator()(void* block) const { memFree(block); }
};
template <typename T>
using MemPtr = std::unique_ptr<T, MemFreeDeleter>;

// Allocates through memAlloc into an owner; empty when memory runs out.
template <typename T = uint8_t>
MemPtr<T> memAllocPtr(size_t size) {
  return MemPtr<T>(static_cast<T*>(memAlloc(size)));
}

// How many allocations on this thread the heap could not serve (including the
// failures a test planned), counted from the thread's start. A block refused
// for exceeding kLargestBlock is not counted: such a size comes from the data.
uint64_t heapFailuresOnThisThread();

// The memory a job's workers may hold at once when the user sets none: half
// the physical memory, and half the address space this process may take
// when it is limited (ulimit -v), at most 4 GiB. At least 64 MiB.
uint64_t defaultMemoryBudget();

// Lets every thread keep the blocks it freed for the next entry instead of
// giving them back to the system and faulting them in again (a picture's
// buffers of a few MiB each, once per entry): blocks up to a share of
// `budget` among `threads` (between 4 and 32 MiB) come from the heap, and a
// heap keeps that much free at its top. Under an address-space limit the
// heaps (arenas) for other threads are also bounded, to an eighth of the
// limit, as each reserves address space the budget does not count.
// Process-wide; a job calls it before it starts.
void keepFreedBlocksForReuse(uint64_t budget, uint32_t threads);

// A budget of bytes that work in flight takes before it starts and gives
// back once done: a taker waits while what others hold leaves no room for
// it, and one that needs more than the whole budget goes alone, once
// nothing else holds any. Thread-safe.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : budget_(bytes) {}
  // Whether `bytes` more may be held beside `held` bytes of `holders`.
  static bool admits(uint64_t held, uint32_t holders, uint64_t bytes, uint64_t budget) {
    return holders == 0 || held + bytes <= budget;
  }
  // Takes `bytes`, waiting until admits() says they fit.
  void take(uint64_t bytes);
  // Takes `bytes` when admits() says they fit now; false, nothing taken,
  // when they do not (for a taker that must not wait where it is).
  bool tryTake(uint64_t bytes);
  // Gives back what one take took.
  void release(uint64_t bytes);
  uint64_t budget() const { return budget_; }
  // The most that was held at once so far.
  uint64_t peakHeld() const;

 private:
  const uint64_t budget_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  uint64_t held_ = 0;
  uint64_t peak_ = 0;
  uint32_t holders_ = 0;
};

// A heap copy of a zero-terminated text through memAlloc; null when the text is
// null or memory runs out. The caller frees it with memFree.
char* memDuplicateText(const char* text);

// Test hook: counts allocations (memAlloc and memRealloc calls) and makes a
// chosen one fail. Thread-safe; it costs one atomic increment per allocation.
namespace allocation_faults {
// The allocation with this index, counted from 0 since the last reset, fails.
// A negative index disables the failure.
void failAt(int64_t index);
// Makes every allocation from index `index` on fail (until reset).
void failFrom(int64_t index);
// Makes every allocation of exactly `size` bytes fail (until reset), to pick
// one buffer whose place in the order of allocations is not known.
void failSize(size_t size);
// Clears any planned failure and restarts the count at 0.
void reset();
// Allocations attempted since the last reset.
uint64_t count();
// Allocations that were made to fail since the last reset.
uint64_t failures();
}  // namespace allocation_faults

}  // namespace miroha
