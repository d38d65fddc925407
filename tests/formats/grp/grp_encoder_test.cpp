// The GRP encoder: pictures encoded from bitmaps decode through the GRP
// decoder to the same bitmap, plain pictures equal the test builder's, the
// depth can be chosen, and what the format cannot hold is refused before
// anything is written.
#include "formats/grp/grp_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/reporting.h"
#include "formats/grp/grp.h"
#include "io/memory_stream.h"
#include "formats/bmp/bitmap.h"
#include "support/bmp_builder.h"
#include "support/fake_streams.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"

namespace miroha {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::FakeStream;
using testing::GrpPicture;
using testing::StreamCall;

// Where the colour table starts in a bitmap with a 14-byte file header and a 40-byte info header.
constexpr size_t kPaletteAt = 54;

// What one encoding left behind, copied out so that it outlives the stream and the status context.
struct Encoded {
  bool ok = false;
  std::string error;
  Bytes bytes;
  uint64_t writes = 0;
};

// Encodes into a stream of its own unless the caller passes one, which a test does to make a write
// fail or to look at the stream later. It also checks on every call that the result and the error
// state agree: success without an error, failure with one.
Encoded encode(const Bytes& bitmap, const GrpEncodeOptions& options, FakeStream* out = nullptr) {
  FakeStream own;
  if (out == nullptr) out = &own;
  StatusContext* status = createStatusContext(0);
  Encoded result;
  result.ok = encodeGrp(out, bitmap.data(), bitmap.size(), options, status);
  // Copied into a string before the context that owns the text is destroyed.
  result.error = errorText(status);
  EXPECT_EQ(result.ok, !hasError(status)) << result.error;
  destroyStatusContext(status);
  result.bytes = out->bytes();
  result.writes = out->calls(StreamCall::write);
  return result;
}

// The bitmap the GRP decoder builds from a picture; empty when it does not
// take the picture.
Bytes decode(Bytes grp) {
  StatusContext* status = createStatusContext(0);
  StreamPtr stream = createMemoryStream(grp.data(), grp.size(), accessRead);
  GrpDecoder* decoder = createGrpDecoder("p.grp", stream.get(), kToEnd, nullptr, status);
  Bytes bitmap;
  EntryData entry;
  // A refused picture gives a null decoder, so it is tested before entry 0 is opened. In both
  // failure cases the bitmap stays empty, and the error check below reports the reason.
  if (decoder != nullptr && decoder->openEntryData(0, &entry, status)) {
    bitmap.assign(entry.buffer.get(), entry.buffer.get() + entry.size);
  }
  EXPECT_FALSE(hasError(status)) << errorText(status);
  // The bytes were copied above, so the entry can be released here, before the decoder that filled
  // it.
  entry.clear();
  destroySource(decoder, status);
  destroyStatusContext(status);
  return bitmap;
}

// A bitmap's pixels as the 32-bit conversion gives them.
Bytes pixels32(const Bytes& bitmap) {
  const uint8_t* info = bitmap.data() + kBitmapFileHeaderSize;
  BitmapBlock converted;
  // The size is tested first, so a bitmap too short for its headers is never read; it gives an
  // empty result like one that cannot be converted.
  if (bitmap.size() < 54 || !convertTo32Bit(info, info + bitmapHeaderSize(info), &converted)) {
    return {};
  }
  // Leaves out the 54 header bytes, so bitmaps of different depths or tables compare equal when
  // their pixels look the same.
  return Bytes(converted.block.get() + 54, converted.block.get() + converted.size);
}

std::string describe(uint32_t bits, bool packed, int32_t width) {
  return std::to_string(bits) + " bits, " + (packed ? "packed" : "plain") + ", width " +
         std::to_string(width);
}

TEST(GrpEncoder, PicturesOfEveryDepthAndOddWidthsDecodeToTheSameBitmap) {
  for (uint32_t bits : {8u, 24u, 32u}) {
    for (bool packed : {false, true}) {
      // Nine widths reach every padding case of the rows: at 24 bits a width of 1 is 3 bytes
      // padded to 4, a width of 4 is 12 bytes with no padding.
      for (int32_t width = 1; width <= 9; ++width) {
        const GrpPicture picture = testing::samplePicture(width, 5, bits, 11 + width);
        const Bytes bitmap = testing::buildBitmap(picture);
        GrpEncodeOptions options;
        options.packed = packed;
        const Encoded encoded = encode(bitmap, options);
        ASSERT_TRUE(encoded.ok) << describe(bits, packed, width) << ": " << encoded.error;

        // The decoder zeroes the palette's fourth bytes of packed pictures.
        Bytes expected = bitmap;
        if (bits == 8 && packed) {
          for (size_t i = 0; i < 256; ++i) expected[kPaletteAt + 4 * i + 3] = 0;
        }
        EXPECT_TRUE(decode(encoded.bytes) == expected) << describe(bits, packed, width);
        // Only plain pictures are compared byte for byte with the builder's. Packed ones are
        // checked by decoding, as different packings can hold the same pixels.
        if (!packed) {
          testing::GrpOptions plain;
          plain.storage = testing::GrpStorage::unpacked;
          EXPECT_TRUE(encoded.bytes == testing::buildGrp(picture, plain))
              << describe(bits, packed, width);
        }
      }
    }
  }
}

TEST(GrpEncoder, FastPackingDecodesToTheSameBitmap) {
  const GrpPicture picture = testing::samplePicture(320, 200, 24, 5);
  const Bytes bitmap = testing::buildBitmap(picture);
  GrpEncodeOptions fast;
  fast.mode = LzssMode::fast;
  const Encoded encoded = encode(bitmap, fast);
  ASSERT_TRUE(encoded.ok) << encoded.error;
  EXPECT_TRUE(decode(encoded.bytes) == bitmap);
  // The faster mode may pack less tightly but must not beat the default mode on the same picture.
  EXPECT_GE(encoded.bytes.size(), encode(bitmap, GrpEncodeOptions{}).bytes.size());
}

TEST(GrpEncoder, AChosenDepthKeepsTheColours) {
  struct Case {
    uint32_t from;
    uint32_t to;
  };
  // Depth 8 appears only as a source, because a picture without a palette cannot be turned into
  // one; the refusal test covers that.
  for (const Case c : {Case{8, 24}, Case{8, 32}, Case{24, 32}, Case{32, 24}}) {
    const std::string what = std::to_string(c.from) + " to " + std::to_string(c.to);
    const Bytes bitmap = testing::buildBitmap(testing::samplePicture(7, 6, c.from, 2));
    GrpEncodeOptions options;
    options.bitsPerPixel = c.to;
    const Encoded encoded = encode(bitmap, options);
    ASSERT_TRUE(encoded.ok) << what << ": " << encoded.error;
    const Bytes decoded = decode(encoded.bytes);
    ASSERT_FALSE(decoded.empty()) << what;
    // The depth is a 16-bit field at offset 28. The mask drops the two bytes after it, which
    // belong to the compression field.
    EXPECT_EQ(testing::getU32(decoded, 28) & 0xFFFF, c.to) << what;
    Bytes expected = pixels32(bitmap);
    // A bitmap without a fourth byte becomes opaque at 32 bits; one going to
    // 24 bits loses it.
    for (size_t i = 3; i < expected.size(); i += 4) {
      if (c.to == 32 && c.from != 32) expected[i] = 0xFF;
      if (c.to == 24) expected[i] = 0;
    }
    EXPECT_TRUE(pixels32(decoded) == expected) << what;
  }
}

TEST(GrpEncoder, TopDownBitmapsGiveTheSamePicture) {
  for (uint32_t bits : {8u, 24u, 32u}) {
    const Bytes bitmap = testing::buildBitmap(testing::samplePicture(6, 4, bits, 3));
    // The same rows in the opposite order, with a negative height.
    Bytes topDown = bitmap;
    // Read from the file header instead of assumed, because the 8-bit bitmap has its colour table
    // before the pixels.
    const uint32_t offBits = testing::getU32(bitmap, 10);
    // The bytes of one of the four rows, padding included: 6 pixels at 24 bits are 18 bytes,
    // stored as 20.
    const size_t stride = (bitmap.size() - offBits) / 4;
    for (size_t row = 0; row < 4; ++row) {
      std::copy_n(bitmap.begin() + offBits + row * stride, stride,
                  topDown.begin() + offBits + (3 - row) * stride);
    }
    // Offset 22 is the height. A negative one marks the rows as top-down, so together with the
    // reversed rows it describes the same picture.
    testing::putU32(topDown, 22, static_cast<uint32_t>(-4));
    EXPECT_TRUE(encode(topDown, GrpEncodeOptions{}).bytes ==
                encode(bitmap, GrpEncodeOptions{}).bytes)
        << bits;
  }
}

// A paletted bitmap of `bitCount` bits a pixel, with `colours` table entries
// (biClrUsed; 0 for the full table) and pixel x of row y (top row first) of
// index (x + 2y) mod 2^bitCount.
Bytes palettedBitmap(uint16_t bitCount, int32_t width, int32_t height, uint32_t colours) {
  const uint32_t entries = colours != 0 ? colours : 1u << bitCount;
  // Rows are rounded up to whole 32-bit words. A width of 9 at 1 bit needs 9 bits and takes 4
  // bytes; at 4 bits it needs 36 bits and takes 8.
  const uint32_t stride = ((width * bitCount + 31) / 32) * 4;
  const uint32_t offBits = 54 + 4 * entries;
  Bytes bmp(offBits + size_t{stride} * height, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  testing::putU32(bmp, 2, static_cast<uint32_t>(bmp.size()));
  testing::putU32(bmp, 10, offBits);
  testing::putU32(bmp, 14, 40);
  testing::putU32(bmp, 18, static_cast<uint32_t>(width));
  testing::putU32(bmp, 22, static_cast<uint32_t>(height));
  testing::putU16(bmp, 26, 1);
  testing::putU16(bmp, 28, bitCount);
  testing::putU32(bmp, 46, colours);
  for (uint32_t i = 0; i < entries; ++i) {
    // Each component has its own offset, so swapped channels or a shifted table would show. The
    // cast wraps for large tables: entry 256 is stored with the same bytes as entry 0.
    bmp[54 + 4 * i] = static_cast<uint8_t>(10 + i);
    bmp[54 + 4 * i + 1] = static_cast<uint8_t>(20 + i);
    bmp[54 + 4 * i + 2] = static_cast<uint8_t>(30 + i);
    bmp[54 + 4 * i + 3] = static_cast<uint8_t>(i);
  }
  for (int32_t y = 0; y < height; ++y) {
    // The file stores the bottom row first, so picture row 0 goes to the last stride.
    uint8_t* row = &bmp[offBits + size_t{stride} * (height - 1 - y)];
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t index = (x + 2 * y) % (1u << bitCount);
      const uint32_t bit = x * bitCount;
      // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 is shifted by 4 into the
      // upper half of the byte and x = 1 by 0 into the lower. Or-ing the values in relies on the
      // pixel bytes starting at zero.
      row[bit / 8] |= static_cast<uint8_t>(index << (8 - bitCount - bit % 8));
    }
  }
  return bmp;
}

TEST(GrpEncoder, OneAndFourBitBitmapsBecomeEightBitPicturesWithAPaddedPalette) {
  for (uint16_t bitCount : {1, 4}) {
    const Bytes bitmap = palettedBitmap(bitCount, 9, 3, 0);
    GrpEncodeOptions plain;
    // Unpacked, so that the palette and the pixels can be read from fixed places in the encoded
    // file.
    plain.packed = false;
    const Encoded encoded = encode(bitmap, plain);
    ASSERT_TRUE(encoded.ok) << bitCount << ": " << encoded.error;
    const Bytes& grp = encoded.bytes;
    // A header of 116 bytes, a full table of 256 four-byte entries, then one byte a pixel. The
    // 9-byte rows have no padding, unlike the bitmap's, which are rounded up to whole words.
    ASSERT_EQ(grp.size(), 116u + 1024u + 9u * 3u) << bitCount;
    EXPECT_EQ(testing::getU32(grp, testing::kGrpBitsPerPixelField), 8u);
    const uint32_t entries = 1u << bitCount;
    for (uint32_t i = 0; i < 256; ++i) {
      const Bytes entry(grp.begin() + 116 + 4 * i, grp.begin() + 120 + 4 * i);
      // Entries within the bitmap's own table keep all four bytes, the fourth included; the rest
      // are filled with white and a fourth byte of 0. At 1 bit the filling starts at entry 2, at 4
      // bits at entry 16.
      const Bytes want = i < entries
                             ? Bytes{static_cast<uint8_t>(10 + i), static_cast<uint8_t>(20 + i),
                                     static_cast<uint8_t>(30 + i), static_cast<uint8_t>(i)}
                             : Bytes{0xFF, 0xFF, 0xFF, 0x00};
      EXPECT_EQ(entry, want) << bitCount << " bits, entry " << i;
    }
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 9; ++x) {
        // Rows run from the top here, so y needs no reversing. At 1 bit, pixel (3, 1) has index 5
        // mod 2 = 1.
        EXPECT_EQ(grp[116 + 1024 + 9 * y + x], (x + 2 * y) % entries) << x << ", " << y;
      }
    }
    // The picture looks the same as the bitmap did.
    EXPECT_TRUE(pixels32(decode(grp)) == pixels32(bitmap)) << bitCount;
  }
}

