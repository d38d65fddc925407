/*
 * Checks how BMP data is recognised, measured, decoded, converted and written, with small bitmaps
 * whose expected bytes can be worked out by hand. A BitmapShape goes through buildBitmap to become
 * file bytes; infoOf and bitsOf then find the header and pixels for the functions that take
 * pointers, while a FakeStream carries the same bytes for those that read or write streams.
 * Converted blocks come back through blockBytes and topDownPixels as a list of pixels in reading
 * order. Stream faults must be arranged before the call under test, and their index counts calls
 * of one kind from 0. The allocation fault counter is shared by the tests that use it, so it has
 * to be reset around each use.
 */
#include "formats/bmp/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "support/bmp_builder.h"
#include "support/fake_streams.h"

namespace miroha {
namespace {

using testing::BitmapShape;
using testing::buildBitmap;
using testing::Bytes;
using testing::FakeStream;
using testing::getS32;
using testing::getU16;
using testing::getU32;
using testing::putU32;
using testing::StreamCall;
using testing::strideOf;
namespace bmp = testing::bmp;

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, fourth byte

// The result points into the bytes of `file`, so it holds only while that object lives and is not
// reassigned. Tests that rebuild `file` call this again instead of keeping the pointer.
const uint8_t* infoOf(const Bytes& file) { return file.data() + kBitmapFileHeaderSize; }
// The pixel position comes from bitmapHeaderSize, which counts the info header, the masks and the
// colour table, and not from bfOffBits. A refused header has size 0, which makes this the same
// pointer as infoOf.
const uint8_t* bitsOf(const Bytes& file) { return infoOf(file) + bitmapHeaderSize(infoOf(file)); }

// Copies the block, so the result can be compared by value and stays valid after the BitmapBlock
// has released its memory.
Bytes blockBytes(const BitmapBlock& block) {
  return Bytes(block.block.get(), block.block.get() + block.size);
}

// The pixels of a converted (bottom-up 32-bit) bitmap, top row first.
std::vector<Pixel> topDownPixels(const Bytes& converted) {
  // The bmp:: offsets count from the start of the file, so the whole file has to be passed, not
  // the info header alone. Height is read as unsigned: this works only for bottom-up output, since
  // a negative height would turn into a huge row count.
  const uint32_t width = getU32(converted, bmp::biWidth);
  const uint32_t height = getU32(converted, bmp::biHeight);
  std::vector<Pixel> pixels;
  // Testing before the decrement lets an unsigned counter run down to 0 without wrapping. A height
  // of 2 visits rows 1 and 0, and a height of 0 visits none.
  for (uint32_t row = height; row-- > 0;) {
    for (uint32_t x = 0; x < width; ++x) {
      // 54 is the 14-byte file header plus the 40-byte info header; converted bitmaps carry no
      // table. Rows of 4-byte pixels need no padding, so row * width + x is the pixel index: at
      // width 3, row 1, x 2 it is 5, which is byte 54 + 20 = 74.
      const uint8_t* p = converted.data() + 54 + (uint64_t{row} * width + x) * 4;
      pixels.push_back({p[0], p[1], p[2], p[3]});
    }
  }
  return pixels;
}

// Runs the conversion and lists its pixels in reading order, so that a test can compare a whole
// picture with one expression.
std::vector<Pixel> convertedPixels(const Bytes& file) {
  BitmapBlock converted;
  EXPECT_TRUE(convertTo32Bit(infoOf(file), bitsOf(file), &converted));
  // EXPECT_TRUE does not stop the function, so a failed conversion gets this far without a block.
  // Returning no pixels makes the caller's comparison fail as well, where reading the missing
  // block would crash the test run.
  if (!converted.block) return {};
  return topDownPixels(blockBytes(converted));
}

// A 24-bit bitmap of `width` x `height` pixels whose colours tell their place.
BitmapShape patterned24(int32_t width, int32_t height) {
  // The bit count is left alone because a default shape is a 24-bit one, as tinyBitmap relies on
  // too. A caller that wants another depth has to change both bitCount and the pixels.
  BitmapShape shape;
  shape.width = width;
  shape.height = height;
  const uint32_t stride = strideOf(width, 24);
  // The zero fill also sets the padding at the end of each row. Tests that compare complete rows
  // with the writer's output depend on it, since the writer pads with 0.
  shape.pixels.assign(static_cast<size_t>(stride) * testing::rowsOf(height), 0);
  for (int32_t row = 0; row < static_cast<int32_t>(testing::rowsOf(height)); ++row) {
    for (int32_t x = 0; x < width; ++x) {
      // Here `row` counts in memory order, so with a positive height row 0 is the bottom line of
      // the picture.
      uint8_t* p = shape.pixels.data() + row * stride + 3 * x;
      // Blue gives the column and green the row, so a misplaced pixel shows where it came from.
      // Pixel x 2 of row 0 is 21, 2, 5, and x 0 of row 1 is 1, 22, 4. Blue stays unique up to
      // column 25 (251); column 26 would wrap round in the byte.
      p[0] = static_cast<uint8_t>(10 * x + 1);
      p[1] = static_cast<uint8_t>(20 * row + 2);
      p[2] = static_cast<uint8_t>(x + row + 3);
    }
  }
  return shape;
}

// ---------------------------------------------------------------------------
// Acceptance of a BITMAPINFOHEADER

struct HeaderCase {
  const char* name;
  uint16_t bitCount;
  uint32_t compression;
  int32_t width;
  int32_t height;
  // Goes into biSizeImage. Uncompressed data may leave it 0, but run-length data needs it, because
  // the length of the code cannot be derived from the dimensions.
  uint32_t sizeImage;
  // Goes into biClrUsed. With 0, depths up to 8 bits get a full table (2, 16 or 256 entries) and
  // deeper ones get none; any other value is taken as the entry count at every depth.
  uint32_t clrUsed;
  uint16_t planes;
  uint32_t biSize;
  uint32_t headerSize;  // expected; 0 = refused
  // What bitmapImageSize should give, 0 when refused. Uncompressed data yields stride x height
  // even if biSizeImage claims more (5000 still gives 2352), while run-length data yields
  // biSizeImage itself.
  uint32_t imageSize;
};

// Each row describes one header, and both size functions must judge it alike: either both give a
// size or both give 0. No pixels are supplied, so the table can describe images close to 4 GiB
// without holding them.
TEST(BitmapHeader, AcceptanceFollowsTheRulesForEveryField) {
  // Rows are padded to 4 bytes: stride = (width * bits + 31) / 32 * 4. At width 37 that gives 8
  // bytes for 1 bit (68 / 32 = 2), 20 for 4 bits, 40 for 8, 76 for 16, 112 for 24 and 148 for 32.
  // Expected header sizes are 40 bytes, plus 12 for the masks of bit fields, plus 4 for each
  // colour: 16-bit bit fields with 3 colours take 40 + 12 + 12 = 64.
  const HeaderCase cases[] = {
      // Each bit count with its allowed and refused compressions (37 x 21 pixels).
      {"1-bit BI_RGB", 1, kBiRgb, 37, 21, 0, 0, 1, 40, 48, 8 * 21},
      {"1-bit BI_RLE8", 1, kBiRle8, 37, 21, 100, 0, 1, 40, 0, 0},
      {"1-bit BI_BITFIELDS", 1, kBiBitfields, 37, 21, 0, 0, 1, 40, 0, 0},
      {"4-bit BI_RGB", 4, kBiRgb, 37, 21, 0, 0, 1, 40, 104, 20 * 21},
      {"4-bit BI_RLE4 bottom-up", 4, kBiRle4, 37, 21, 10, 0, 1, 40, 104, 10},
      {"4-bit BI_RLE4 top-down", 4, kBiRle4, 37, -21, 10, 0, 1, 40, 0, 0},
      {"4-bit BI_RLE8", 4, kBiRle8, 37, 21, 10, 0, 1, 40, 0, 0},
      {"8-bit BI_RGB", 8, kBiRgb, 37, 21, 0, 0, 1, 40, 1064, 40 * 21},
      {"8-bit BI_RGB top-down", 8, kBiRgb, 37, -21, 0, 0, 1, 40, 1064, 40 * 21},
      {"8-bit BI_RLE8 bottom-up", 8, kBiRle8, 37, 21, 100, 0, 1, 40, 1064, 100},
      {"8-bit BI_RLE8 top-down", 8, kBiRle8, 37, -21, 100, 0, 1, 40, 0, 0},
      {"8-bit BI_RLE8 without biSizeImage", 8, kBiRle8, 37, 21, 0, 0, 1, 40, 0, 0},
      {"8-bit BI_RLE4", 8, kBiRle4, 37, 21, 100, 0, 1, 40, 0, 0},
      {"8-bit JPEG compression", 8, 4, 37, 21, 100, 0, 1, 40, 0, 0},
      {"16-bit BI_RGB", 16, kBiRgb, 37, 21, 0, 0, 1, 40, 40, 76 * 21},
      {"16-bit BI_BITFIELDS", 16, kBiBitfields, 37, 21, 0, 0, 1, 40, 52, 76 * 21},
      {"16-bit BI_RLE8", 16, kBiRle8, 37, 21, 100, 0, 1, 40, 0, 0},
      {"24-bit BI_RGB", 24, kBiRgb, 37, 21, 0, 0, 1, 40, 40, 112 * 21},
      {"24-bit top-down", 24, kBiRgb, 37, -21, 0, 0, 1, 40, 40, 112 * 21},
      {"24-bit BI_BITFIELDS", 24, kBiBitfields, 37, 21, 0, 0, 1, 40, 0, 0},
      {"32-bit BI_RGB", 32, kBiRgb, 37, 21, 0, 0, 1, 40, 40, 148 * 21},
      {"32-bit BI_BITFIELDS", 32, kBiBitfields, 37, 21, 0, 0, 1, 40, 52, 148 * 21},
      {"32-bit BI_RLE4", 32, kBiRle4, 37, 21, 100, 0, 1, 40, 0, 0},
      {"0-bit", 0, kBiRgb, 37, 21, 0, 0, 1, 40, 0, 0},
      {"2-bit", 2, kBiRgb, 37, 21, 0, 0, 1, 40, 0, 0},
      {"48-bit", 48, kBiRgb, 37, 21, 0, 0, 1, 40, 0, 0},
      // Header versions and planes.
      {"12-byte core header", 24, kBiRgb, 37, 21, 0, 0, 1, 12, 0, 0},
      {"108-byte header", 24, kBiRgb, 37, 21, 0, 0, 1, 108, 0, 0},
      {"124-byte header", 24, kBiRgb, 37, 21, 0, 0, 1, 124, 0, 0},
      {"biPlanes 0", 24, kBiRgb, 37, 21, 0, 0, 0, 40, 0, 0},
      {"biPlanes 2", 24, kBiRgb, 37, 21, 0, 0, 2, 40, 0, 0},
      // Dimensions.
      {"width 0", 24, kBiRgb, 0, 21, 0, 0, 1, 40, 0, 0},
      {"negative width", 24, kBiRgb, -5, 21, 0, 0, 1, 40, 0, 0},
      {"height 0", 24, kBiRgb, 37, 0, 0, 0, 1, 40, 0, 0},
      {"height -1", 24, kBiRgb, 1, -1, 0, 0, 1, 40, 40, 4},
      {"most negative height", 24, kBiRgb, 1, INT32_MIN, 0, 0, 1, 40, 0, 0},
      // biSizeImage of uncompressed data: 0 or at least stride x height.
      {"biSizeImage 0", 24, kBiRgb, 37, 21, 0, 0, 1, 40, 40, 2352},
      {"biSizeImage one byte short", 24, kBiRgb, 37, 21, 2351, 0, 1, 40, 0, 0},
      {"biSizeImage exact", 24, kBiRgb, 37, 21, 2352, 0, 1, 40, 40, 2352},
      {"biSizeImage larger", 24, kBiRgb, 37, 21, 5000, 0, 1, 40, 40, 2352},
      // biClrUsed sizes the colour table for every depth.
      {"8-bit with 16 colours", 8, kBiRgb, 37, 21, 0, 16, 1, 40, 104, 840},
      {"8-bit with 300 colours", 8, kBiRgb, 37, 21, 0, 300, 1, 40, 1240, 840},
      {"16-bit bit fields with 3 colours", 16, kBiBitfields, 37, 21, 0, 3, 1, 40, 64, 1596},
      {"24-bit with 2 colours", 24, kBiRgb, 37, 21, 0, 2, 1, 40, 48, 2352},
      {"32-bit bit fields with 5 colours", 32, kBiBitfields, 37, 21, 0, 5, 1, 40, 72, 3108},
      // Products and sums at the edge of 32 bits.
      {"biClrUsed x 4 overflows", 24, kBiRgb, 1, 1, 0, 0x40000000, 1, 40, 0, 0},
      {"largest colour table that fits", 24, kBiRgb, 1, 1, 0, 0x3FFFFFF4, 1, 40, 0xFFFFFFF8, 4},
      {"colour table plus image overflows", 24, kBiRgb, 1, 1, 0, 0x3FFFFFF5, 1, 40, 0, 0},
      {"width x bit count overflows", 32, kBiRgb, 0x8000000, 1, 0, 0, 1, 40, 0, 0},
      {"widest 32-bit row", 32, kBiRgb, 0x7FFFFFF, 1, 0, 0, 1, 40, 40, 0x1FFFFFFC},
      {"row bits plus 31 overflows", 24, kBiRgb, 0xAAAAAAA, 1, 0, 0, 1, 40, 0, 0},
      {"largest image that fits", 24, kBiRgb, 1024, 1398101, 0, 0, 1, 40, 40, 4294966272u},
      {"stride x height overflows", 24, kBiRgb, 1024, 1398102, 0, 0, 1, 40, 0, 0},
      {"header plus image just fits", 8, kBiRgb, 4, 1073741557, 0, 0, 1, 40, 1064, 4294966228u},
      {"header plus image overflows", 8, kBiRgb, 4, 1073741558, 0, 0, 1, 40, 0, 0},
      {"largest RLE data that fits", 8, kBiRle8, 4, 1, 4294966231u, 0, 1, 40, 1064, 4294966231u},
      {"header plus RLE data overflows", 8, kBiRle8, 4, 1, 4294966232u, 0, 1, 40, 0, 0},
  };
  // Header plus image must fit in 32 bits, without counting the file header. For 8 bits the header
  // is 1064, so 4294966231 bytes of run-length code reach exactly 4294967295 and pass, while one
  // more is refused. With 0x3FFFFFF4 colours the header is 0xFFFFFFF8 and a 4-byte image still
  // fits; with one more colour it is 0xFFFFFFFC and the sum wraps to 0.
  for (const HeaderCase& c : cases) {
    BitmapShape shape;
    shape.bitCount = c.bitCount;
    shape.compression = c.compression;
    shape.width = c.width;
    shape.height = c.height;
    shape.sizeImage = c.sizeImage;
    shape.clrUsed = c.clrUsed;
    shape.planes = c.planes;
    // The builder writes this value as biSize whatever the real length of the header it lays out,
    // which is how the 12, 108 and 124 byte versions are imitated.
    shape.infoSize = c.biSize;
    const Bytes file = buildBitmap(shape);
    EXPECT_EQ(bitmapHeaderSize(infoOf(file)), c.headerSize) << c.name;
    EXPECT_EQ(bitmapImageSize(infoOf(file)), c.imageSize) << c.name;
  }
  // A missing header is answered like a refused one, so callers have a single value to test for.
  EXPECT_EQ(bitmapHeaderSize(nullptr), 0u);
  EXPECT_EQ(bitmapImageSize(nullptr), 0u);
}

// ---------------------------------------------------------------------------
// Recognition in a window

// A 1 x 1 24-bit bitmap: 54 header bytes and one padded 4-byte row.
Bytes tinyBitmap() {
  BitmapShape shape;
  shape.pixels = {1, 2, 3, 0};
  return buildBitmap(shape);
}

// A window is accepted only if it holds the complete bitmap, down to the last padding byte. Each
// case runs through the stream check and the memory check, which must agree on the answer and on
// the total.
TEST(BitmapRecognition, WindowMustHoldHeadersTableAndPixels) {
  BitmapShape paletted;
  paletted.bitCount = 1;
  paletted.colourTable = testing::rgbQuads({{0, 0, 0}, {255, 255, 255}});
  paletted.pixels = {0x80, 0, 0, 0};
  const Bytes oneBit = buildBitmap(paletted);  // 54 + 8 + 4 = 66 bytes
  const Bytes tiny = tinyBitmap();
  Bytes notBm = tiny;
  notBm[1] = 'A';
  Bytes headerOnly = tinyBitmap();
  // Keeps a valid header and drops the single pixel row, which shows that a good header alone is
  // not enough.
  headerOnly.resize(54);

  struct Case {
    const char* name;
    Bytes bytes;
    // Length of the window as passed to the check, counted from the stream's position; kToEnd
    // takes whatever is left in the stream.
    uint64_t length;
    bool accepted;
    // Expected size of the bitmap from its file header to the end of its pixels, and 0 on refusal.
    uint64_t total;
  };
  // The tiny bitmap is 58 bytes, so 57 is the longest window that must fail. For the 1-bit bitmap,
  // 58 of its 66 bytes end in the middle of the 8-byte colour table.
  const Case cases[] = {
      {"53 bytes", Bytes(tiny.begin(), tiny.begin() + 53), kToEnd, false, 0},
      {"54 bytes of a valid 1x1 header", headerOnly, kToEnd, false, 0},
      {"one pixel byte short", tinyBitmap(), 57, false, 0},
      {"exactly the bitmap", tinyBitmap(), 58, true, 58},
      {"up to the end", tinyBitmap(), kToEnd, true, 58},
      {"length beyond the stream is cut", tinyBitmap(), 1000, true, 58},
      {"not BM", notBm, kToEnd, false, 0},
      {"1-bit without its colour table", Bytes(oneBit.begin(), oneBit.begin() + 58), kToEnd, false,
       0},
      {"1-bit one byte short", oneBit, 65, false, 0},
      {"1-bit whole", oneBit, 66, true, 66},
  };
  for (const Case& c : cases) {
    // The window starts 3 bytes into the stream, after unrelated bytes.
    Bytes streamBytes = {9, 9, 9};
    streamBytes.insert(streamBytes.end(), c.bytes.begin(), c.bytes.end());
    FakeStream stream(streamBytes);
    stream.forcePosition(3);
    // Both outputs start with values that no case expects, so the checks below prove that the
    // function sets them on refusal as well as on success.
    uint64_t total = 77;
    bool error = true;
    EXPECT_EQ(checkBitmapStream(&stream, c.length, &total, &error), c.accepted) << c.name;
    EXPECT_EQ(total, c.total) << c.name;
    // Data that is no bitmap, or is cut short, is an ordinary "no". The error flag is kept for
    // faults of the stream itself.
    EXPECT_FALSE(error) << c.name;
    EXPECT_EQ(stream.position(), 3u) << c.name;

    total = 77;
    // The memory check has no stream end to cut the window at, so the test cuts it here: 1000
    // becomes 58 for the tiny bitmap, and 57 stays 57.
    const uint64_t memoryLength = c.length < c.bytes.size() ? c.length : c.bytes.size();
    EXPECT_EQ(checkBitmapMemory(c.bytes.data(), memoryLength, &total), c.accepted) << c.name;
    EXPECT_EQ(total, c.total) << c.name;
  }
}

TEST(BitmapRecognition, PixelsAreReadRightAfterTheTableWhateverBfOffBitsSays) {
  BitmapShape shape;
  shape.pixels = {1, 2, 3, 0};
  // Neither file header field agrees with the real layout. The total of 58 must come from the info
  // header alone, and the pixel must be found at byte 54 and not at byte 5000.
  shape.offBits = 5000;
  shape.fileSize = 3;
  const Bytes file = buildBitmap(shape);
  uint64_t total = 0;
  EXPECT_TRUE(checkBitmapMemory(file.data(), file.size(), &total));
  EXPECT_EQ(total, 58u);
  BitmapBlock converted;
  ASSERT_TRUE(convertTo32Bit(infoOf(file), bitsOf(file), &converted));
  EXPECT_EQ(topDownPixels(blockBytes(converted)), (std::vector<Pixel>{{1, 2, 3, 0}}));
}

TEST(BitmapRecognition, StreamFaultsRaiseTheErrorFlagAndLeaveThePosition) {
  const Bytes file = tinyBitmap();
  struct Case {
    const char* name;
    // Sets up the fault on a fresh stream before the check runs. The lambdas capture nothing,
    // which is what lets them convert to a plain function pointer.
    void (*arrange)(FakeStream&);
    bool accepted;
    bool error;
    // Counts attempted seeks, a failing one included. It is 0 where the check gives up before
    // reading: there is nothing to undo yet.
    int expectedSeeks;
    bool positionKept;  // false only where the seek back itself fails
  };
  // A failed seek back raises the error flag but keeps the answer true, because the bitmap had
  // already been recognised. A position past the end is no fault either: the window is simply
  // empty, so the answer is false without an error.
  const Case cases[] = {
      {"size query fails", [](FakeStream& s) { s.failCall(StreamCall::size, 0); }, false, true, 0,
       true},
      {"position query fails", [](FakeStream& s) { s.failCall(StreamCall::tell, 0); }, false, true,
       0, true},
      {"short read of the headers", [](FakeStream& s) { s.limitReads(7); }, false, true, 1, true},
      {"second header read fails", [](FakeStream& s) { s.failCall(StreamCall::read, 1); }, false,
       true, 1, true},
      {"seek back fails", [](FakeStream& s) { s.failCall(StreamCall::seek, 0); }, true, true, 1,
       false},
      {"position beyond the end", [](FakeStream& s) { s.forcePosition(s.bytes().size() + 10); },
       false, false, 0, true},
  };
  for (const Case& c : cases) {
    FakeStream stream(file);
    c.arrange(stream);
    // Taken after arrange, since one of the cases moves the position itself.
    const uint64_t before = stream.position();
    bool error = false;
    uint64_t total = 0;
    EXPECT_EQ(checkBitmapStream(&stream, kToEnd, &total, &error), c.accepted) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(stream.calls(StreamCall::seek), uint64_t(c.expectedSeeks)) << c.name;
    if (c.positionKept) {
      EXPECT_EQ(stream.position(), before) << c.name;
    }
  }
  // A missing stream is refused, and both outputs are optional: the call below passes null for
  // them and still succeeds.
  EXPECT_FALSE(checkBitmapStream(nullptr, kToEnd, nullptr, nullptr));
  FakeStream stream(file);
  EXPECT_TRUE(checkBitmapStream(&stream, kToEnd, nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Run-length decoding

struct RleCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  Bytes code;
  // Whether the decoder should accept the code. For false, `rows` stays empty and is not compared.
  bool ok;
  Bytes rows;  // expected destination, rows in memory order
};

// Decodes one case with the 4-bit or the 8-bit decoder into a buffer of exactly stride x height
// bytes, the smallest size they accept.
void checkRle(bool four, const RleCase& c) {
  const uint32_t stride = strideOf(c.width, four ? 4 : 8);
  // The fill value shows whether the decoder clears the buffer itself. Pixels that the code skips,
  // and the row padding, must come out as 0 and not as 0xEE.
  Bytes destination(static_cast<size_t>(stride) * c.height, 0xEE);
  const bool ok = four ? decodeRle4(destination.data(), destination.size(), c.code.data(),
                                    c.code.size(), c.width, c.height)
                       : decodeRle8(destination.data(), destination.size(), c.code.data(),
                                    c.code.size(), c.width, c.height);
  EXPECT_EQ(ok, c.ok) << c.name;
  // After a failure the contents of the destination are left open, so callers must not use a
  // partly decoded picture.
  if (c.ok) {
    EXPECT_EQ(destination, c.rows) << c.name;
  }
}

// Code must end with an end of bitmap, or with an end of line on the last row. Filling the last
// pixel does not count as an end, so {4, 1} fails for a 4 x 1 picture while {4, 1, 0, 1} passes.
TEST(RleDecoding, Rle8FollowsTheCodeRules) {
  // In the delta case, 0 2 2 1 moves 2 right and 1 down, so the run 1 6 lands at index 4 + 2 = 6.
  // A delta may leave the picture as long as no run follows below the last row. An absolute run
  // that is too long loses the pixels past the row end, but all its bytes and its padding byte are
  // still consumed: after 0 5 1 2 3 4 5 0 the decoder must find 0 1, not the leftover 5.
  const RleCase cases[] = {
      {"runs and end of line on the last row",
       4,
       2,
       {2, 7, 2, 8, 0, 0, 4, 9, 0, 0},
       true,
       {7, 7, 8, 8, 9, 9, 9, 9}},
      {"absolute run padded to an even count",
       4,
       1,
       {0, 3, 1, 2, 3, 0xAA, 1, 4, 0, 1},
       true,
       {1, 2, 3, 4}},
      {"end of bitmap leaves the rest 0", 4, 2, {1, 5, 0, 1}, true, {5, 0, 0, 0, 0, 0, 0, 0}},
      {"delta moves right and down",
       4,
       2,
       {0, 2, 2, 1, 1, 6, 0, 1},
       true,
       {0, 0, 0, 0, 0, 0, 6, 0}},
      {"delta past the last row then end of bitmap",
       4,
       2,
       {1, 5, 0, 2, 0, 5, 0, 1},
       true,
       {5, 0, 0, 0, 0, 0, 0, 0}},
      {"delta past the last row then a run", 4, 2, {0, 2, 0, 5, 1, 5, 0, 1}, false, {}},
      // Runs that pass the end of their row are cut at its end, as writers
      // that let the last run cover the row's padding expect.
      {"delta past the row end then a run",
       4,
       2,
       {0, 2, 5, 0, 1, 5, 0, 1},
       true,
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"run past the end of the row", 4, 2, {5, 1, 0, 1}, true, {1, 1, 1, 1, 0, 0, 0, 0}},
      {"runs into the padding of every row",
       3,
       2,
       {4, 1, 0, 0, 4, 2, 0, 0},
       true,
       {1, 1, 1, 0, 2, 2, 2, 0}},
      {"run filling the row exactly", 4, 1, {4, 1, 0, 1}, true, {1, 1, 1, 1}},
      {"absolute run past the end of the row",
       4,
       1,
       {0, 5, 1, 2, 3, 4, 5, 0, 0, 1},
       true,
       {1, 2, 3, 4}},
      {"absolute run missing its bytes", 4, 1, {0, 4, 1, 2, 3}, false, {}},
      {"absolute run missing its padding byte", 4, 1, {0, 3, 1, 2, 3}, false, {}},
      {"delta missing its operands", 4, 1, {0, 2, 1}, false, {}},
      {"code stops after the last pixel", 4, 1, {4, 1}, false, {}},
      {"code stops after a line that is not the last", 4, 2, {4, 1, 0, 0}, false, {}},
      {"odd trailing byte", 4, 1, {4, 1, 0}, false, {}},
      {"empty code", 4, 1, {}, false, {}},
      {"code after the end of the last line is ignored", 4, 1, {0, 0, 1, 1}, true, {0, 0, 0, 0}},
  };
  for (const RleCase& c : cases) checkRle(false, c);
}

TEST(RleDecoding, Rle4PlacesNibblesHighFirst) {
  // A run alternates its nibbles from the high one, whatever column it starts in: after one pixel
  // of 3, the run 3 0x45 gives 4 5 4, so the row reads 0x34 0x54. Absolute runs are padded to an
  // even number of bytes, not of pixels: 5 pixels take 3 bytes and one of padding, while 3 pixels
  // take 2 bytes and none. Cutting a run at an odd width must leave the low nibble 0, as in 0x12
  // 0x30 at width 3.
  const RleCase cases[] = {
      {"run alternates the two nibbles", 5, 1, {5, 0x12, 0, 1}, true, {0x12, 0x12, 0x10, 0}},
      {"run starting at an odd column",
       5,
       1,
       {1, 0x30, 3, 0x45, 0, 1},
       true,
       {0x34, 0x54, 0x00, 0}},
      {"absolute run of 5 takes 3 bytes padded to 4",
       6,
       1,
       {0, 5, 0x12, 0x34, 0x50, 0xFF, 1, 0x60, 0, 1},
       true,
       {0x12, 0x34, 0x56, 0}},
      {"absolute run of 3 takes 2 bytes",
       4,
       1,
       {0, 3, 0xAB, 0xC0, 1, 0xD0, 0, 1},
       true,
       {0xAB, 0xCD, 0, 0}},
      {"run past the end of the row", 5, 1, {6, 0x12, 0, 1}, true, {0x12, 0x12, 0x10, 0}},
      {"absolute run past the end of the row",
       3,
       1,
       {0, 4, 0x12, 0x34, 0, 1},
       true,
       {0x12, 0x30, 0, 0}},
      {"delta then end of line on the last row",
       4,
       2,
       {0, 2, 1, 0, 1, 0xF0, 0, 0, 0, 0},
       true,
       {0x0F, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const RleCase& c : cases) checkRle(true, c);
}

TEST(RleDecoding, RefusesMissingBuffersEmptySizesAndASmallDestination) {
  uint8_t destination[8] = {};
  // Just an end of bitmap, which is valid for every size used here. The refusals therefore come
  // from the arguments and not from the code.
  const uint8_t code[] = {0, 1};
  EXPECT_FALSE(decodeRle8(nullptr, 8, code, 2, 4, 2));
  EXPECT_FALSE(decodeRle8(destination, 8, nullptr, 2, 4, 2));
  EXPECT_FALSE(decodeRle8(destination, 8, code, 2, 0, 2));
  EXPECT_FALSE(decodeRle8(destination, 8, code, 2, 4, 0));
  // A 4 x 2 picture at 8 bits needs 2 rows of 4 bytes, so 7 bytes are one too few.
  EXPECT_FALSE(decodeRle8(destination, 7, code, 2, 4, 2));
  EXPECT_TRUE(decodeRle8(destination, 8, code, 2, 4, 2));
  EXPECT_FALSE(decodeRle4(destination, 7, code, 2, 9, 1));  // 9 nibbles pad to 8 bytes
  EXPECT_TRUE(decodeRle4(destination, 8, code, 2, 9, 1));
}

// ---------------------------------------------------------------------------
// Run-length expansion

BitmapShape rle8Spec(const Bytes& code) {
  // Gives a 3 x 2 bitmap with 8-bit indices into 4 colours, whose pixels are the run-length code
  // passed in. Rows are padded to 4 bytes once expanded.
  BitmapShape shape;
  shape.bitCount = 8;
  shape.compression = kBiRle8;
  shape.width = 3;
  shape.height = 2;
  shape.clrUsed = 4;
  // Deliberately more than the 4 colours of the table; the expansion has to replace it with 0.
  shape.clrImportant = 9;
  shape.colourTable = testing::rgbQuads({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  shape.pixels = code;
  // Must be the length of the code. With 0 here the header would be refused, and the tests would
  // fail before any decoding.
  shape.sizeImage = static_cast<uint32_t>(code.size());
  return shape;
}

TEST(RleExpansion, GivesAPlainBitmapWithTheSameTable) {
  // Bottom row (first in memory) 1 1 2, top row 3 0 0.
  const Bytes file = buildBitmap(rle8Spec({2, 1, 1, 2, 0, 0, 1, 3, 0, 1}));
  BitmapBlock expanded;
  ASSERT_TRUE(expandRleBitmap(infoOf(file), bitsOf(file), &expanded));
  ASSERT_TRUE(expanded.block);
  const Bytes out = blockBytes(expanded);
  // File header, info header, 4 colours of 4 bytes, and 2 rows of 3 pixels padded to 4 bytes.
  ASSERT_EQ(out.size(), 14u + 40 + 16 + 8);
  EXPECT_EQ(expanded.size, out.size());
  // The letters "BM" read as a little-endian number: 'B' is 0x42 and comes first, 'M' is 0x4D.
  EXPECT_EQ(getU16(out, 0), 0x4D42);
  EXPECT_EQ(getU32(out, bmp::bfSize), out.size());
  EXPECT_EQ(getU32(out, bmp::bfOffBits), 14u + 40 + 16);
  EXPECT_EQ(getU32(out, bmp::biCompression), kBiRgb);
  EXPECT_EQ(getU32(out, bmp::biSizeImage), 8u);
  EXPECT_EQ(getS32(out, bmp::biXPelsPerMeter), 0);
  EXPECT_EQ(getS32(out, bmp::biYPelsPerMeter), 0);
  EXPECT_EQ(getU32(out, bmp::biClrImportant), 0u);  // 9 exceeds the 4 colours
  EXPECT_EQ(getU32(out, bmp::biClrUsed), 4u);
  EXPECT_EQ(getS32(out, bmp::biHeight), 2);
  // The table takes bytes 54 to 69 in both files and has to be carried over unchanged, as the
  // expanded pixels still index it.
  EXPECT_TRUE(std::equal(file.begin() + 54, file.begin() + 70, out.begin() + 54));
  // The fourth byte of each row is padding. The top row has code for one pixel only, so its other
  // two come out as index 0.
  EXPECT_EQ(Bytes(out.begin() + 70, out.end()), (Bytes{1, 1, 2, 0, 3, 0, 0, 0}));
}

TEST(RleExpansion, KeepsAnImportantCountWithinTheTable) {
  BitmapShape shape = rle8Spec({0, 1});
  // Equal to the number of colours, the highest count that is kept; the test above shows that a
  // larger one becomes 0.
  shape.clrImportant = 4;
  const Bytes file = buildBitmap(shape);
  BitmapBlock expanded;
  ASSERT_TRUE(expandRleBitmap(infoOf(file), bitsOf(file), &expanded));
  EXPECT_EQ(getU32(blockBytes(expanded), bmp::biClrImportant), 4u);
}

TEST(RleExpansion, PlainBitmapsNeedNoExpansionAndBrokenCodeFails) {
  const Bytes plain = tinyBitmap();
  BitmapBlock expanded;
  EXPECT_TRUE(expandRleBitmap(infoOf(plain), bitsOf(plain), &expanded));
  // Success without a block means that the source pixels can be used as they are. A caller has to
  // look at the block as well as the result before reading from it.
  EXPECT_FALSE(expanded.block);

  // The delta moves 5 rows down in a picture of 2, and the run that follows has no row to go to.
  const Bytes broken = buildBitmap(rle8Spec({0, 2, 0, 5, 1, 1, 0, 1}));  // a run past the last row
  EXPECT_FALSE(expandRleBitmap(infoOf(broken), bitsOf(broken), &expanded));
  EXPECT_FALSE(expanded.block);
  EXPECT_FALSE(expandRleBitmap(nullptr, bitsOf(plain), &expanded));
}

// ---------------------------------------------------------------------------
// Conversion to 32 bits

TEST(Convert32, PalettedDepthsIndexTheirTableAndUnknownIndicesAreWhite) {
  // The triples are given as red, green, blue but stored blue first with a 0 after them, so {10,
  // 20, 30} turns up as the pixel {30, 20, 10, 0}.
  const Bytes table = testing::rgbQuads({{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
  const Pixel c0{30, 20, 10, 0}, c1{60, 50, 40, 0}, c2{90, 80, 70, 0}, white{255, 255, 255, 0};
  struct Case {
    const char* name;
    uint16_t bitCount;
    uint32_t clrUsed;
    int32_t width;
    Bytes row;  // one row, padded
    std::vector<Pixel> expected;
  };
  // In the 4-bit row the bytes 0x01 0x23 0xF0 hold the indices 0, 1, 2, 3 and 15. The table has 3
  // entries, so the last two are outside it and become white instead of reading past its end.
  const Case cases[] = {
      {"1 bit, most significant first",
       1,
       2,
       10,
       {0b10100000, 0b01000000, 0, 0},
       {c1, c0, c1, c0, c0, c0, c0, c0, c0, c1}},
      {"4 bits, high nibble first", 4, 3, 5, {0x01, 0x23, 0xF0, 0}, {c0, c1, c2, white, white}},
      {"8 bits", 8, 3, 5, {2, 1, 0, 3, 255, 0, 0, 0}, {c2, c1, c0, white, white}},
  };
  for (const Case& c : cases) {
    BitmapShape shape;
    shape.bitCount = c.bitCount;
    shape.width = c.width;
    shape.clrUsed = c.clrUsed;
    // The table must hold exactly clrUsed entries, 8 bytes for the 1-bit case. The pixels are
    // looked for straight after that many, so a longer table would be read as pixels.
    shape.colourTable = Bytes(table.begin(), table.begin() + 4 * c.clrUsed);
    shape.pixels = c.row;
    EXPECT_EQ(convertedPixels(buildBitmap(shape)), c.expected) << c.name;
  }
}

TEST(Convert32, RunLengthPixelsAreDecodedFirst) {
  const Bytes file = buildBitmap(rle8Spec({2, 1, 1, 2, 0, 0, 1, 3, 0, 1}));
  const Pixel black{0, 0, 0, 0}, red{0, 0, 255, 0}, green{0, 255, 0, 0}, blue{255, 0, 0, 0};
  // The code stores the bottom row first, as red red green, and the list begins with the top row:
  // index 3 is blue, and the two pixels left out are index 0, black.
  EXPECT_EQ(convertedPixels(file), (std::vector<Pixel>{blue, black, black, red, red, green}));

  // A run followed by half a code pair. The conversion must fail as a whole and not deliver the
  // two pixels it could decode.
  const Bytes broken = buildBitmap(rle8Spec({2, 1, 0}));
  BitmapBlock converted;
  EXPECT_FALSE(convertTo32Bit(infoOf(broken), bitsOf(broken), &converted));
}

// A channel value is scaled by 255 over its largest value and rounded down. For 5 bits, 16 * 255 /
// 31 = 131.6 gives 131; for 6 bits, 32 * 255 / 63 = 129.5 gives 129. Rounding to nearest would
// break these expectations.
TEST(Convert32, SixteenBitChannelsFollowTheMaskRule) {
  // 5-5-5 by default: 31 becomes 255, 16 becomes 131, 1 becomes 8.
  BitmapShape shape;
  shape.bitCount = 16;
  shape.width = 2;
  // Red 31, green 16 and blue 1, from the high bits down. The output order is blue first, hence 8,
  // 131, 255, and the fourth byte is 0.
  const uint16_t a = (31 << 10) | (16 << 5) | 1;
  const uint16_t b = (0 << 10) | (31 << 5) | 16;
  shape.pixels = testing::u16Bytes({a, b});
  EXPECT_EQ(convertedPixels(buildBitmap(shape)),
            (std::vector<Pixel>{{8, 131, 255, 0}, {131, 255, 0, 0}}));

  // 5-6-5 bit fields: a 6-bit 63 becomes 255, 32 becomes 129.
  shape.compression = kBiBitfields;
  // Masks are listed as red, green, blue, and bit fields have them stored between the info header
  // and any colour table.
  shape.masks = {0xF800, 0x07E0, 0x001F};
  const uint16_t c = (31 << 11) | (32 << 5) | 0;
  shape.pixels = testing::u16Bytes({c, 0xFFFF});
  EXPECT_EQ(convertedPixels(buildBitmap(shape)),
            (std::vector<Pixel>{{0, 129, 255, 0}, {255, 255, 255, 0}}));

  // A zero mask gives 0 in its channel.
  shape.masks = {0xF800, 0, 0x001F};
  // Uses the same two pixels as before. Green is lost from both while red and blue keep their
  // values, so an empty mask is accepted and not treated as an error.
  EXPECT_EQ(convertedPixels(buildBitmap(shape)),
            (std::vector<Pixel>{{0, 0, 255, 0}, {255, 0, 255, 0}}));
}

// The set bits of a colour mask must lie side by side; a mask with a gap has no single range of
// values to scale from.
TEST(Convert32, MasksWithTwoRunsAreRefused) {
  BitmapShape shape;
  shape.bitCount = 16;
  shape.compression = kBiBitfields;
  // The green mask has bits 10, 9, 6 and 5, with a gap at 8 and 7. The blue mask 0xF1 further down
  // has its gap between bits 4 and 0.
  shape.masks = {0xF800, 0x0660, 0x001F};
  shape.pixels = {0, 0, 0, 0};
  Bytes file = buildBitmap(shape);
  BitmapBlock converted;
  EXPECT_FALSE(convertTo32Bit(infoOf(file), bitsOf(file), &converted));

  shape.bitCount = 32;
  shape.masks = {0x00FF0000, 0x0000FF00, 0x000000F1};
  file = buildBitmap(shape);
  EXPECT_FALSE(convertTo32Bit(infoOf(file), bitsOf(file), &converted));
}

// With bit fields, the fourth byte is taken from the bits that none of the three colour masks
// covers.
TEST(Convert32, ThirtyTwoBitPixelsKeepOrDeriveTheirFourthByte) {
  struct Case {
    const char* name;
    uint32_t compression;
    std::vector<uint32_t> masks;
    uint32_t pixel;  // little-endian in the file
    Pixel expected;
  };
  // For the 10-10-10 case the masks leave 0xC0000000, and its 2-bit value 3 scales to 255; green
  // 512 gives 512 * 255 / 1023 = 127. Masks 0x00FF0000, 0x0000FF00 and 0x00000FF0 leave
  // 0xFF00000F, which is two runs. Unlike a colour mask with a gap, that is not refused: the
  // fourth byte just becomes 0.
  const Case cases[] = {
      {"BI_RGB copies all four bytes", kBiRgb, {}, 0x80112233, {0x33, 0x22, 0x11, 0x80}},
      {"standard bit fields copy all four bytes",
       kBiBitfields,
       {0x00FF0000, 0x0000FF00, 0x000000FF},
       0x7F112233,
       {0x33, 0x22, 0x11, 0x7F}},
      {"RGBA order takes alpha from the leftover low byte",
       kBiBitfields,
       {0xFF000000, 0x00FF0000, 0x0000FF00},
       0x112233C4,
       {0x33, 0x22, 0x11, 0xC4}},
      {"10-10-10 with a 2-bit leftover",
       kBiBitfields,
       {0x3FF00000, 0x000FFC00, 0x000003FF},
       0xC0000000 | (1023u << 20) | (512u << 10) | 0,
       {0, 127, 255, 255}},
      {"leftover with two runs gives 0",
       kBiBitfields,
       {0x00FF0000, 0x0000FF00, 0x00000FF0},
       0xFFFFFFFF,
       {255, 255, 255, 0}},
      {"no leftover gives 0",
       kBiBitfields,
       {0xFFFF0000, 0x0000FF00, 0x000000FF},
       0xFFFFFFFF,
       {255, 255, 255, 0}},
  };
  for (const Case& c : cases) {
    BitmapShape shape;
    shape.bitCount = 32;
    shape.compression = c.compression;
    shape.masks = c.masks;
    shape.pixels = testing::u32Bytes({c.pixel});
    EXPECT_EQ(convertedPixels(buildBitmap(shape)), std::vector<Pixel>{c.expected}) << c.name;
  }
}

TEST(Convert32, OutputIsBottomUpWithAPlainHeaderForEitherRowOrder) {
  const Bytes bottomUp = buildBitmap(patterned24(3, 2));
  // The same picture with its rows stored in the opposite order, so both conversions have to give
  // identical bytes, headers included.
  const Bytes topDown = testing::flipToTopDown(bottomUp);
  BitmapBlock a, b;
  ASSERT_TRUE(convertTo32Bit(infoOf(bottomUp), bitsOf(bottomUp), &a));
  ASSERT_TRUE(convertTo32Bit(infoOf(topDown), bitsOf(topDown), &b));
  const Bytes out = blockBytes(a);
  EXPECT_EQ(out, blockBytes(b));
  // 3 pixels of 4 bytes in 2 rows. The 24-bit source rows are padded from 9 to 12 bytes, and that
  // padding must not reach the output.
  ASSERT_EQ(out.size(), 54u + 3 * 4 * 2);
  EXPECT_EQ(getU32(out, bmp::bfSize), out.size());
  EXPECT_EQ(getU32(out, bmp::bfOffBits), 54u);
  EXPECT_EQ(getU32(out, bmp::biSize), 40u);
  EXPECT_EQ(getS32(out, bmp::biWidth), 3);
  EXPECT_EQ(getS32(out, bmp::biHeight), 2);
  EXPECT_EQ(getU16(out, bmp::biPlanes), 1);
  EXPECT_EQ(getU16(out, bmp::biBitCount), 32);
  EXPECT_EQ(getU32(out, bmp::biCompression), kBiRgb);
  EXPECT_EQ(getU32(out, bmp::biSizeImage), 24u);
  EXPECT_EQ(getU32(out, bmp::biXPelsPerMeter), 0u);
  EXPECT_EQ(getU32(out, bmp::biClrUsed), 0u);
  // Row 0 in memory of the bottom-up source is the bottom row of the picture.
  const std::vector<Pixel> pixels = topDownPixels(out);
  EXPECT_EQ(pixels[0], (Pixel{1, 22, 4, 0}));  // top-left: source row 1, x 0
  EXPECT_EQ(pixels[5], (Pixel{21, 2, 5, 0}));  // bottom-right: source row 0, x 2
}

TEST(Convert32, TwentyFourBitRowsOfEveryWidthKeepTheirPixels) {
  // Widths 1 to 9 cover whole groups of four pixels and every remainder.
  for (int32_t width = 1; width <= 9; ++width) {
    const BitmapShape shape = patterned24(width, 2);
    // Filled from row 1 down to row 0, because the source is bottom-up and convertedPixels lists
    // the top row first. The fourth byte is 0, as 24-bit pixels have none to copy.
    std::vector<Pixel> expected;
    for (int32_t row = 1; row >= 0; --row) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = shape.pixels.data() + row * strideOf(width, 24) + 3 * x;
        expected.push_back({p[0], p[1], p[2], 0});
      }
    }
    EXPECT_EQ(convertedPixels(buildBitmap(shape)), expected) << width;
  }
}

// ---------------------------------------------------------------------------
// Alpha

TEST(BitmapAlpha, OnlyVaryingFourthBytesOfThirtyTwoBitPixelsCount) {
  // Fourth bytes that are all 0 or all 255 count as no alpha, and anything else as alpha. They
  // need not differ from each other: 128 in every pixel is alpha too.
  struct Case {
    const char* name;
    uint16_t bitCount;
    std::vector<uint8_t> fourthBytes;
    bool alpha;
  };
  const Case cases[] = {
      {"all 0", 32, {0, 0, 0, 0, 0, 0}, false},
      {"all 255", 32, {255, 255, 255, 255, 255, 255}, false},
      {"all 128", 32, {128, 128, 128, 128, 128, 128}, true},
      {"one 254 among 255", 32, {255, 255, 255, 255, 254, 255}, true},
      {"last pixel differs", 32, {0, 0, 0, 0, 0, 1}, true},
      {"0 and 255 mixed", 32, {0, 255, 0, 255, 0, 255}, true},
      {"24-bit never has alpha", 24, {}, false},
  };
  for (const Case& c : cases) {
    BitmapShape shape;
    shape.bitCount = c.bitCount;
    shape.width = 3;
    shape.height = 2;
    // Fills the colour bytes with a value that is neither 0 nor 255, so a scan that looked at the
    // wrong bytes would report alpha in the "all 0" and "all 255" cases.
    shape.pixels.assign(static_cast<size_t>(strideOf(3, c.bitCount)) * 2, 0x40);
    for (size_t i = 0; i < c.fourthBytes.size(); ++i) shape.pixels[4 * i + 3] = c.fourthBytes[i];
    const Bytes file = buildBitmap(shape);
    EXPECT_EQ(bitmapHasAlpha(infoOf(file), bitsOf(file)), c.alpha) << c.name;
    // The pointer, memory and stream variants must agree. The last one also has to clear the error
    // flag and return the stream to where it was.
    EXPECT_EQ(memoryBitmapHasAlpha(file.data(), file.size()), c.alpha) << c.name;
    FakeStream stream(file);
    bool error = true;
    EXPECT_EQ(streamBitmapHasAlpha(&stream, kToEnd, &error), c.alpha) << c.name;
    EXPECT_FALSE(error) << c.name;
    EXPECT_EQ(stream.position(), 0u) << c.name;
  }
}

TEST(BitmapAlpha, ASingleDifferingPixelIsFoundWhereverItLies) {
  // 5 x 4 pixels, all 255 but one; the scan reads several pixels a step.
  for (uint32_t odd = 1; odd < 20; ++odd) {
    BitmapShape shape;
    shape.bitCount = 32;
    shape.width = 5;
    shape.height = 4;
    shape.pixels.assign(80, 255);
    // The one byte that is not 255. For pixel 19 it is byte 79, the last of the 80, so a scan in
    // steps of several pixels must also cover a remainder.
    shape.pixels[4 * odd + 3] = 7;
    const Bytes file = buildBitmap(shape);
    EXPECT_TRUE(bitmapHasAlpha(infoOf(file), bitsOf(file))) << odd;
  }
}

TEST(BitmapAlpha, BlockThatIsNoBitmapHasNoAlpha) {
  BitmapShape shape;
  shape.bitCount = 32;
  shape.pixels = {1, 2, 3, 128};
  const Bytes file = buildBitmap(shape);
  EXPECT_TRUE(memoryBitmapHasAlpha(file.data(), file.size()));
  // One byte short is no bitmap, so the answer is false although the fourth byte 128 would count
  // as alpha in the whole block.
  EXPECT_FALSE(memoryBitmapHasAlpha(file.data(), file.size() - 1));
  EXPECT_FALSE(memoryBitmapHasAlpha(nullptr, 100));
  EXPECT_FALSE(bitmapHasAlpha(nullptr, file.data()));
}

// ---------------------------------------------------------------------------
// Writing BMP files

Bytes writtenBmp(const Bytes& file) {
  // Writes the bitmap and returns what reached the stream. A failed write is reported here but the
  // bytes are returned all the same, so callers check the size before they index into the result.
  FakeStream out;
  EXPECT_TRUE(writeBmpFromMemory(&out, file.data(), file.size()));
  return out.bytes();
}

TEST(WriteBmp, ThirtyTwoBitWithoutAlphaBecomesTwentyFourBit) {
  BitmapShape shape;
  shape.bitCount = 32;
  shape.width = 3;
  shape.height = 2;
  shape.compression = kBiBitfields;
  shape.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  // There is no colour table at all, so the writer has to replace this count with 0.
  shape.clrImportant = 7;
  for (uint8_t i = 0; i < 6; ++i) {
    // The fourth byte is 255 in every pixel, which counts as no alpha; that is what makes the
    // writer drop it and use 24 bits.
    shape.pixels.insert(shape.pixels.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(10 + i),
                                             static_cast<uint8_t>(20 + i), 255});
  }
  const Bytes out = writtenBmp(buildBitmap(shape));
  ASSERT_EQ(out.size(), 54u + 12 * 2);
  EXPECT_EQ(getU16(out, 0), 0x4D42);
  EXPECT_EQ(getU32(out, bmp::bfSize), out.size());
  EXPECT_EQ(getU32(out, bmp::bfOffBits), 54u);
  EXPECT_EQ(getU16(out, bmp::biBitCount), 24);
  EXPECT_EQ(getU32(out, bmp::biCompression), kBiRgb);
  EXPECT_EQ(getU32(out, bmp::biSizeImage), 24u);
  EXPECT_EQ(getU32(out, bmp::biClrImportant), 0u);
  EXPECT_EQ(Bytes(out.begin() + 54, out.end()),
            (Bytes{0, 10, 20, 1, 11, 21, 2, 12, 22, 0, 0, 0,  // row 0 and its padding
                   3, 13, 23, 4, 14, 24, 5, 15, 25, 0, 0, 0}));
}

TEST(WriteBmp, OpaqueThirtyTwoBitRowsOfEveryWidthNarrowToTheSameRows) {
  for (int32_t width = 1; width <= 9; ++width) {
    BitmapShape shape = patterned24(width, 3);
    // The 24-bit original is the expected result: the test widens its pixels to 32 bits with an
    // opaque fourth byte, and the writer must narrow them back to the same rows.
    const Bytes expected = buildBitmap(shape);
    BitmapShape wide = shape;
    wide.bitCount = 32;
    wide.pixels.clear();
    for (int32_t row = 0; row < 3; ++row) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = shape.pixels.data() + row * strideOf(width, 24) + 3 * x;
        wide.pixels.insert(wide.pixels.end(), {p[0], p[1], p[2], 255});
      }
    }
    const Bytes out = writtenBmp(buildBitmap(wide));
    ASSERT_EQ(out.size(), expected.size()) << width;
    // Only the bytes from 54 on are compared, because the writer sets some header fields, such as
    // the resolution, in its own way.
    EXPECT_TRUE(std::equal(out.begin() + 54, out.end(), expected.begin() + 54)) << width;
  }
}

TEST(WriteBmp, ThirtyTwoBitWithAlphaIsWrittenAsIt) {
  BitmapShape shape;
  shape.bitCount = 32;
  shape.width = 2;
  // Fourth bytes of 0 and 200 count as alpha, so narrowing to 24 bits would lose information and
  // the depth must stay 32.
  shape.pixels = {1, 2, 3, 0, 4, 5, 6, 200};
  const Bytes out = writtenBmp(buildBitmap(shape));
  ASSERT_EQ(out.size(), 54u + 8);
  EXPECT_EQ(getU16(out, bmp::biBitCount), 32);
  EXPECT_EQ(getS32(out, bmp::biXPelsPerMeter), 0);
  EXPECT_EQ(Bytes(out.begin() + 54, out.end()), shape.pixels);
}

TEST(WriteBmp, TopDownComesOutBottomUpWithTheSamePicture) {
  const Bytes bottomUp = buildBitmap(patterned24(3, 4));
  const Bytes fromTopDown = writtenBmp(testing::flipToTopDown(bottomUp));
  EXPECT_EQ(getS32(fromTopDown, bmp::biHeight), 4);
  // The same picture, with the pixels-per-metre fields cleared.
  Bytes expected = bottomUp;
  putU32(expected, bmp::biXPelsPerMeter, 0);
  putU32(expected, bmp::biYPelsPerMeter, 0);
  // The writer fills in the real image size: 9 bytes of pixels padded to 12, in 4 rows.
  putU32(expected, bmp::biSizeImage, 12 * 4);
  EXPECT_EQ(fromTopDown, expected);
}

TEST(WriteBmp, PalettedAndSixteenBitKeepDepthTableAndMasks) {
  BitmapShape shape;
  shape.bitCount = 4;
  shape.width = 3;
  // Stored top-down, so the first 4 bytes of the pixels are the top row. The output is bottom-up
  // with a height of 2 and must have the two rows exchanged.
  shape.height = -2;
  shape.clrUsed = 3;
  shape.clrImportant = 16;
  shape.colourTable = testing::rgbQuads({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  shape.pixels = {0x01, 0x20, 0, 0, 0x22, 0x10, 0, 0};
  Bytes out = writtenBmp(buildBitmap(shape));
  ASSERT_EQ(out.size(), 54u + 12 + 8);
  EXPECT_EQ(getU32(out, bmp::bfOffBits), 66u);
  EXPECT_EQ(getU16(out, bmp::biBitCount), 4);
  EXPECT_EQ(getS32(out, bmp::biHeight), 2);
  EXPECT_EQ(getU32(out, bmp::biClrUsed), 3u);
  EXPECT_EQ(getU32(out, bmp::biClrImportant), 0u);  // above the 3 colours
  EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 66), shape.colourTable);
  EXPECT_EQ(Bytes(out.begin() + 66, out.end()), (Bytes{0x22, 0x10, 0, 0, 0x01, 0x20, 0, 0}));

  BitmapShape sixteen;
  sixteen.bitCount = 16;
  sixteen.compression = kBiBitfields;
  sixteen.masks = {0xF800, 0x07E0, 0x001F};
  sixteen.clrUsed = 1;
  sixteen.clrImportant = 1;
  sixteen.colourTable = {9, 9, 9, 0};
  sixteen.pixels = {0x34, 0x12, 0, 0};
  const Bytes source = buildBitmap(sixteen);
  out = writtenBmp(source);
  EXPECT_EQ(getU32(out, bmp::biCompression), kBiBitfields);
  // One important colour in a table of one is within range and is kept.
  EXPECT_EQ(getU32(out, bmp::biClrImportant), 1u);
  // From byte 54 on there are 12 bytes of masks, 4 of table and 4 of pixels, and all of them must
  // pass through unchanged.
  EXPECT_EQ(Bytes(out.begin() + 54, out.end()), Bytes(source.begin() + 54, source.end()));
}

TEST(WriteBmp, RunLengthDataIsExpandedAndBrokenCodeWritesNothing) {
  const Bytes out = writtenBmp(buildBitmap(rle8Spec({2, 1, 1, 2, 0, 0, 1, 3, 0, 1})));
  EXPECT_EQ(getU32(out, bmp::biCompression), kBiRgb);
  EXPECT_EQ(getU32(out, bmp::biSizeImage), 8u);
  EXPECT_EQ(Bytes(out.begin() + 70, out.end()), (Bytes{1, 1, 2, 0, 3, 0, 0, 0}));

  const Bytes broken = buildBitmap(rle8Spec({9, 1}));  // no end of bitmap
  FakeStream stream;
  EXPECT_FALSE(writeBmpFromMemory(&stream, broken.data(), broken.size()));
  // The code is decoded before the first write, so a broken source leaves no half-written file
  // behind.
  EXPECT_EQ(stream.calls(StreamCall::write), 0u);
}

TEST(WriteBmp, StopsAtTheFirstShortWrite) {
  const Bytes file = buildBitmap(patterned24(3, 4));
  // File header, info header, pixels in one write; a top-down source writes
  // row by row, from the last row in memory.
  struct Case {
    const char* name;
    bool topDown;
    // Index of the write that fails, counted from 0. The writes before it succeed, and none may
    // follow it.
    int64_t failingWrite;
    size_t written;
  };
  // A top-down source needs one write per row: writes 0 and 1 are the headers, 2 and 3 the first
  // two rows, and write 4 fails with 54 + 2 * 12 = 78 bytes in place.
  const Case cases[] = {
      {"file header", false, 0, 0},
      {"info header", false, 1, 14},
      {"pixels", false, 2, 54},
      {"third of four top-down rows", true, 4, 54 + 2 * 12},
  };
  const Bytes topDown = testing::flipToTopDown(file);
  for (const Case& c : cases) {
    const Bytes& source = c.topDown ? topDown : file;
    FakeStream out;
    out.failCall(StreamCall::write, c.failingWrite);
    EXPECT_FALSE(writeBmp(&out, infoOf(source), bitsOf(source))) << c.name;
    EXPECT_EQ(out.calls(StreamCall::write), uint64_t(c.failingWrite + 1)) << c.name;
    EXPECT_EQ(out.bytes().size(), c.written) << c.name;
  }
  FakeStream out;
  EXPECT_FALSE(writeBmp(nullptr, infoOf(file), bitsOf(file)));
  EXPECT_FALSE(writeBmpFromMemory(&out, file.data(), file.size() - 1));
}

// ---------------------------------------------------------------------------
// Stream operations leave the stream where they found it

struct StreamCase {
  const char* name;
  bool corrupt;  // the window does not start with "BM"
  void (*arrange)(FakeStream&);
  // Serves as the expected answer of both operations, since the bitmap has alpha: on a good stream
  // it is reported as having alpha and is written in full.
  bool fromStart;     // the window's bitmap is valid
  bool error;         // expected error flag of streamBitmapHasAlpha
  bool positionKept;  // false only where the seek back itself fails
};

TEST(BitmapStreams, EveryOperationRestoresThePosition) {
  BitmapShape shape;
  shape.bitCount = 32;
  shape.width = 2;
  shape.pixels = {1, 2, 3, 9, 4, 5, 6, 90};
  // Fields the writer normalises are set as it writes them, so that the
  // written file equals the source.
  shape.sizeImage = 8;
  shape.xPelsPerMeter = shape.yPelsPerMeter = 0;
  Bytes file = {7, 7, 7, 7, 7};  // the window starts at 5
  const Bytes bitmap = buildBitmap(shape);
  file.insert(file.end(), bitmap.begin(), bitmap.end());

  // Checking takes reads 0 and 1. Loading then reads the headers again as read 2 and the rest as
  // read 3, so these two faults strike after the bitmap was already accepted.
  const StreamCase cases[] = {
      {"success", false, [](FakeStream&) {}, true, false, true},
      {"not a bitmap", true, [](FakeStream&) {}, false, false, true},
      {"pixel read fails", false, [](FakeStream& s) { s.failCall(StreamCall::read, 3); }, false,
       true, true},
      {"headers read short on loading", false,
       [](FakeStream& s) { s.failCall(StreamCall::read, 2); }, false, true, true},
      {"size query fails", false, [](FakeStream& s) { s.failCall(StreamCall::size, 0); }, false,
       true, true},
      {"seek back fails", false, [](FakeStream& s) { s.failCall(StreamCall::seek, 0, true); },
       false, true, false},
  };
  for (const StreamCase& c : cases) {
    Bytes bytes = file;
    // Overwrites the 'B' at the start of the window; the bytes before it do not matter.
    if (c.corrupt) bytes[5] = 'X';
    {
      FakeStream in(bytes);
      in.forcePosition(5);
      c.arrange(in);
      // Starts as the opposite of what is expected, so the check below passes only if the function
      // sets the flag.
      bool error = !c.error;
      const bool alpha = streamBitmapHasAlpha(&in, kToEnd, &error);
      EXPECT_EQ(alpha, c.fromStart) << c.name;
      EXPECT_EQ(error, c.error) << c.name;
      if (c.positionKept) {
        EXPECT_EQ(in.position(), 5u) << c.name;
      }
    }
    {
      // A new stream with the same fault, because the first one has used up its call counts.
      FakeStream in(bytes);
      in.forcePosition(5);
      c.arrange(in);
      FakeStream out;
      const bool written = writeBmpFromStream(&out, &in, kToEnd);
      EXPECT_EQ(written, c.fromStart) << c.name;
      if (c.positionKept) {
        EXPECT_EQ(in.position(), 5u) << c.name;
      }
      if (written) {
        EXPECT_EQ(out.bytes(), bitmap) << c.name;
      }
    }
  }
}

TEST(BitmapStreams, ASeekBackFailingAfterAGoodWriteKeepsTheBmpResult) {
  // checkBitmapStream's own seek back succeeds; only the final one fails.
  const Bytes file = tinyBitmap();
  FakeStream in(file);
  // Seek 0 belongs to the check, so seek 1 is the one made after the output has been written. The
  // result speaks for the written BMP, which is complete, and so stays true.
  in.failCall(StreamCall::seek, 1);
  FakeStream out;
  EXPECT_TRUE(writeBmpFromStream(&out, &in, kToEnd));
  EXPECT_EQ(in.calls(StreamCall::seek), 2u);

  FakeStream alphaIn(file);
  alphaIn.failCall(StreamCall::seek, 1);
  bool error = false;
  // A 24-bit bitmap has no alpha anyway, so the false alone would not reveal the fault. The error
  // flag is what reports it.
  EXPECT_FALSE(streamBitmapHasAlpha(&alphaIn, kToEnd, &error));
  EXPECT_TRUE(error);
}

TEST(BitmapStreams, LoadingReadsTheWholeWindowBitmap) {
  Bytes file = {0, 0};
  const Bytes bitmap = tinyBitmap();
  file.insert(file.end(), bitmap.begin(), bitmap.end());
  file.insert(file.end(), {1, 2, 3});  // bytes after the bitmap are not part of it
  FakeStream in(file);
  in.forcePosition(2);
  LoadedBitmap loaded;
  bool error = true;
  ASSERT_TRUE(loadBitmap(&in, kToEnd, &loaded, &error));
  EXPECT_FALSE(error);
  // The 3 bytes after the bitmap are left out of the total, although the window reaches to the end
  // of the stream.
  EXPECT_EQ(loaded.total, 58u);
  // Where the stream stood before loading, counted from the start of the stream and not of the
  // window.
  EXPECT_EQ(loaded.savedPosition, 2u);
  EXPECT_EQ(Bytes(loaded.block.get(), loaded.block.get() + loaded.total), bitmap);
}

TEST(BitmapStreams, AStreamChangingBetweenCheckAndLoadIsRefused) {
  // A file rewritten while it is read: from the third read on, the headers
  // describe a bigger bitmap than the one that was measured.
  class RewrittenStream final : public Stream {
   public:
    explicit RewrittenStream(Bytes bytes) : bytes_(std::move(bytes)) {}
    bool open(const char*, uint32_t, uint32_t) override { return true; }
    void close() override {}
    uint32_t read(void* destination, uint32_t count) override {
      // Changes the width once, at the third read, which is the first one after the check has
      // finished. The offset fits only because the bitmap starts at byte 0 of this stream.
      if (++reads_ == 3) putU32(bytes_, bmp::biWidth, 1000);
      // The inner min keeps the unsigned subtraction from wrapping if the position is past the
      // end. At position 50 of 58 bytes, a request for 14 moves 8.
      const uint32_t moved = static_cast<uint32_t>(
          std::min<uint64_t>(count, bytes_.size() - std::min<uint64_t>(position_, bytes_.size())));
      std::memcpy(destination, bytes_.data() + position_, moved);
      position_ += moved;
      return moved;
    }
    uint32_t write(const void*, uint32_t) override { return 0; }
    bool tell(uint64_t* position) override { return (*position = position_, true); }
    bool seek(int64_t distance, int32_t origin) override {
      // Takes only absolute targets up to the end of the bytes, so code that sought in some other
      // way would fail the test.
      if (origin != seekBegin || distance < 0 || uint64_t(distance) > bytes_.size()) return false;
      position_ = static_cast<uint64_t>(distance);
      return true;
    }
    bool size(uint64_t* size) override { return (*size = bytes_.size(), true); }
    bool flush() override { return true; }
    const char* path() const override { return nullptr; }
    uint64_t position() const { return position_; }

   private:
    Bytes bytes_;
    uint64_t position_ = 0;
    int reads_ = 0;
  };
  RewrittenStream in(tinyBitmap());
  LoadedBitmap loaded;
  bool error = false;
  // The new header asks for a row of 3000 bytes where 58 were measured for the whole bitmap.
  // Loading must compare the two, report an error and put the stream back at 0, not read on with
  // the larger size.
  EXPECT_FALSE(loadBitmap(&in, kToEnd, &loaded, &error));
  EXPECT_TRUE(error);
  EXPECT_EQ(in.position(), 0u);
}

TEST(BitmapStreams, AllocationFailuresFailCleanly) {
  const Bytes file = buildBitmap(patterned24(5, 3));
  // The loaded block.
  {
    FakeStream in(file);
    // The counter is shared state: resetting it first makes index 0 mean the next allocation
    // counted, and resetting it afterwards stops the fault from reaching later code.
    allocation_faults::reset();
    allocation_faults::failAt(0);
    bool error = false;
    EXPECT_FALSE(streamBitmapHasAlpha(&in, kToEnd, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(in.position(), 0u);
    allocation_faults::reset();
  }
  // Every allocation writeBmp makes for a 32-bit bitmap without alpha: the
  // block its 24-bit rows are gathered in. Nothing is written when it fails.
  BitmapShape shape;
  shape.bitCount = 32;
  shape.width = 2;
  shape.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  const Bytes opaque = buildBitmap(shape);
  // The bound is the number of allocations the writer makes, which the last check of this test
  // holds at 1. If the writer comes to need another, that check fails and the bound has to grow
  // with it.
  for (int64_t index = 0; index < 1; ++index) {
    FakeStream out;
    allocation_faults::reset();
    allocation_faults::failAt(index);
    EXPECT_FALSE(writeBmpFromMemory(&out, opaque.data(), opaque.size())) << index;
    EXPECT_EQ(out.calls(StreamCall::write), 0u) << index;
  }
  allocation_faults::reset();
  FakeStream out;
  EXPECT_TRUE(writeBmpFromMemory(&out, opaque.data(), opaque.size()));
  EXPECT_EQ(allocation_faults::count(), 1u);
}

// The size a BMP will have is known from its header, for every kind the
// writer takes: run-length data expanded, top-down rows turned, a 32-bit
// bitmap without alpha narrowed to 24 bits, masks and tables kept.
TEST(WriteBmp, ItsSizeIsKnownFromTheHeaderBeforeWriting) {
  struct Case {
    const char* name;
    BitmapShape shape;
  };
  using testing::rowsOf;
  using testing::setColourTable;
  // Builds a shape of any depth with a full colour table where one is needed. 32-bit pixels get
  // the same fourth byte throughout, so with 0 or 255 they count as having no alpha.
  auto shape = [](uint16_t bitCount, int32_t width, int32_t height, uint8_t fourth = 255) {
    BitmapShape s;
    s.bitCount = bitCount;
    s.width = width;
    s.height = height;
    const uint32_t stride = strideOf(static_cast<uint32_t>(width), bitCount);
    s.pixels.assign(stride * rowsOf(height), 0x11);
    // A full table has 2^bitCount entries of 4 bytes, which is 4 << bitCount: 8 bytes for 1 bit
    // and 1024 for 8 bits.
    if (bitCount <= 8) setColourTable(s, Bytes(4u << bitCount, 0x40));
    if (bitCount == 32) {
      for (size_t i = 3; i < s.pixels.size(); i += 4) s.pixels[i] = fourth;
    }
    return s;
  };
  std::vector<Case> cases = {
      {"1-bit", shape(1, 13, 3)},
      {"4-bit", shape(4, 5, 2)},
      {"8-bit", shape(8, 7, 3)},
      {"24-bit top-down", shape(24, 5, -4)},
      {"32-bit opaque", shape(32, 3, 2)},
      {"32-bit all zero fourth bytes", shape(32, 3, 2, 0)},
  };
  Case alpha{"32-bit with alpha", shape(32, 3, 2)};
  // Changes one fourth byte from 255 to 7, which is enough for the bitmap to count as having
  // alpha.
  alpha.shape.pixels[3] = 7;
  cases.push_back(alpha);
  Case masked{"16-bit bit fields", shape(16, 3, 3)};
  masked.shape.compression = kBiBitfields;
  masked.shape.masks = {0xF800, 0x07E0, 0x001F};
  cases.push_back(masked);
  Case swapped{"32-bit bit fields of another order", shape(32, 2, 2)};
  swapped.shape.compression = kBiBitfields;
  swapped.shape.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  cases.push_back(swapped);
  Case rle{"RLE8", shape(8, 4, 2)};
  rle.shape.compression = kBiRle8;
  // 8 bytes of code for a 4 x 2 picture. The file is sized for the expanded pixels, 14 + 40 + 1024
  // + 8 = 1086 bytes.
  rle.shape.pixels = {4, 1, 0, 0, 4, 2, 0, 1};
  rle.shape.sizeImage = static_cast<uint32_t>(rle.shape.pixels.size());
  cases.push_back(rle);
  for (const Case& c : cases) {
    const Bytes file = buildBitmap(c.shape);
    const uint8_t* info = infoOf(file);
    // Whether there is alpha cannot be told from the header, so it is passed in; it decides
    // between 24 and 32 bits for a 32-bit source. The size must follow the same rules as writeBmp,
    // so a change to one needs the same change in the other.
    const uint64_t predicted = bmpFileSize(info, bitmapHasAlpha(info, bitsOf(file)));
    EXPECT_EQ(predicted, writtenBmp(file).size()) << c.name;
  }
  EXPECT_EQ(bmpFileSize(nullptr, false), 0u);
}

}  // namespace
}  // namespace miroha
