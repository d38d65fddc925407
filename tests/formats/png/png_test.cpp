/*
 * Turns small hand-built bitmaps into PNG files through the encoder and checks the result by
 * decoding it or splitting it into chunks. A BitmapShape becomes file bytes in buildBitmap, passes
 * through writePngFromMemory into a FakeStream and comes back as a PngImage to compare with values
 * worked out by hand or from the shape. Some tests compare whole files byte for byte, which needs
 * a fixed clock because the time of writing is stored in the file. The failure tests make a chosen
 * stream call or allocation fail, then look at what reached the stream. Clock and allocation
 * faults outlive a single test, so the tests that set them put them back.
 */
#include "formats/png/png_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/memory.h"
#include "formats/bmp/bitmap.h"
#include "support/png_inspect.h"
#include "platform/clock.h"
#include "support/bmp_builder.h"
#include "support/fake_streams.h"

namespace miroha {
namespace {

using testing::BitmapShape;
using testing::buildBitmap;
using testing::Bytes;
using testing::FakeStream;
using testing::PngChunk;
using testing::PngImage;
using testing::StreamCall;
using testing::strideOf;

// Day, hour, minute and second all have one digit, which shows the padding of the text chunk: the
// day stays "7" while the time becomes "09:05:03".
constexpr time_t k7Mar2006At090503 = 1141722303;

// Fixes the clock for one test, so that files written twice are identical.
class FixedClock {
 public:
  explicit FixedClock(time_t at = k7Mar2006At090503) { platform::setFixedCalendarTime(at); }
  // Runs also when an ASSERT leaves the test early, so the time set by one test does not carry
  // over to the next.
  ~FixedClock() { platform::setFixedCalendarTime(-1); }
};

// A failed write is recorded but does not stop the caller, which then gets whatever bytes reached
// the stream. Two results can be compared only under one FixedClock.
Bytes pngOf(const Bytes& bitmap, int32_t level = 6) {
  FakeStream out;
  EXPECT_TRUE(writePngFromMemory(&out, bitmap.data(), bitmap.size(), level));
  return out.bytes();
}

// A decoding error is recorded without ending the test, so the image may come back incomplete.
// Callers that index into its rows or palette check the size with ASSERT first.
PngImage decoded(const Bytes& png) {
  PngImage image;
  std::string error;
  EXPECT_TRUE(testing::decodePng(png, &image, &error)) << error;
  return image;
}

std::vector<std::string> chunkTypes(const Bytes& png) {
  std::vector<std::string> types;
  for (const PngChunk& chunk : testing::pngChunks(png)) {
    // Neighbouring chunks of one type count once, so the list does not depend on how many IDAT
    // chunks the data fills. A type that returns after another one is listed again and breaks the
    // expected order.
    if (types.empty() || types.back() != chunk.type) types.push_back(chunk.type);
  }
  return types;
}

// Top-down rows of a bitmap's pixel data, cut to `rowBytes` each.
std::vector<Bytes> topDownRows(const BitmapShape& shape, size_t rowBytes) {
  const uint32_t rows = testing::rowsOf(shape.height);
  const uint32_t stride = strideOf(shape.width, shape.bitCount);
  std::vector<Bytes> out;
  for (uint32_t k = 0; k < rows; ++k) {
    // A positive height means that the bottom row is stored first: with height 5, k = 0 takes
    // memory row 4. With height -5 it takes memory row 0.
    const uint32_t memoryRow = shape.height > 0 ? rows - 1 - k : k;
    const auto start = shape.pixels.begin() + static_cast<ptrdiff_t>(memoryRow) * stride;
    // Cutting at rowBytes drops the bytes that pad a row to its stride, which a PNG row does not
    // have. The caller must keep rowBytes within the stride.
    out.emplace_back(start, start + static_cast<ptrdiff_t>(rowBytes));
  }
  return out;
}

// Builds a bitmap with a colour table and patterned indices. As in the bitmap header, a clrUsed of
// 0 stands for the full table of the depth; a larger count than the depth can index is built as
// asked, for the tests of the palette's limit.
BitmapShape palettedSpec(uint16_t bitCount, int32_t width, int32_t height, uint32_t clrUsed) {
  BitmapShape shape;
  shape.bitCount = bitCount;
  shape.width = width;
  shape.height = height;
  shape.clrUsed = clrUsed;
  const uint32_t entries = clrUsed != 0 ? clrUsed : (1u << bitCount);
  // The factors 1, 3 and 7 give blue, green and red different values, so swapped channels show up:
  // entry 1 is 1, 3, 7. Values past 255 wrap, as in entry 100, whose green is 300 - 256 = 44.
  for (uint32_t i = 0; i < entries; ++i) {
    shape.colourTable.insert(
        shape.colourTable.end(),
        {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 7), 0});
  }
  const uint32_t stride = strideOf(width, bitCount);
  const uint32_t rows = testing::rowsOf(height);
  // The pattern runs 11, 48, 85 and so on through the row padding too, so padding copied by
  // mistake would show. As 37 is odd, 256 bytes in a row are all different. Indices may lie beyond
  // a short table.
  for (uint32_t i = 0; i < stride * rows; ++i) {
    shape.pixels.push_back(static_cast<uint8_t>((i * 37 + 11) % 256));
  }
  return shape;
}

// A bitmap without colour table whose pixel bytes follow a pattern.
BitmapShape patternedSpec(uint16_t bitCount, int32_t width, int32_t height) {
  // Borrows the size fields from a 1-bit shape. Its table and pixels must then go, since the pixel
  // data has to be laid out again with the stride of the real depth.
  BitmapShape shape = palettedSpec(1, width, height, 0);
  shape.bitCount = bitCount;
  shape.colourTable.clear();
  shape.pixels.clear();
  const uint32_t size = strideOf(width, bitCount) * testing::rowsOf(height);
  for (uint32_t i = 0; i < size; ++i)
    shape.pixels.push_back(static_cast<uint8_t>((i * 37 + 11) % 256));
  return shape;
}

// ---------------------------------------------------------------------------
// Layouts

TEST(PngLayout, PalettedBitmapsKeepTheirDepthAndPackedRows) {
  FixedClock clock;
  for (uint16_t bitCount : {1, 4, 8}) {
    // The 1- and 4-bit cases state their full count (2 and 16) and the 8-bit case leaves it at 0,
    // so both ways of asking for a full table are used.
    const uint32_t clrUsed = bitCount == 8 ? 0 : (1u << bitCount);
    for (int32_t height : {5, -5}) {
      const BitmapShape shape = palettedSpec(bitCount, 13, height, clrUsed);
      const PngImage image = decoded(pngOf(buildBitmap(shape)));
      const std::string name = std::to_string(bitCount) + " bits, height " + std::to_string(height);
      EXPECT_EQ(image.colourType, 3) << name;
      EXPECT_EQ(image.bitDepth, bitCount) << name;
      EXPECT_EQ(image.width, 13u) << name;
      EXPECT_EQ(image.height, 5u) << name;
      // Rounds the bits up to whole bytes: 13 pixels take 2 bytes at 1 bit, 7 at 4 bits and 13 at
      // 8 bits, while the strides are 4, 8 and 16.
      const size_t rowBytes = (13 * bitCount + 7) / 8;
      // Packed rows are handed over as stored, padding bits of the last byte included.
      EXPECT_EQ(image.rows, topDownRows(shape, rowBytes)) << name;
    }
  }
}

// Bitmap pixels are blue, green, red and the expected rows red, green, blue. The fourth bytes
// become alpha (colour type 6) when they vary; when they are all 0 or all 255 they are dropped and
// the picture is plain RGB (type 2).
TEST(PngLayout, TrueColourBitmapsBecomeRgbOrRgba) {
  FixedClock clock;
  struct Case {
    const char* name;
    uint16_t bitCount;
    std::vector<uint8_t> pixels;  // two pixels, one row
    int colourType;
    Bytes row;
  };
  // Red sits in the top five bits and blue in the lowest. Scaling truncates: 16 * 255 / 31 = 131.6
  // gives 131, 30 gives 246 and 1 gives 8, the values in the expected row.
  const uint16_t p555a = (31 << 10) | (16 << 5) | 1, p555b = (1 << 10) | (30 << 5) | 31;
  const Case cases[] = {
      {"24-bit", 24, {1, 2, 3, 4, 5, 6, 0, 0}, 2, {3, 2, 1, 6, 5, 4}},
      {"32-bit, fourth bytes all 0", 32, {1, 2, 3, 0, 4, 5, 6, 0}, 2, {3, 2, 1, 6, 5, 4}},
      {"32-bit, fourth bytes all 255", 32, {1, 2, 3, 255, 4, 5, 6, 255}, 2, {3, 2, 1, 6, 5, 4}},
      {"32-bit, varying fourth bytes",
       32,
       {1, 2, 3, 0, 4, 5, 6, 200},
       6,
       {3, 2, 1, 0, 6, 5, 4, 200}},
      {"16-bit 5-5-5 scaled by 255 / 31",
       16,
       testing::u16Bytes({p555a, p555b}),
       2,
       {255, 131, 8, 8, 246, 255}},
  };
  for (const Case& c : cases) {
    // The height keeps the shape's default of one row, so the pixel bytes of a case are one padded
    // row: six colour bytes and two of padding at 24 bits.
    BitmapShape shape;
    shape.bitCount = c.bitCount;
    shape.width = 2;
    shape.pixels = c.pixels;
    const PngImage image = decoded(pngOf(buildBitmap(shape)));
    EXPECT_EQ(image.colourType, c.colourType) << c.name;
    EXPECT_EQ(image.bitDepth, 8) << c.name;
    EXPECT_EQ(image.interlace, 0) << c.name;
    ASSERT_EQ(image.rows.size(), 1u) << c.name;
    EXPECT_EQ(image.rows[0], c.row) << c.name;
  }
}

TEST(PngLayout, BottomUpAndTopDownGiveTheSameFile) {
  FixedClock clock;
  // The three depths reach the three colour types: indexed, RGB and, because the pattern varies
  // the fourth bytes, RGBA.
  for (uint16_t bitCount : {8, 24, 32}) {
    const BitmapShape shape =
        bitCount == 8 ? palettedSpec(8, 7, 6, 0) : patternedSpec(bitCount, 7, 6);
    const Bytes bottomUp = buildBitmap(shape);
    EXPECT_EQ(pngOf(bottomUp), pngOf(testing::flipToTopDown(bottomUp))) << bitCount;
  }
}

// The palette has clrUsed entries, or the full table for 0, but no more than the depth can index:
// 300 at 8 bits is cut to 256 and 5 at 1 bit to 2, while 3 at 4 bits stays 3.
TEST(PngLayout, PaletteHoldsTheUsedColoursUpToTheDepth) {
  FixedClock clock;
  struct Case {
    uint16_t bitCount;
    uint32_t clrUsed;
    size_t entries;
  };
  for (const Case& c : {Case{8, 0, 256}, Case{8, 16, 16}, Case{8, 300, 256}, Case{4, 0, 16},
                        Case{4, 3, 3}, Case{1, 0, 2}, Case{1, 5, 2}}) {
    const BitmapShape shape = palettedSpec(c.bitCount, 4, 2, c.clrUsed);
    const PngImage image = decoded(pngOf(buildBitmap(shape)));
    // ASSERT, because the loop below reads three bytes for each expected entry and would run past
    // a shorter palette.
    ASSERT_EQ(image.palette.size(), 3 * c.entries) << c.bitCount << "/" << c.clrUsed;
    for (size_t i = 0; i < c.entries; ++i) {
      // RGBQUAD is blue, green, red; PLTE is red, green, blue.
      EXPECT_EQ(image.palette[3 * i], shape.colourTable[4 * i + 2]);
      EXPECT_EQ(image.palette[3 * i + 1], shape.colourTable[4 * i + 1]);
      EXPECT_EQ(image.palette[3 * i + 2], shape.colourTable[4 * i]);
    }
  }
}

TEST(PngLayout, IndicesBeyondThePaletteAreWrittenAsTheyAre) {
  FixedClock clock;
  // Two colours only, so the indices 5 and 255 have no palette entry. Four 8-bit pixels fill the
  // stride exactly and need no padding.
  BitmapShape shape = palettedSpec(8, 4, 1, 2);
  shape.pixels = {0, 1, 5, 255};
  const PngImage image = decoded(pngOf(buildBitmap(shape)));
  EXPECT_EQ(image.palette.size(), 6u);
  EXPECT_EQ(image.rows, (std::vector<Bytes>{{0, 1, 5, 255}}));
}

TEST(PngLayout, RunLengthBitmapsGiveTheFileOfTheirExpandedForm) {
  FixedClock clock;
  BitmapShape rle = palettedSpec(8, 5, 3, 4);
  rle.compression = kBiRle8;
  // Five 1s; end of line; 2 3 1 as an absolute run and two 2s; end of line;
  // one 3 and end of bitmap.
  rle.pixels = {5, 1, 0, 0, 0, 3, 2, 3, 1, 0, 2, 2, 0, 0, 1, 3, 0, 1};
  // The length of run-length code does not follow from width and height, so the header must give
  // it. The uncompressed copy below may leave it at 0.
  rle.sizeImage = static_cast<uint32_t>(rle.pixels.size());
  const Bytes rleFile = buildBitmap(rle);

  BitmapShape plain = rle;
  plain.compression = kBiRgb;
  plain.sizeImage = 0;
  // The bottom row comes first, with three padding bytes after its five indices to reach a stride
  // of 8. The four pixels after the single 3, which the code skips, become 0.
  plain.pixels = {1, 1, 1, 1, 1, 0, 0, 0, 2, 3, 1, 2, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  const Bytes fromRle = pngOf(rleFile);
  EXPECT_EQ(fromRle, pngOf(buildBitmap(plain)));
  EXPECT_EQ(decoded(fromRle).rows,
            (std::vector<Bytes>{{3, 0, 0, 0, 0}, {2, 3, 1, 2, 2}, {1, 1, 1, 1, 1}}));

  BitmapShape rle4 = palettedSpec(4, 5, 1, 4);
  rle4.compression = kBiRle4;
  // A run of five that alternates between the two halves of 0x12 gives 1 2 1 2 1. Packed two to a
  // byte that is 0x12, 0x12, 0x10, the last low half being unused.
  rle4.pixels = {5, 0x12, 0, 1};
  rle4.sizeImage = 4;
  EXPECT_EQ(decoded(pngOf(buildBitmap(rle4))).rows, (std::vector<Bytes>{{0x12, 0x12, 0x10}}));

  BitmapShape broken = rle;
  broken.pixels = {6, 1};  // a run, then the code ends without an end of bitmap
  broken.sizeImage = 2;
  const Bytes brokenFile = buildBitmap(broken);
  FakeStream out;
  EXPECT_FALSE(writePngFromMemory(&out, brokenFile.data(), brokenFile.size(), 6));
  // Broken code has to be found while the bitmap is expanded, before the first byte of the PNG
  // goes out.
  EXPECT_EQ(out.calls(StreamCall::write), 0u);
}

// ---------------------------------------------------------------------------
// Chunks, time stamps and levels

TEST(PngChunks, ComeInTheFixedOrder) {
  FixedClock clock;
  EXPECT_EQ(chunkTypes(pngOf(buildBitmap(palettedSpec(8, 4, 2, 0)))),
            (std::vector<std::string>{"IHDR", "PLTE", "tIME", "tEXt", "IDAT", "IEND"}));
  // The defaults are one 24-bit pixel, so four bytes make up its padded row. Without a colour
  // table the PLTE chunk is missing and the other chunks keep their order.
  BitmapShape truecolour;
  truecolour.pixels = {1, 2, 3, 0};
  EXPECT_EQ(chunkTypes(pngOf(buildBitmap(truecolour))),
            (std::vector<std::string>{"IHDR", "tIME", "tEXt", "IDAT", "IEND"}));
}

TEST(PngChunks, CarryTheTimeOfWritingInTimeAndText) {
  struct Case {
    time_t at;
    const char* text;
    Bytes time;  // year (big-endian), month, day, hour, minute, second
  };
  const Case cases[] = {
      {k7Mar2006At090503, "7 Mar 2006 09:05:03 +0000", {0x07, 0xD6, 3, 7, 9, 5, 3}},
      {946684799, "31 Dec 1999 23:59:59 +0000", {0x07, 0xCF, 12, 31, 23, 59, 59}},
  };
  BitmapShape shape;
  shape.pixels = {1, 2, 3, 0};
  const Bytes bitmap = buildBitmap(shape);
  for (const Case& c : cases) {
    // Made anew in each round, so the file is written at the time of this case: 2006 is 0x07D6 and
    // 1999 is 0x07CF in the tIME bytes.
    FixedClock clock(c.at);
    // Counted because the comparison sits inside a condition: with no tEXt chunk at all it would
    // never run and nothing would fail.
    int texts = 0;
    for (const PngChunk& chunk : testing::pngChunks(pngOf(bitmap))) {
      if (chunk.type == "tIME") {
        EXPECT_EQ(chunk.data, c.time) << c.text;
      }
      if (chunk.type == "tEXt") {
        ++texts;
        // The keyword and its text are parted by a zero byte. It is added as a char, since a
        // string literal with the zero inside would end there.
        const std::string expected = std::string("Created Time") + '\0' + c.text;
        EXPECT_EQ(std::string(chunk.data.begin(), chunk.data.end()), expected);
      }
    }
    EXPECT_EQ(texts, 1);
  }
}

// The zlib header keeps only a class of levels: 0 and 1 give class 0, 5 gives 1, 6 gives 2 and 9
// gives 3. Whether the first block is stored tells level 0 from level 1.
TEST(PngChunks, LevelsZeroToNineReachZlibAndOthersMeanItsDefault) {
  FixedClock clock;
  const Bytes bitmap = buildBitmap(patternedSpec(24, 64, 16));
  struct Case {
    int32_t level;
    int levelClass;  // FLEVEL of the zlib header
    bool stored;
  };
  for (const Case& c : {Case{0, 0, true}, Case{1, 0, false}, Case{5, 1, false}, Case{6, 2, false},
                        Case{9, 3, false}}) {
    const PngImage image = decoded(pngOf(bitmap, c.level));
    EXPECT_EQ(testing::zlibLevelClass(image.zlibStream), c.levelClass) << c.level;
    EXPECT_EQ(testing::firstBlockStored(image.zlibStream), c.stored) << c.level;
  }
  // zlib's default is level 6: the same file.
  const Bytes level6 = pngOf(bitmap, 6);
  // Level 10 belongs here because pngOf does not pass the last argument of writePngFromMemory,
  // which asks for the slower levels.
  for (int32_t level : {10, 100, -1, INT_MIN, INT_MAX}) EXPECT_EQ(pngOf(bitmap, level), level6);
}

// ---------------------------------------------------------------------------
// Failures

TEST(PngFailures, FailingWritesGiveFailureThoughLibpngFinishes) {
  FixedClock clock;
  const Bytes bitmap = buildBitmap(palettedSpec(8, 16, 16, 0));
  FakeStream good;
  ASSERT_TRUE(writePngFromMemory(&good, bitmap.data(), bitmap.size(), 6));
  const Bytes& whole = good.bytes();
  // A run without faults gives the number of writes, from which the middle and last indices are
  // taken. The count stays right if the chunks change.
  const uint64_t writes = good.calls(StreamCall::write);
  struct Case {
    const char* name;
    // Counted from 0, so the last write has the index writes - 1.
    int64_t failingWrite;
    bool andLater;
  };
  const Case cases[] = {
      {"every write", 0, true},
      {"from the first chunk on", 1, true},
      {"one write in the middle", static_cast<int64_t>(writes / 2), false},
      {"the last write", static_cast<int64_t>(writes - 1), false},
  };
  for (const Case& c : cases) {
    FakeStream out;
    out.failCall(StreamCall::write, c.failingWrite, c.andLater);
    EXPECT_FALSE(writePngFromMemory(&out, bitmap.data(), bitmap.size(), 6)) << c.name;
    // libpng went on to the end: the stream saw every write of a whole file.
    EXPECT_EQ(out.calls(StreamCall::write), writes) << c.name;
    EXPECT_LT(out.bytes().size(), whole.size()) << c.name;
    // When the later writes fail too, what was kept is the beginning of the good file. A single
    // failure can leave a gap with later bytes behind it, so only the smaller size is checked
    // there.
    if (c.andLater) {
      EXPECT_TRUE(std::equal(out.bytes().begin(), out.bytes().end(), whole.begin())) << c.name;
    }
  }
}

TEST(PngFailures, LibpngErrorsEndInFailure) {
  // Large enough for the widest row that is accepted below: two 8-bit indices.
  uint8_t row[8] = {};
  uint8_t* rows[1] = {row};
  const uint8_t table[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  FakeStream out;
  // libpng refuses an image width of 0 with an error.
  EXPECT_FALSE(writePngTrueColour(&out, rows, 0, 1, false, 6));
  EXPECT_FALSE(writePngIndexed(&out, rows, 0, 1, 8, table, 2, 6));
  // Rows that libpng would not reach are never given to it.
  EXPECT_FALSE(writePngTrueColour(&out, rows, -1, 1, false, 6));
  EXPECT_FALSE(writePngTrueColour(&out, rows, 1, -1, false, 6));
  EXPECT_FALSE(writePngTrueColour(&out, nullptr, 1, 1, false, 6));
  EXPECT_FALSE(writePngTrueColour(nullptr, rows, 1, 1, false, 6));
  EXPECT_FALSE(writePngIndexed(&out, rows, 1, 1, 8, nullptr, 2, 6));
  EXPECT_FALSE(writePngIndexed(&out, rows, 1, 1, 8, table, 0, 6));
  // A depth of 2 is valid in PNG but is refused here; the bitmaps have 1, 4 or 8 bits.
  EXPECT_FALSE(writePngIndexed(&out, rows, 1, 1, 2, table, 2, 6));
  EXPECT_FALSE(encodePng(&out, nullptr, row, 6));
  // Must come before the successful call below. It covers all the refusals above, the width of 0
  // that libpng itself rejects included.
  EXPECT_EQ(out.calls(StreamCall::write), 0u);
  // The same rows and table with good arguments are accepted, so the refusals above come from the
  // argument changed in each call.
  EXPECT_TRUE(writePngIndexed(&out, rows, 2, 1, 8, table, 2, 6));
}

// Fails the allocations of each picture one after the other and expects no write, so the memory
// has to be in hand before the file is begun.
TEST(PngFailures, FailedAllocationsWriteNothing) {
  FixedClock clock;
  struct Case {
    const char* name;
    Bytes bitmap;
    int allocations;  // row table, then a temporary bitmap or the palette
  };
  BitmapShape truecolour;
  truecolour.width = 2;
  truecolour.pixels = {1, 2, 3, 4, 5, 6, 0, 0};
  BitmapShape rle = palettedSpec(8, 5, 1, 2);
  rle.compression = kBiRle8;
  rle.pixels = {5, 1, 0, 1};
  rle.sizeImage = 4;
  const Case cases[] = {
      {"24-bit: row table (the pixels go to libpng as they are)", buildBitmap(truecolour), 1},
      {"8-bit: row table, palette", buildBitmap(palettedSpec(8, 3, 2, 0)), 2},
      {"RLE8: row table, expanded bitmap, palette", buildBitmap(rle), 3},
  };
  for (const Case& c : cases) {
    for (int index = 0; index < c.allocations; ++index) {
      FakeStream out;
      // Clears the count before the fault is set, so that index 0 means the first allocation of
      // this call.
      allocation_faults::reset();
      allocation_faults::failAt(index);
      EXPECT_FALSE(writePngFromMemory(&out, c.bitmap.data(), c.bitmap.size(), 6))
          << c.name << " " << index;
      EXPECT_EQ(out.calls(StreamCall::write), 0u) << c.name << " " << index;
    }
    allocation_faults::reset();
    FakeStream out;
    EXPECT_TRUE(writePngFromMemory(&out, c.bitmap.data(), c.bitmap.size(), 6)) << c.name;
    // The run without faults must allocate exactly as often as the case says. This proves that the
    // loop above reached each allocation, and an added one fails here until the table is updated.
    EXPECT_EQ(allocation_faults::count(), static_cast<uint64_t>(c.allocations)) << c.name;
  }
  allocation_faults::reset();
}

// ---------------------------------------------------------------------------
// From a stream

TEST(PngFromStream, LeavesTheInputWhereItWasAndFailsWhenItCannot) {
  FixedClock clock;
  const Bytes bitmap = buildBitmap(palettedSpec(8, 3, 2, 0));
  // Three bytes in front make the bitmap start at position 3, so going back to the start of the
  // stream would not pass for going back to where it was.
  Bytes file = {1, 2, 3};
  file.insert(file.end(), bitmap.begin(), bitmap.end());
  const Bytes expected = pngOf(bitmap);

  struct Case {
    const char* name;
    bool corrupt;  // the window does not start with "BM"
    StreamCall failing;
    int64_t index;  // of the failing call; -1: none
    bool written;
  };
  const Case cases[] = {
      {"success", false, StreamCall::read, -1, true},
      {"not a bitmap", true, StreamCall::read, -1, false},
      {"pixel read fails", false, StreamCall::read, 3, false},
      {"size query fails", false, StreamCall::size, 0, false},
  };
  for (const Case& c : cases) {
    Bytes bytes = file;
    // Position 4 is the "M" of the signature, one past the start of the bitmap at 3.
    if (c.corrupt) bytes[4] = 'X';
    FakeStream in(bytes);
    in.forcePosition(3);
    in.failCall(c.failing, c.index);
    FakeStream out;
    EXPECT_EQ(writePngFromStream(&out, &in, kToEnd, 6), c.written) << c.name;
    // Checked after failures as well: the input has to be put back on those paths too.
    EXPECT_EQ(in.position(), 3u) << c.name;
    if (c.written) {
      EXPECT_EQ(out.bytes(), expected);
    }
  }

  // Only the final seek back fails: the file is complete, the result is still 0.
  FakeStream in(file);
  in.forcePosition(3);
  // Index 1 is the second seek, the one that puts the stream back; the first has to succeed for
  // the bitmap to be read.
  in.failCall(StreamCall::seek, 1);
  FakeStream out;
  EXPECT_FALSE(writePngFromStream(&out, &in, kToEnd, 6));
  EXPECT_EQ(out.bytes(), expected);
  EXPECT_FALSE(writePngFromStream(&out, nullptr, kToEnd, 6));
}

}  // namespace
}  // namespace miroha
