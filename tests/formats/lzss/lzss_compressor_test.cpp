// The LZSS compressor: every block decodes to its input, the optimal mode
// finds the shortest block there is, and the window's initial zeros and its
// far end (distance 4096) serve as match sources.
#include "formats/lzss/lzss_compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "formats/lzss/lzss.h"
#include "support/grp_builder.h"
#include "support/lzss_packer.h"

namespace miroha {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes compress(const Bytes& input, LzssMode mode) {
  LzssBlock block;
  EXPECT_TRUE(lzssCompress(input.data(), static_cast<uint32_t>(input.size()), mode, &block));
  if (block.bytes == nullptr) return {};
  return Bytes(block.bytes.get(), block.bytes.get() + block.size);
}

// Decodes with room to spare: the block itself must end the expansion.
void expectDecodesTo(const Bytes& block, const Bytes& input, const std::string& what) {
  const uint32_t size = static_cast<uint32_t>(input.size());
  Bytes output(input.size() + 64, 0xCD);
  uint32_t consumed = 0;
  bool allocFailed = false;
  const uint32_t produced =
      lzssDecode(output.data(), static_cast<uint32_t>(output.size()), block.data(),
                 static_cast<uint32_t>(block.size()), &consumed, &allocFailed);
  ASSERT_FALSE(allocFailed) << what;
  EXPECT_EQ(produced, size) << what;
  EXPECT_EQ(consumed, block.size()) << what;
  output.resize(std::min<size_t>(produced, output.size()));
  EXPECT_TRUE(output == input) << what << ": decoded bytes differ";

  // With the exact output size, as the archive and picture readers decode.
  uint32_t measuredConsumed = 0;
  EXPECT_EQ(lzssMeasure(size, block.data(), static_cast<uint32_t>(block.size()), &measuredConsumed),
            size)
      << what;
  if (size != 0) {
    EXPECT_EQ(measuredConsumed, block.size()) << what;
  }
}

Bytes randomBytes(size_t size, uint32_t seed, uint32_t alphabet = 256) {
  Bytes bytes(size);
  uint32_t state = seed * 2654435761u + 7;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>((state >> 16) % alphabet);
  }
  return bytes;
}

Bytes scriptText(size_t size) {
  static const char* const kLines[] = {
      "[chara1] \x82\xa0\x82\xe8\x82\xaa\x82\xc6\x82\xa4\x81\x42 see you tomorrow.\r\n",
      "#wait 30\r\n",
      "@bg school_gate_evening\r\n",
      "[chara2] \x8d\xa1\x93\xfa\x82\xcd\x90\xb0\x82\xea\x82\xc4\x82\xa2\x82\xe9\x81\x42\r\n",
      "#voice v_0123\r\n",
      "[chara1] The door opens slowly and light falls across the floor.\r\n"};
  Bytes text;
  uint32_t state = 99;
  while (text.size() < size) {
    state = state * 1664525u + 1013904223u;
    const char* line = kLines[(state >> 16) % (sizeof(kLines) / sizeof(kLines[0]))];
    text.insert(text.end(), line, line + std::char_traits<char>::length(line));
  }
  text.resize(size);
  return text;
}

Bytes picturePixels(int32_t width, int32_t height, uint32_t bits, uint32_t seed = 3) {
  const testing::GrpPicture picture = testing::samplePicture(width, height, bits, seed);
  Bytes bytes = picture.palette;
  bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
  return bytes;
}

// 4096 bytes in which no three-byte string occurs twice, then their first
// 18 bytes again: the repeat's only source is the window position about to
// be overwritten, 4096 bytes back.
Bytes repeatAtWindowDistance() {
  std::vector<bool> seen(1 << 24, false);
  auto key = [](uint8_t a, uint8_t b, uint8_t c) { return a | (b << 8) | (c << 16); };
  Bytes bytes = {0x31, 0x07};
  uint32_t state = 17;
  while (bytes.size() < 4096) {
    const size_t i = bytes.size();
    for (;;) {
      state = state * 1664525u + 1013904223u;
      const uint8_t x = static_cast<uint8_t>(state >> 24);
      if (seen[key(bytes[i - 2], bytes[i - 1], x)]) continue;
      // The last two bytes also start strings that run into the repeat.
      if (i == 4094 && seen[key(bytes[i - 1], x, bytes[0])]) continue;
      if (i == 4095 && (seen[key(bytes[i - 1], x, bytes[0])] || seen[key(x, bytes[0], bytes[1])] ||
                        key(bytes[i - 1], x, bytes[0]) == key(x, bytes[0], bytes[1]))) {
        continue;
      }
      seen[key(bytes[i - 2], bytes[i - 1], x)] = true;
      bytes.push_back(x);
      break;
    }
  }
  for (uint32_t i = 0; i < 18; ++i) bytes.push_back(bytes[i]);
  return bytes;
}

struct InputCase {
  const char* what;
  Bytes input;
};