TEST(GrpEncoder, IndicesBeyondAShortColourTableStayWhite) {
  // Three colours in a 4-bit bitmap: indices 3 and up show white in the
  // bitmap, and the padded palette keeps them white.
  const Bytes bitmap = palettedBitmap(4, 8, 2, 3);
  const Encoded encoded = encode(bitmap, GrpEncodeOptions{});
  ASSERT_TRUE(encoded.ok) << encoded.error;
  EXPECT_TRUE(pixels32(decode(encoded.bytes)) == pixels32(bitmap));
}

// One bitmap and chosen depth that must be refused, with the message expected; a depth of 0 leaves
// the choice to the encoder.
struct RefusalCase {
  const char* what;
  Bytes bitmap;
  uint32_t bitsPerPixel;
  const char* message;
};

TEST(GrpEncoder, RefusesWhatTheFormatCannotHoldBeforeWritingAnything) {
  const Bytes picture24 = testing::buildBitmap(testing::samplePicture(4, 4, 24));
  Bytes notBitmap = picture24;
  notBitmap[0] = 'X';
  const std::vector<RefusalCase> cases = {
      {"a block that is not a bitmap", notBitmap, 0, "ビットマップではありません(GRP書き込み)"},
      {"a cut bitmap", Bytes(picture24.begin(), picture24.end() - 1), 0,
       "ビットマップではありません(GRP書き込み)"},
      {"16 bits", picture24, 16, "GRPの色数は8、24、32ビットのいずれかです(GRP書き込み)"},
      {"8 bits from true colour", picture24, 8,
       "パレットのない画像は8ビットGRPにできません(GRP書き込み)"},
      {"a palette of 257 colours", palettedBitmap(8, 4, 4, 257), 0,
       "パレットが256色を超えています(GRP書き込み)"},
  };
  for (const RefusalCase& c : cases) {
    GrpEncodeOptions options;
    options.bitsPerPixel = c.bitsPerPixel;
    const Encoded encoded = encode(c.bitmap, options);
    EXPECT_FALSE(encoded.ok) << c.what;
    EXPECT_EQ(encoded.error, c.message) << c.what;
    // The checks come before the output: a refusal must not leave the start of a picture in the
    // stream.
    EXPECT_EQ(encoded.writes, 0u) << c.what;
  }
  // The large palette still makes a 24-bit picture of the same colours.
  const Bytes large = palettedBitmap(8, 4, 4, 257);
  GrpEncodeOptions depth24;
  depth24.bitsPerPixel = 24;
  const Encoded encoded = encode(large, depth24);
  ASSERT_TRUE(encoded.ok) << encoded.error;
  Bytes expected = pixels32(large);
  EXPECT_TRUE(pixels32(decode(encoded.bytes)) == expected);
}

