// The cache of converted files and the sizes the mount's options take.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "cli/mount_command.h"
#include "mount/content_cache.h"

namespace miroha {
namespace {

using mount::Bytes;
using mount::ContentCache;

Bytes bytesOfSize(size_t size) { return std::make_shared<const std::vector<uint8_t>>(size, 1); }

TEST(ContentCache, DropsTheLeastRecentlyUsedToStayWithinItsBudget) {
  ContentCache cache(100);
  cache.insert(1, bytesOfSize(40));
  cache.insert(2, bytesOfSize(40));
  ASSERT_NE(cache.find(1), nullptr);  // 1 is now the more recent
  cache.insert(3, bytesOfSize(40));
  EXPECT_NE(cache.find(1), nullptr);
  EXPECT_EQ(cache.find(2), nullptr);
  EXPECT_NE(cache.find(3), nullptr);
  EXPECT_EQ(cache.held(), 80u);
  // Bytes larger than the whole budget are not kept, and push nothing out.
  cache.insert(4, bytesOfSize(101));
  EXPECT_EQ(cache.find(4), nullptr);
  EXPECT_EQ(cache.held(), 80u);
  // Kept again under the same node, the old bytes are replaced, not added.
  cache.insert(3, bytesOfSize(10));
  EXPECT_EQ(cache.held(), 50u);
}

TEST(ContentCache, BytesStillHeldOutliveTheirPlaceInTheCache) {
  ContentCache cache(10);
  cache.insert(1, bytesOfSize(10));
  const Bytes open = cache.find(1);
  cache.insert(2, bytesOfSize(10));
  EXPECT_EQ(cache.find(1), nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->size(), 10u);
}

// The bytes open files hold count against the budget beside the kept ones
// (they were held beside a cache of any size): kept bytes no one else holds
// make room, open ones stay, and a making waits for room until an open file
// lets go, unless the process asking holds one itself.
TEST(ContentCache, BytesOpenFilesHoldCountAgainstTheBudget) {
  ContentCache cache(100);
  Bytes open = cache.adopt(std::vector<uint8_t>(60, 1));
  cache.insert(1, open);
  EXPECT_EQ(cache.live(), 60u);  // kept and open: counted once
  cache.insert(2, cache.adopt(std::vector<uint8_t>(30, 2)));
  EXPECT_EQ(cache.live(), 90u);
  EXPECT_FALSE(cache.roomNow(41));
  EXPECT_FALSE(cache.contains(2));  // dropped for the room
  EXPECT_TRUE(cache.contains(1));   // open: stays
  EXPECT_EQ(cache.live(), 60u);
  EXPECT_TRUE(cache.roomNow(40));

  cache.opened(7);
  // The process that holds the open file is not made to wait for itself.
  cache.waitForRoom(90, 7, 60000);
  EXPECT_EQ(cache.live(), 60u);
  // Another waits until the file is closed and its bytes let go.
  std::thread closer([&] {
    ::usleep(50000);
    cache.closed(7);
    open.reset();
  });
  cache.waitForRoom(90, 8, 60000);
  closer.join();
  EXPECT_LE(cache.live() + 90, 100u);
  EXPECT_FALSE(cache.contains(1));
}

TEST(CacheSizeOption, TakesBytesWithBinarySuffixes) {
  struct Case {
    const char* text;
    uint64_t bytes;  // 0: refused
  };
  const Case cases[] = {
      {"65536", 65536},           {"64K", 65536},      {"64k", 65536},
      {"256M", 256ull << 20},     {"1G", 1ull << 30},  {"2GiB", 2ull << 30},
      {"1T", 1ull << 40},         {"0", 0},            {"", 0},
      {"M", 0},                   {"12X", 0},          {"-5M", 0},
      {"1.5G", 0},                {"1GB", 0},          {"99999999999999999999", 0},
      {"16777216T", 0},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 0;
    const bool taken = cli::parseByteSize(c.text, &bytes);
    EXPECT_EQ(taken, c.bytes != 0) << c.text;
    if (taken) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

}  // namespace
}  // namespace miroha