std::vector<InputCase> inputCases() {
  Bytes zerosThenData(5000, 0);
  for (size_t i = 4000; i < zerosThenData.size(); ++i) zerosThenData[i] = static_cast<uint8_t>(i);
  Bytes dataStartingWithZeros = randomBytes(3000, 5);
  std::fill_n(dataStartingWithZeros.begin(), 40, 0);
  Bytes longRuns;
  for (uint32_t run = 1; run < 60; ++run) longRuns.insert(longRuns.end(), run, 'A' + run % 7);
  Bytes shortPeriods;
  for (uint32_t period = 1; period < 12; ++period) {
    for (uint32_t i = 0; i < 300; ++i) shortPeriods.push_back(static_cast<uint8_t>(i % period));
  }
  std::vector<InputCase> cases{
      {"empty", {}},
      {"one byte", {0x41}},
      {"one zero", {0x00}},
      {"two bytes", {0x00, 0x01}},
      {"three zeros", Bytes(3, 0)},
      {"zeros over several windows", Bytes(10000, 0)},
      {"zeros, then data", zerosThenData},
      {"data that starts with zeros", dataStartingWithZeros},
      {"runs longer than a match", longRuns},
      {"short periods that overlap their source", shortPeriods},
      {"random bytes", randomBytes(20000, 1)},
      {"random bytes of a small alphabet", randomBytes(20000, 2, 3)},
      {"script text", scriptText(30000)},
      {"an 8-bit picture with its palette", picturePixels(67, 41, 8)},
      {"a 24-bit picture", picturePixels(101, 57, 24)},
      {"a 32-bit picture", picturePixels(64, 64, 32)},
      {"a repeat at distance 4096", repeatAtWindowDistance()},
  };
  for (uint32_t size : {17u, 18u, 19u, 4077u, 4078u, 4079u, 4095u, 4096u, 4097u, 8191u, 8210u}) {
    cases.push_back({"text of a size around the window", scriptText(size)});
    cases.push_back({"random data of a size around the window", randomBytes(size, size, 16)});
  }
  return cases;
}

TEST(LzssCompressor, BothModesDecodeToTheInputAndOptimalIsNeverLarger) {
  for (const InputCase& c : inputCases()) {
    const std::string what = std::string(c.what) + " (" + std::to_string(c.input.size()) + ")";
    const Bytes optimal = compress(c.input, LzssMode::optimal);
    const Bytes fast = compress(c.input, LzssMode::fast);
    expectDecodesTo(optimal, c.input, what + ", optimal");
    expectDecodesTo(fast, c.input, what + ", fast");
    EXPECT_LE(optimal.size(), fast.size()) << what;
    EXPECT_LE(optimal.size(), testing::lzssCompress(c.input).size()) << what;
    EXPECT_LE(optimal.size(), lzssCompressBound(static_cast<uint32_t>(c.input.size()))) << what;
    EXPECT_LE(fast.size(), lzssCompressBound(static_cast<uint32_t>(c.input.size()))) << what;
  }
}

// The least number of bytes any block for `input` can have, by brute force:
// the longest match at every position over every distance, then a dynamic
// programme over positions and the items already in the current group.
size_t shortestBlockSize(const Bytes& input) {
  const size_t n = input.size();
  auto byteAt = [&](int64_t i) -> uint8_t { return i < 0 ? 0 : input[static_cast<size_t>(i)]; };
  std::vector<size_t> longest(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const size_t limit = std::min<size_t>(18, n - i);
    for (int64_t distance = 1; distance <= 4096; ++distance) {
      size_t length = 0;
      while (length < limit &&
             byteAt(static_cast<int64_t>(i + length) - distance) == input[i + length]) {
        ++length;
      }
      longest[i] = std::max(longest[i], length);
    }
  }
  // best[i][g]: bytes for input[i..] with g items of the open group used (8:
  // no group open, the next item starts one with its flag byte).
  const size_t kInfinity = ~size_t{0} / 2;
  std::vector<std::array<size_t, 9>> best(n + 1);
  best[n].fill(0);
  for (size_t i = n; i-- > 0;) {
    for (size_t g = 0; g <= 8; ++g) {
      const size_t flag = g == 8 ? 1 : 0;
      const size_t next = g == 8 ? 1 : g + 1;
      size_t value = flag + 1 + best[i + 1][next];
      for (size_t length = 3; length <= longest[i]; ++length) {
        value = std::min(value, flag + 2 + best[i + length][next]);
      }
      best[i][g] = std::min(value, kInfinity);
    }
  }
  return best[0][8];
}

TEST(LzssCompressor, OptimalModeGivesTheShortestBlockThereIs) {
  const std::vector<InputCase> cases{
      {"random bytes of two values", randomBytes(1500, 11, 2)},
      {"random bytes of four values", randomBytes(2000, 12, 4)},
      {"random bytes of 40 values", randomBytes(2000, 13, 40)},
      {"zeros and ones in runs",
       [] {
         Bytes bytes;
         for (uint32_t i = 0; i < 400; ++i) bytes.insert(bytes.end(), 1 + i % 23, i % 3 == 0);
         return bytes;
       }()},
      {"text", scriptText(2500)},
      {"a picture", picturePixels(40, 30, 24)},
      {"a repeat at distance 4096", repeatAtWindowDistance()},
  };
  for (const InputCase& c : cases) {
    const Bytes optimal = compress(c.input, LzssMode::optimal);
    EXPECT_EQ(optimal.size(), shortestBlockSize(c.input)) << c.what;
    expectDecodesTo(optimal, c.input, c.what);
  }
}