TEST(GrpEncoder, SixteenBitBitmapsBecomeTwentyFourBitPictures) {
  // 5-5-5 pixels: the 32-bit conversion's colours, at 24 bits.
  Bytes bmp(54 + 8 * 2, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  testing::putU32(bmp, 2, static_cast<uint32_t>(bmp.size()));
  testing::putU32(bmp, 10, 54);
  testing::putU32(bmp, 14, 40);
  testing::putU32(bmp, 18, 3);
  testing::putU32(bmp, 22, 2);
  testing::putU16(bmp, 26, 1);
  testing::putU16(bmp, 28, 16);
  // The largest value is 7 * 0x1234 = 0x7F6C, so the words fit in 16 bits and the top bit, which
  // 5-5-5 does not use, stays clear.
  for (size_t i = 0; i < 8; ++i)
    testing::putU16(bmp, 54 + 2 * i, static_cast<uint16_t>(0x1234 * i));
  const Encoded encoded = encode(bmp, GrpEncodeOptions{});
  ASSERT_TRUE(encoded.ok) << encoded.error;
  EXPECT_EQ(testing::getU32(encoded.bytes, testing::kGrpBitsPerPixelField), 24u);
  EXPECT_TRUE(pixels32(decode(encoded.bytes)) == pixels32(bmp));
}

TEST(GrpEncoder, FailuresWhileWritingOrOutOfMemoryAreReported) {
  const Bytes bitmap = testing::buildBitmap(testing::samplePicture(30, 20, 8));
  // Fails the first write and then, in a fresh stream, the second, so an error partway through the
  // output is reported like one at its start.
  for (int64_t failing : {0, 1}) {
    FakeStream out;
    out.failCall(StreamCall::write, failing);
    const Encoded encoded = encode(bitmap, GrpEncodeOptions{}, &out);
    EXPECT_FALSE(encoded.ok);
    EXPECT_EQ(encoded.error, "データ書き込みエラー(GRP書き込み)");
  }
  // Fails one allocation after another, each time with a new context and stream. The loop ends at
  // the first index that no allocation reaches, so it covers them all without knowing how many
  // there are.
  for (int64_t fail = 0;; ++fail) {
    StatusContext* status = createStatusContext(0);
    FakeStream out;
    allocation_faults::reset();
    allocation_faults::failAt(fail);
    const bool ok = encodeGrp(&out, bitmap.data(), bitmap.size(), GrpEncodeOptions{}, status);
    // Has to be read before the reset below, which starts the hook's counts anew.
    const bool failed = allocation_faults::failures() != 0;
    allocation_faults::reset();
    const std::string error = errorText(status);
    destroyStatusContext(status);
    // Nothing failed in this run, so the encoder got all its memory and has to succeed.
    if (!failed) {
      EXPECT_TRUE(ok);
      break;
    }
    // Trimming the packed block may fail without harm.
    if (ok) {
      // Success in spite of a failed allocation counts only if the output is a picture the decoder
      // takes.
      EXPECT_FALSE(decode(out.bytes()).empty()) << fail;
      continue;
    }
    // Finding the text at position 0 makes this a test of the beginning alone; the purpose and the
    // size that follow differ from one allocation to the next.
    EXPECT_EQ(error.rfind("メモリの確保に失敗(用途: ", 0), 0u) << fail << ": " << error;
    // An allocation failure that stops the encoder has to come before its first write, so the
    // stream stays empty.
    EXPECT_EQ(out.calls(StreamCall::write), 0u) << fail;
  }
}

}  // namespace
}  // namespace miroha
