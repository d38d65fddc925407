// The cache of converted files and the sizes the mount's options take.
#include <gtest/gtest.h>

#include <memory>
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
