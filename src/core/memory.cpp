#include "core/memory.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"

namespace miroha {
namespace {

std::atomic<uint64_t> allocationCount{0};
std::atomic<uint64_t> failureCount{0};
std::atomic<int64_t> failIndex{-1};
std::atomic<bool> failOnwards{false};
std::atomic<size_t> failingSize{0};
// Allocations the heap could not serve on this thread (planned test failures
// included; refusals above kLargestBlock are not counted: they come from the
// data, not from the machine).
thread_local uint64_t heapFailures = 0;
std::atomic<size_t> largestBlock{kLargestBlock};

void* counted(void* block) {
  if (block == nullptr) {
    ++heapFailures;
    platform::noteSystemError(ENOMEM);
  }
  return block;
}

// A refusal for the size alone is no failure of the machine, but still a
// block that could not be had.
void* refused() {
  platform::noteSystemError(ENOMEM);
  return nullptr;
}

// True when the allocation about to be made is one a test asked to fail.
bool shouldFail(size_t size) {
  // The index is taken before either test, so requests that fail or are refused use one up too.
  const int64_t index = static_cast<int64_t>(allocationCount.fetch_add(1));
  const size_t sized = failingSize.load(std::memory_order_relaxed);
  if (sized != 0 && size == sized) {
    failureCount.fetch_add(1);
    return true;
  }
  const int64_t target = failIndex.load(std::memory_order_relaxed);
  if (target < 0) return false;
  const bool fail = failOnwards.load(std::memory_order_relaxed) ? index >= target : index == target;
  if (fail) failureCount.fetch_add(1);
  return fail;
}

}  // namespace

void* memAlloc(size_t size) {
  if (shouldFail(size)) return counted(nullptr);
  if (size > largestBlock.load(std::memory_order_relaxed)) return refused();
  return counted(std::malloc(size == 0 ? 1 : size));
}

void* memRealloc(void* block, size_t size) {
  if (shouldFail(size)) return counted(nullptr);
  if (size > largestBlock.load(std::memory_order_relaxed)) return refused();
  return counted(std::realloc(block, size == 0 ? 1 : size));
}

void limitLargestBlock(size_t size) {
  largestBlock.store(std::min(size, kLargestBlock), std::memory_order_relaxed);
}

uint64_t heapFailuresOnThisThread() { return heapFailures; }

void memFree(void* block) { std::free(block); }

void* memFill(void* destination, int value, size_t count) {
  if (destination != nullptr && count != 0) std::memset(destination, value & 0xFF, count);
  return destination;
}

void memCopy(void* destination, const void* source, size_t count) {
  if (destination == nullptr || source == nullptr || count == 0) return;
  // memmove, so the two ranges may overlap.
  std::memmove(destination, source, count);
}

int32_t memCompare(const void* a, const void* b, size_t count) {
  // A null pointer compares as equal, so 0 does not prove that the contents match.
  if (a == nullptr || b == nullptr || a == b || count == 0) return 0;
  const int result = std::memcmp(a, b, count);
  return result > 0 ? 1 : (result < 0 ? -1 : 0);
}

uint64_t defaultMemoryBudget() {
  constexpr uint64_t kCeiling = uint64_t{4} << 30;
  constexpr uint64_t kFloor = uint64_t{64} << 20;
  uint64_t budget = kCeiling;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    budget = std::min(budget, static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    budget = std::min(budget, static_cast<uint64_t>(limit.rlim_cur) / 2);
  }
  // The floor comes last and wins: an address-space limit of 100 MiB halves to 50 MiB and is
  // raised to 64 MiB.
  return std::max(budget, kFloor);
}

void keepFreedBlocksForReuse(uint64_t budget, uint32_t threads) {
#if defined(__GLIBC__)
  constexpr uint64_t kLeast = uint64_t{4} << 20;
  constexpr uint64_t kMost = uint64_t{32} << 20;  // glibc's largest mmap threshold
  const uint64_t share = budget / (uint64_t{threads} + 1);
  const int threshold = static_cast<int>(std::clamp(share, kLeast, kMost));
  mallopt(M_MMAP_THRESHOLD, threshold);
  mallopt(M_TRIM_THRESHOLD, threshold);
  // Under an address-space limit (ulimit -v) every arena the allocator makes
  // for another thread reserves 64 MiB of it, which the budget does not
  // count: at -j 8 that alone took most of what the budget leaves, and
  // pictures that fit at -j 1 ran out of memory. The arenas are bounded to
  // an eighth of the limit (at least one), so what a run can hold is the
  // same at every number of workers; without a limit glibc's own rule
  // stays.
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    constexpr uint64_t kArenaReservation = uint64_t{64} << 20;
    const uint64_t arenas = std::clamp<uint64_t>(
        static_cast<uint64_t>(limit.rlim_cur) / 8 / kArenaReservation, 1, uint64_t{threads} + 1);
    mallopt(M_ARENA_MAX, static_cast<int>(arenas));
  }
#else
  (void)budget;
  (void)threads;
#endif
}

char* memDuplicateText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(memAlloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

namespace allocation_faults {

// The index counts from the last reset, not from this call: right after a reset, 2 picks the third
// allocation.
void failAt(int64_t index) {
  failOnwards = false;
  failIndex = index;
}

void failFrom(int64_t index) {
  failOnwards = true;
  failIndex = index;
}

void failSize(size_t size) { failingSize = size; }

void reset() {
  failingSize = 0;
  failIndex = -1;
  failOnwards = false;
  allocationCount = 0;
  failureCount = 0;
}

uint64_t count() { return allocationCount.load(); }
uint64_t failures() { return failureCount.load(); }

}  // namespace allocation_faults
void MemoryBudget::take(uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  released_.wait(lock, [&] { return admits(held_, holders_, bytes, budget_); });
  held_ += bytes;
  ++holders_;
  peak_ = std::max(peak_, held_);
}

bool MemoryBudget::tryTake(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!admits(held_, holders_, bytes, budget_)) return false;
  held_ += bytes;
  ++holders_;
  peak_ = std::max(peak_, held_);
  return true;
}

void MemoryBudget::release(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ -= std::min(held_, bytes);
    if (holders_ > 0) --holders_;
  }
  released_.notify_all();
}

uint64_t MemoryBudget::peakHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

}  // namespace miroha