TEST(LzssCompressor, ReferencesUseAbsoluteWindowPositions) {
  // A literal at window position 4078, then a reference to that position
  // that keeps reading the byte it has just written.
  EXPECT_EQ(compress({0x41, 0x41, 0x41, 0x41}, LzssMode::optimal), (Bytes{0x01, 0x41, 0xEE, 0xF0}));
  EXPECT_EQ(compress({0x41, 0x41, 0x41, 0x41}, LzssMode::fast), (Bytes{0x01, 0x41, 0xEE, 0xF0}));
}

TEST(LzssCompressor, TheWindowsInitialZerosAreMatchSources) {
  // Eighteen zeros are one reference into the untouched window: a flag byte
  // and two bytes, where a first literal would cost a byte more.
  for (LzssMode mode : {LzssMode::optimal, LzssMode::fast}) {
    const Bytes block = compress(Bytes(18, 0), mode);
    EXPECT_EQ(block.size(), 3u);
    expectDecodesTo(block, Bytes(18, 0), "eighteen zeros");
  }
}

TEST(LzssCompressor, TheFarEndOfTheWindowIsAMatchSource) {
  // The 18 repeated bytes become one reference, to the position about to be
  // overwritten: 4096 literals in 512 groups, then a group of one reference.
  const Bytes input = repeatAtWindowDistance();
  const Bytes block = compress(input, LzssMode::optimal);
  ASSERT_EQ(block.size(), 4096u + 512u + 3u);
  EXPECT_EQ(block[block.size() - 3], 0x00);  // the flag byte: a reference
  EXPECT_EQ(block[block.size() - 2], 0xEE);  // (4078 + 4096 - 4096) mod 4096 = 4078
  EXPECT_EQ(block[block.size() - 1], 0xFF);  // length 18
  expectDecodesTo(block, input, "repeat at distance 4096");
}

TEST(LzssCompressor, MegabytesOfPicturesAndTextRoundTrip) {
  Bytes large = picturePixels(1024, 768, 32, 9);
  const Bytes text = scriptText(1 << 20);
  large.insert(large.end(), text.begin(), text.end());
  const Bytes optimal = compress(large, LzssMode::optimal);
  const Bytes fast = compress(large, LzssMode::fast);
  expectDecodesTo(optimal, large, "optimal");
  expectDecodesTo(fast, large, "fast");
  EXPECT_LE(optimal.size(), fast.size());
  EXPECT_LE(optimal.size(), testing::lzssCompress(large).size());
}

TEST(LzssCompressor, InputsBeyondOneOptimalSegmentAreParsedInSegments) {
  // Past the first segment the window runs on: the second segment's
  // references reach back into the first one.
  Bytes input = randomBytes(kLzssOptimalSegment + 5000, 21, 256);
  std::copy_n(input.begin() + kLzssOptimalSegment - 3000, 3000,
              input.begin() + kLzssOptimalSegment + 10);
  const Bytes block = compress(input, LzssMode::optimal);
  expectDecodesTo(block, input, "two segments");
  EXPECT_LT(block.size(), lzssCompressBound(static_cast<uint32_t>(input.size())) - 2500);
}

TEST(LzssCompressor, RefusesAMissingInputAndRunsOutOfMemoryCleanly) {
  LzssBlock block;
  EXPECT_FALSE(lzssCompress(nullptr, 10, LzssMode::optimal, &block));
  EXPECT_EQ(block.bytes, nullptr);
  EXPECT_FALSE(lzssCompress(nullptr, 0, LzssMode::optimal, nullptr));
  EXPECT_TRUE(lzssCompress(nullptr, 0, LzssMode::fast, &block));
  EXPECT_EQ(block.size, 0u);

  const Bytes input = scriptText(50000);
  for (LzssMode mode : {LzssMode::optimal, LzssMode::fast}) {
    for (int64_t fail = 0;; ++fail) {
      allocation_faults::reset();
      allocation_faults::failAt(fail);
      LzssBlock out;
      const bool done = lzssCompress(input.data(), static_cast<uint32_t>(input.size()), mode, &out);
      const bool failed = allocation_faults::failures() != 0;
      allocation_faults::reset();
      if (!failed) {
        ASSERT_TRUE(done);
        break;
      }
      // Trimming the finished block may fail harmlessly; anything else fails
      // the compression with nothing handed out.
      if (done) {
        expectDecodesTo(Bytes(out.bytes.get(), out.bytes.get() + out.size), input, "trim failed");
      } else {
        EXPECT_EQ(out.bytes, nullptr);
      }
    }
  }
}

}  // namespace
}  // namespace miroha
