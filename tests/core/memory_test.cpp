/*
 * Checks the memory helpers at their edges (null pointers, zero sizes, overlap, oversized
 * requests), the accounting of MemoryBudget, and the allocation_faults hook that makes a chosen
 * allocation return null. The hook's state belongs to no object, so a test that arms it resets it
 * first, to count from zero, and again afterwards, so that later allocations are untouched.
 */
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace miroha {
namespace {

TEST(Memory, CompareFollowsTheFirstDifferingUnsignedByte) {
  // As signed bytes 0x80 would be -128 and sort below 0x7F, so the expected 1 holds only for an
  // unsigned comparison.
  const uint8_t a[] = {1, 2, 0x80};
  const uint8_t b[] = {1, 2, 0x7F};
  struct Case {
    const void* left;
    const void* right;
    size_t count;
    int32_t expected;
  } cases[] = {
      {a, b, 3, 1},       {b, a, 3, -1},      {a, b, 2, 0}, {a, a, 3, 0},
      {nullptr, b, 3, 0}, {a, nullptr, 3, 0}, {a, b, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(memCompare(c.left, c.right, c.count), c.expected);
}

TEST(Memory, CopyHandlesOverlapAndIgnoresNull) {
  char text[] = "abcdef";
  // Source bytes 0 to 3 overlap destination bytes 2 to 5. A plain forward byte loop would read
  // bytes it had already overwritten and give "ababab".
  memCopy(text + 2, text, 4);
  EXPECT_STREQ(text, "ababcd");
  memCopy(nullptr, text, 3);
  memCopy(text, nullptr, 3);
  EXPECT_STREQ(text, "ababcd");
}

TEST(Memory, FillUsesTheLowEightBitsAndZeroSizesAllocate) {
  uint8_t bytes[4] = {};
  EXPECT_EQ(memFill(bytes, 0x1AB, 4), bytes);
  EXPECT_EQ(bytes[3], 0xAB);
  EXPECT_EQ(memFill(nullptr, 1, 4), nullptr);
  void* block = memAlloc(0);
  EXPECT_NE(block, nullptr);
  block = memRealloc(block, 0);
  EXPECT_NE(block, nullptr);
  memFree(block);
  memFree(nullptr);
}

TEST(Memory, ReallocKeepsContentAndAFailedOneLeavesTheOldBlock) {
  char* block = static_cast<char*>(memAlloc(4));
  // Four bytes, so the terminator is copied too and the block can be compared as a string.
  std::memcpy(block, "abc", 4);
  allocation_faults::reset();
  allocation_faults::failAt(0);
  EXPECT_EQ(memRealloc(block, 1 << 20), nullptr);
  EXPECT_STREQ(block, "abc");
  allocation_faults::reset();
  block = static_cast<char*>(memRealloc(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  memFree(block);
}

TEST(Memory, BlocksLargerThanTheLargestBlockAreRefused) {
  EXPECT_EQ(memAlloc(kLargestBlock + 1), nullptr);
  void* block = memAlloc(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memRealloc(block, kLargestBlock + 1), nullptr);
  memFree(block);
}

// tryTake takes what take would take without waiting, and refuses what take
// would wait for; the peak counts only what was taken.
TEST(MemoryBudget, TryTakeRefusesWhatTakeWouldWaitFor) {
  MemoryBudget budget(100);
  EXPECT_TRUE(budget.tryTake(60));
  // 60 held plus 41 would be 101, one over the budget; the next line's 40 fits exactly.
  EXPECT_FALSE(budget.tryTake(41));
  EXPECT_TRUE(budget.tryTake(40));
  EXPECT_FALSE(budget.tryTake(1));
  budget.release(60);
  budget.release(40);
  // More than the whole budget, once nothing is held.
  EXPECT_TRUE(budget.tryTake(150));
  EXPECT_FALSE(budget.tryTake(1));
  budget.release(150);
  EXPECT_EQ(budget.peakHeld(), 150u);
}

TEST(Memory, FaultHookFailsExactlyTheChosenAllocation) {
  allocation_faults::reset();
  // The index counts from zero after the reset, so 1 picks the second allocation.
  allocation_faults::failAt(1);
  void* first = memAlloc(8);
  void* second = memAlloc(8);
  void* third = memAlloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(allocation_faults::count(), 3u);
  EXPECT_EQ(allocation_faults::failures(), 1u);
  allocation_faults::reset();
  memFree(first);
  memFree(third);
}

}  // namespace
}  // namespace miroha
