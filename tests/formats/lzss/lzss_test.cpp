// The LZSS block routines and the index descrambling.
#include "formats/lzss/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "support/lzss_packer.h"

namespace miroha {
namespace {

using Bytes = std::vector<uint8_t>;

// The case that starts with 0xFF writes it as a string literal of its own, because a hex escape
// would otherwise swallow the hex digits "abcdef" that follow.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `outputSize` is the space offered to the decoder, not the length of the result: `expected` is
// shorter when the input runs out first.
struct DecodeCase {
  const char* what;
  Bytes input;
  uint32_t outputSize;
  Bytes expected;
  // Counts the input bytes used. A reference cut by the output limit counts with both bytes, while
  // a lone first byte does not count: {0x01, 0x41, 0xEE} consumes 2.
  uint32_t consumed;
};

// 4096 literals, then a reference to the write position itself: it must read
// the byte written 4096 bytes earlier before that byte is overwritten.
Bytes fullWindowThenReferenceToWritePosition() {
  // The finished block has 4096 literals, 512 flag bytes and 3 closing bytes, 4611 in all.
  Bytes block;
  for (uint32_t i = 0; i < 4096; ++i) {
    // A flag byte covers eight items, and 0xFF makes all of them literals, so one is due before
    // every eighth literal.
    if (i % 8 == 0) block.push_back(0xFF);
    block.push_back(static_cast<uint8_t>(i * 7 + 1));
  }
  // 4096 is a multiple of 8, so the last group is full and this byte is read as a new flag byte.
  // Its lowest bit is 0, which makes the first item a reference.
  block.push_back(0x00);
  block.push_back(0xEE);  // position 4078 = (4078 + 4096) mod 4096, length 3
  // The high four bits go above the previous byte: 0xF and 0xEE give 0xFEE = 4078. The low four
  // bits hold the length less 3, so 0 means 3.
  block.push_back(0xF0);
  return block;
}

Bytes firstBytesThenThree() {
  Bytes expected;
  for (uint32_t i = 0; i < 4096; ++i) expected.push_back(static_cast<uint8_t>(i * 7 + 1));
  // Going 4096 bytes back from output byte 4096 leads to byte 0, so the reference yields 1, 8 and
  // 15.
  for (uint32_t i = 0; i < 3; ++i) expected.push_back(static_cast<uint8_t>(i * 7 + 1));
  return expected;
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<DecodeCase>& decodeCases() {
  // Flag bits are taken from the lowest up, and 1 means a literal. In {0x03, 0x41, 0x42, 0xEE,
  // 0xF2} two literals go to positions 4078 and 4079; the reference then copies 2 + 3 = 5 bytes
  // from 4078 and reads its own output from the third byte on. In {0x01, 0x41, 0xEC, 0xF1} the
  // source starts at 4076: two untouched zeros, the literal 0x41, then the zero the reference has
  // just written.
  static const std::vector<DecodeCase> cases{
      {"a literal, then a reference reading the byte it has just written",
       {0x01, 0x41, 0xEE, 0xF0},
       4,
       {0x41, 0x41, 0x41, 0x41},
       4},
      {"the same block with room to spare stops when the input runs out",
       {0x01, 0x41, 0xEE, 0xF0},
       100,
       {0x41, 0x41, 0x41, 0x41},
       4},
      {"a reference into the untouched window gives zeros, then a reference with no bytes stops",
       {0x00, 0x00, 0x00},
       10,
       {0x00, 0x00, 0x00},
       3},
      {"a full output leaves the rest of the input unread",
       bytesOf("\xFF"
               "abcdefgh"
               "X"),
       8, bytesOf("abcdefgh"), 9},
      {"a reference overlapping its own output repeats it",
       {0x03, 0x41, 0x42, 0xEE, 0xF2},
       20,
       {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41},
       5},
      {"a reference longer than the output space is cut, both of its bytes used",
       {0x01, 0x41, 0xEE, 0xF0},
       2,
       {0x41, 0x41},
       4},
      {"an output size of 0 reads nothing", {0x01, 0x41, 0xEE, 0xF0}, 0, {}, 0},
      {"a flag byte announcing more items than the input holds",
       {0xFF, 0x41, 0x42},
       10,
       {0x41, 0x42},
       3},
      {"a reference with only one of its bytes present", {0x01, 0x41, 0xEE}, 10, {0x41}, 2},
      {"an empty block", {}, 10, {}, 0},
      {"a reference starting in untouched zeros and running into written bytes",
       {0x01, 0x41, 0xEC, 0xF1},
       10,
       {0x41, 0x00, 0x00, 0x41, 0x00},
       4},
      {"a reference to the write position after a full window",
       fullWindowThenReferenceToWritePosition(), 5000, firstBytesThenThree(),
       static_cast<uint32_t>(fullWindowThenReferenceToWritePosition().size())},
  };
  return cases;
}

TEST(Lzss, ByteExamplesDecodeAndMeasureAlike) {
  for (const DecodeCase& c : decodeCases()) {
    SCOPED_TRACE(c.what);
    Bytes output(c.outputSize + 8, 0xCC);
    // 99 and `true` are wrong for every case, so a result that the decoder fails to set is
    // noticed.
    uint32_t consumed = 99;
    bool allocFailed = true;
    const uint32_t produced =
        lzssDecode(output.data(), c.outputSize, c.input.data(),
                   static_cast<uint32_t>(c.input.size()), &consumed, &allocFailed);
    EXPECT_FALSE(allocFailed);
    EXPECT_EQ(produced, c.expected.size());
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + produced), c.expected);
    // Nothing is written past what was produced.
    EXPECT_EQ(Bytes(output.begin() + produced, output.end()),
              Bytes(output.size() - produced, 0xCC));

    uint32_t measuredConsumed = 99;
    // The measure gets the same limits but no output buffer, and must stop at the same input byte
    // as the decoder.
    EXPECT_EQ(lzssMeasure(c.outputSize, c.input.data(), static_cast<uint32_t>(c.input.size()),
                          &measuredConsumed),
              produced);
    EXPECT_EQ(measuredConsumed, c.consumed);
  }
}

// Random blocks of three kinds: noise (many references into the untouched
// window), blocks of the compressor (long outputs crossing the window size
// many times) and blocks of the compressor cut short or followed by junk;
// each with output sizes below, at and above what it holds.
TEST(Lzss, DecodeInOneBlockOrInPiecesMatchesTheReferenceLoopAndMeasureOnRandomBlocks) {
  // The fixed seed gives the same blocks in every run, so the round number in a failure message is
  // enough to find the block again.
  std::mt19937 random(20240601);
  auto byte = [&random] { return static_cast<uint8_t>(random() & 0xFF); };
  for (int round = 0; round < 3000; ++round) {
    Bytes block;
    uint32_t natural = 0;
    switch (round % 3) {
      case 0: {
        block.resize(random() % 300);
        for (auto& b : block) b = byte();
        // An upper bound for noise: a reference turns 2 bytes into at most 18, which is 9 for each
        // input byte.
        natural = static_cast<uint32_t>(block.size()) * 9;
        break;
      }
      default: {
        // Text-like data with repeats, so that matches of every length and
        // distance appear.
        Bytes data(random() % 9000);
        for (size_t i = 0; i < data.size(); ++i) {
          const uint32_t choice = random() % 8;
          // A choice of 0 to 2 repeats a byte from 1 to 64 places back, 3 and 4 give a letter from
          // a to d, and 5 to 7 give any byte. The test for 64 keeps the index from going below 0;
          // before that point, 0 to 2 also give a letter.
          data[i] = choice < 3 && i >= 64 ? data[i - 1 - random() % 64]
                    : choice < 5          ? static_cast<uint8_t>('a' + random() % 4)
                                          : byte();
        }
        block = testing::lzssCompress(data);
        natural = static_cast<uint32_t>(data.size());
        // An empty block is left alone, since the remainder by its size would divide by zero.
        // `natural` keeps the size of the whole data, also when the block is cut.
        if (round % 3 == 2 && !block.empty()) {
          if (random() % 2 == 0) {
            // The new size is below the old one, so at least one byte is lost, and the cut can
            // fall between the two bytes of a reference.
            block.resize(random() % block.size());
          } else {
            for (int i = 0; i < 20; ++i) block.push_back(byte());
          }
        }
        break;
      }
    }
    // With `natural` at 1000 the sizes are 0, 1, 500, 1000, 1001 and a random one below 1050.
    // Adding 50 also keeps the divisor above 0 when `natural` is 0.
    const uint32_t sizes[] = {
        0, 1, natural / 2, natural, natural + 1, static_cast<uint32_t>(random() % (natural + 50))};
    for (const uint32_t outputSize : sizes) {
      SCOPED_TRACE("round " + std::to_string(round) + ", output size " +
                   std::to_string(outputSize));
      const uint32_t inputSize = static_cast<uint32_t>(block.size());
      Bytes expected(outputSize);
      uint32_t expectedConsumed = 0;
      const uint32_t expectedProduced = testing::lzssReferenceDecode(
          expected.data(), outputSize, block.data(), inputSize, &expectedConsumed);
      expected.resize(expectedProduced);

      // The extra byte is a guard behind the output space, and it keeps the buffer from being
      // empty when the output size is 0.
      Bytes output(outputSize + 1, 0xCC);
      uint32_t consumed = 0;
      const uint32_t produced =
          lzssDecode(output.data(), outputSize, block.data(), inputSize, &consumed, nullptr);
      // The bytes after the result are as they were, also when the decoding
      // stopped short of the output size.
      ASSERT_EQ(Bytes(output.begin() + produced, output.end()),
                Bytes(output.size() - produced, 0xCC));
      output.resize(produced);
      uint32_t measuredConsumed = 0;
      const uint32_t measured = lzssMeasure(outputSize, block.data(), inputSize, &measuredConsumed);

      ASSERT_EQ(produced, expectedProduced);
      ASSERT_EQ(consumed, expectedConsumed);
      ASSERT_EQ(output, expected);
      ASSERT_EQ(measured, produced);
      ASSERT_EQ(measuredConsumed, consumed);

      // Piece by piece, in small and large pieces: the same bytes from the
      // same input, references cut between pieces included.
      const uint32_t capacity = 1 + random() % (round % 2 == 0 ? 40 : 5000);
      // The decoder works in the caller's buffer, which must hold the window and one full piece.
      Bytes buffer(kLzssWindowSize + capacity, 0xCC);
      LzssPieceDecoder pieces(block.data(), inputSize, buffer.data(), capacity);
      Bytes joined;
      while (joined.size() < outputSize) {
        const uint32_t left = outputSize - static_cast<uint32_t>(joined.size());
        const uint32_t want = std::min<uint32_t>(left, 1 + random() % capacity);
        uint32_t got = 0;
        const uint8_t* piece = pieces.next(want, &got);
        ASSERT_LE(got, want);
        // The piece is copied at once: long outputs do not fit into the buffer, so later calls
        // have to overwrite it.
        joined.insert(joined.end(), piece, piece + got);
        // A short piece means that the block has ended. Without this exit the loop would not
        // finish when the block holds less than `outputSize`.
        if (got < want) break;
      }
      ASSERT_EQ(joined, expected);
      ASSERT_EQ(pieces.consumed(), expectedConsumed);
    }
  }
}

TEST(Lzss, BothPackersExpandToExactlyTheirInput) {
  Bytes picture;
  // Runs of 37 equal bytes with the values 0, 40, 80, 120 and 160. The pattern repeats every 185
  // bytes, well inside the window.
  for (int i = 0; i < 20000; ++i) picture.push_back(static_cast<uint8_t>((i / 37) % 5 * 40));
  // Lengths 7, 8 and 9 lie around the eight items of a flag byte, and 5000 zeros are more than the
  // window holds.
  const std::vector<Bytes> inputs{
      {},     {7}, bytesOf("abcdefg"), bytesOf("abcdefgh"), bytesOf("abcdefghi"), Bytes(5000, 0),
      picture};
  for (const Bytes& data : inputs) {
    SCOPED_TRACE(data.size());
    for (const Bytes& block : {testing::lzssPackLiterals(data), testing::lzssCompress(data)}) {
      // One byte of spare room, so the end of the block and not a full output must stop the
      // decoder.
      Bytes output(data.size() + 1);
      uint32_t consumed = 0;
      const uint32_t produced =
          lzssDecode(output.data(), static_cast<uint32_t>(output.size()), block.data(),
                     static_cast<uint32_t>(block.size()), &consumed, nullptr);
      output.resize(produced);
      EXPECT_EQ(output, data);
      EXPECT_EQ(consumed, block.size());
    }
  }
  // The compressor finds matches: repetitive data shrinks well below its literal form.
  EXPECT_LT(testing::lzssCompress(picture).size(), picture.size() / 4);
}

TEST(Lzss, FailedWindowAllocationIsTheOnlyFailure) {
  const Bytes block{0x01, 0x41, 0xEE, 0xF0};
  Bytes output(4, 0xCC);
  uint32_t consumed = 99;
  bool allocFailed = false;
  allocation_faults::reset();
  // The vectors exist before the fault is armed, and it is reset before the checks, so only
  // `lzssDecode` runs under it.
  allocation_faults::failAt(0);
  const uint32_t produced = lzssDecode(output.data(), 4, block.data(), 4, &consumed, &allocFailed);
  allocation_faults::reset();
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(consumed, 0u);
  EXPECT_TRUE(allocFailed);
  EXPECT_EQ(output, Bytes(4, 0xCC));
  // The measure needs no window.
  allocation_faults::failFrom(0);
  EXPECT_EQ(lzssMeasure(4, block.data(), 4, &consumed), 4u);
  allocation_faults::reset();
}

TEST(Lzss, MissingBuffersGiveNothing) {
  const Bytes block{0x01, 0x41, 0xEE, 0xF0};
  Bytes output(4);
  uint32_t consumed = 99;
  bool allocFailed = true;
  EXPECT_EQ(lzssDecode(nullptr, 4, block.data(), 4, &consumed, &allocFailed), 0u);
  EXPECT_EQ(consumed, 0u);
  // A missing buffer is not reported as a failed allocation: the flag is set to `false`.
  EXPECT_FALSE(allocFailed);
  // Set again before each call, so that a 0 left by the previous call cannot pass for a new
  // result.
  consumed = 99;
  EXPECT_EQ(lzssDecode(output.data(), 4, nullptr, 4, &consumed, nullptr), 0u);
  EXPECT_EQ(consumed, 0u);
  consumed = 99;
  EXPECT_EQ(lzssMeasure(4, nullptr, 4, &consumed), 0u);
  EXPECT_EQ(consumed, 0u);
}

TEST(Descramble, UsesOnlyTheLowEightBitsOfTheKey) {
  // 600 bytes are more than two rounds of 256, so the checks cover the index wrapping as well.
  Bytes block(600);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13 + 5);
  auto descrambled = [&block](uint32_t key) {
    Bytes out(block.size());
    EXPECT_EQ(descrambleBlock(out.data(), block.data(), static_cast<uint32_t>(block.size()), key),
              block.size());
    return out;
  };
  EXPECT_EQ(descrambled(0), block);
  EXPECT_EQ(descrambled(0x12345600), block);
  EXPECT_EQ(descrambled(0x5A), descrambled(0xABCD005A));
  Bytes xored = block;
  for (size_t i = 0; i < xored.size(); ++i) xored[i] ^= static_cast<uint8_t>(i % 256);
  EXPECT_EQ(descrambled(0xFF), xored);
  Bytes masked = block;
  // Byte i is XORed with the key's low byte ANDed with the low byte of i. With key 0x5A and i =
  // 0x103 that is 0x5A & 0x03 = 0x02.
  for (size_t i = 0; i < masked.size(); ++i) masked[i] ^= static_cast<uint8_t>(0x5A & (i & 0xFF));
  EXPECT_EQ(descrambled(0x5A), masked);
}

TEST(Descramble, InPlaceTwiceRestoresTheBlock) {
  Bytes block(300);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i ^ 0x3C);
  const Bytes original = block;
  const uint32_t length = static_cast<uint32_t>(block.size());
  EXPECT_EQ(descrambleBlock(block.data(), block.data(), length, 0xC3), length);
  // Without this check, a routine that changed nothing would pass the test too. The mask depends
  // only on the index and the key, so the second pass cancels the first.
  EXPECT_NE(block, original);
  EXPECT_EQ(descrambleBlock(block.data(), block.data(), length, 0xC3), length);
  EXPECT_EQ(block, original);
}

// A length of 0, a missing target and a missing source each return 0, and the last check shows
// that the block was not touched.
TEST(Descramble, EmptyOrMissingBlocks) {
  Bytes block{1, 2, 3};
  EXPECT_EQ(descrambleBlock(block.data(), block.data(), 0, 0xFF), 0u);
  EXPECT_EQ(descrambleBlock(nullptr, block.data(), 3, 0xFF), 0u);
  EXPECT_EQ(descrambleBlock(block.data(), nullptr, 3, 0xFF), 0u);
  EXPECT_EQ(block, (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace miroha
