// Our lossless WebP files read back by decoders no one here wrote (Pillow,
// and dwebp where the colour under transparent pixels matters), and the
// encoder's refusals and failures.
#include "formats/webp/webp_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/stream.h"
#include "support/bmp_builder.h"
#include "support/fake_streams.h"
#include "support/third_party.h"

namespace miroha {
namespace {

using testing::BitmapShape;
using testing::Bytes;
using testing::FakeStream;
using testing::StreamCall;

OutputOptions atLevel(int32_t level) {
  OutputOptions options;
  options.compressionLevel = level;
  return options;
}

// The WebP file of a whole BMP file; empty when the encoder refuses it.
Bytes webpOf(const Bytes& bitmap, int32_t level = 9) {
  FakeStream in(bitmap);
  FakeStream out;
  if (!encodeWebp(&out, &in, kToEnd, atLevel(level))) return {};
  return out.bytes();
}

// dwebp's reading of a file as RGBA, top row first (its PAM output).
struct PamImage {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes rgba;
};
PamImage decodeWithDwebp(const testing::TempDir& dir, const std::string& file) {
  PamImage image;
  const std::string pam = dir.native(file + ".pam");
  if (!testing::runTool("dwebp", {"-quiet", dir.native(file), "-pam", "-o", pam})) return image;
  const Bytes bytes = testing::readFile(pam);
  const std::string text(bytes.begin(), bytes.end());
  const size_t end = text.find("ENDHDR\n");
  if (end == std::string::npos) return image;
  std::istringstream header(text.substr(0, end));
  std::string key;
  while (header >> key) {
    if (key == "WIDTH") header >> image.width;
    if (key == "HEIGHT") header >> image.height;
  }
  image.rgba.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end + 7), bytes.end());
  return image;
}

// A 32-bit bitmap from a function giving each pixel's red, green, blue and
// alpha (x, y from the top left).
template <typename Rgba>
Bytes bitmap32(int32_t width, int32_t height, Rgba rgba) {
  BitmapShape shape;
  shape.width = width;
  shape.height = height;
  shape.bitCount = 32;
  testing::fillPixels(shape, [&](int32_t x, int32_t y, uint8_t* pixel) {
    const std::array<uint8_t, 4> c = rgba(x, y);
    pixel[0] = c[2];
    pixel[1] = c[1];
    pixel[2] = c[0];
    pixel[3] = c[3];
  });
  return testing::buildBitmap(shape);
}

Bytes bitmap24(int32_t width, int32_t height) {
  BitmapShape shape;
  shape.width = width;
  shape.height = height;
  testing::fillPixels(shape, [](int32_t x, int32_t y, uint8_t* pixel) {
    pixel[0] = static_cast<uint8_t>(x * 3 + y);
    pixel[1] = static_cast<uint8_t>(y * 5);
    pixel[2] = static_cast<uint8_t>(x ^ y);
  });
  return testing::buildBitmap(shape);
}

// ---------------------------------------------------------------------------
// Pixels

// Every bitmap form the normaliser accepts, as ImageMagick and Pillow wrote
// it (1, 4 and 8 bits with colour tables, run lengths, 16-bit masks, 24
// bits, top-down rows, 32 bits with and without alpha), 37 pixels wide so
// that rows carry padding: the decoded pixels are the source's, alpha only
// where the source has it.
TEST(WebpPixels, EveryBitmapFormDecodesToItsOwnPixels) {
  testing::TempDir dir;
  const std::vector<testing::BmpVariant> variants = testing::makeBmpVariants(dir);
  ASSERT_FALSE(variants.empty());
  // 10 to 12, the slower levels, encode too.
  const int32_t levels[] = {0, 5, 9, 12};
  std::vector<std::string> files;
  for (const testing::BmpVariant& v : variants) {
    for (int32_t level : levels) {
      const Bytes file = webpOf(v.file, level);
      ASSERT_FALSE(file.empty()) << v.name << " at level " << level;
      files.push_back(dir.native(v.name + "." + std::to_string(level) + ".webp"));
      testing::writeFile(files.back(), file);
    }
  }
  const std::vector<testing::DecodedImage> decoded = testing::decodeWithPillow(files);
  ASSERT_EQ(decoded.size(), files.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    const testing::BmpVariant& v = variants[i / std::size(levels)];
    Bytes expected = v.reference;
    if (!v.alpha) {
      for (size_t p = 3; p < expected.size(); p += 4) expected[p] = 255;
    }
    EXPECT_EQ(decoded[i].mode, v.alpha ? "RGBA" : "RGB") << files[i];
    EXPECT_EQ(decoded[i].width, v.width) << files[i];
    EXPECT_EQ(decoded[i].height, v.height) << files[i];
    EXPECT_TRUE(decoded[i].rgba == expected) << files[i] << " (" << v.writer << ")";
  }
}

// libwebp gives fully transparent pixels whatever colour packs best unless
// told to keep them; the BMP and PNG files keep them, so these must too.
TEST(WebpPixels, FullyTransparentPixelsKeepTheirColour) {
  testing::TempDir dir;
  auto pixel = [](int32_t x, int32_t y) -> std::array<uint8_t, 4> {
    const uint8_t alpha = (x + y) % 3 == 0 ? 0 : ((x * y) % 5 == 0 ? 255 : 128);
    return {static_cast<uint8_t>(40 + x * 7), static_cast<uint8_t>(200 - y * 9),
            static_cast<uint8_t>(x * y), alpha};
  };
  const int32_t width = 13;
  const int32_t height = 9;
  const Bytes file = webpOf(bitmap32(width, height, pixel));
  ASSERT_FALSE(file.empty());
  testing::writeFile(dir.native("transparent.webp"), file);

  const PamImage image = decodeWithDwebp(dir, "transparent.webp");
  ASSERT_EQ(image.width, static_cast<uint32_t>(width));
  ASSERT_EQ(image.height, static_cast<uint32_t>(height));
  ASSERT_EQ(image.rgba.size(), size_t{4} * width * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const std::array<uint8_t, 4> want = pixel(x, y);
      const uint8_t* got = image.rgba.data() + 4 * (static_cast<size_t>(y) * width + x);
      EXPECT_EQ((std::array<uint8_t, 4>{got[0], got[1], got[2], got[3]}), want)
          << "at " << x << ", " << y;
    }
  }
}

// A 32-bit bitmap whose fourth bytes are all 0 (what most writers leave
// there) or all 255 has no alpha channel: its file is opaque, not invisible.
TEST(WebpPixels, PicturesWithoutAlphaAreWrittenOpaqueWithoutAnAlphaChannel) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    Bytes bitmap;
  };
  auto fourth = [](uint8_t value) {
    return [value](int32_t x, int32_t y) -> std::array<uint8_t, 4> {
      return {static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 30), 77, value};
    };
  };
  const Case cases[] = {
      {"32-bit, fourth bytes 0", bitmap32(7, 5, fourth(0))},
      {"32-bit, fourth bytes 255", bitmap32(7, 5, fourth(255))},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) {
    const Bytes file = webpOf(c.bitmap);
    ASSERT_FALSE(file.empty()) << c.name;
    files.push_back(dir.native(std::to_string(files.size()) + ".webp"));
    testing::writeFile(files.back(), file);
  }
  const std::vector<testing::DecodedImage> decoded = testing::decodeWithPillow(files);
  ASSERT_EQ(decoded.size(), std::size(cases));
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].mode, "RGB") << cases[i].name;
    ASSERT_EQ(decoded[i].rgba.size(), size_t{4} * 7 * 5) << cases[i].name;
    for (size_t p = 0; p < decoded[i].rgba.size(); p += 4) {
      const uint32_t x = static_cast<uint32_t>(p / 4 % 7);
      const uint32_t y = static_cast<uint32_t>(p / 4 / 7);
      ASSERT_EQ(decoded[i].rgba[p], x * 20) << cases[i].name;
      ASSERT_EQ(decoded[i].rgba[p + 1], y * 30) << cases[i].name;
      ASSERT_EQ(decoded[i].rgba[p + 2], 77) << cases[i].name;
      ASSERT_EQ(decoded[i].rgba[p + 3], 255) << cases[i].name;
    }
  }
}

// The default level 9 is libwebp's default effort, 6; 10 to 12 its slower
// presets; a value that is no level is the default. Levels of one preset
// write the same file.
TEST(WebpLevels, EachLevelIsAPresetAndLevelsOfOnePresetWriteTheSameFile) {
  const int presets[] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 8, 9};
  for (int32_t level = 0; level <= kHighestCompressionLevel; ++level) {
    EXPECT_EQ(webpPresetFor(level), presets[level]) << level;
  }
  for (int32_t level : {-1, 13, INT_MIN, INT_MAX}) EXPECT_EQ(webpPresetFor(level), 6) << level;
  const Bytes bitmap = bitmap24(61, 17);
  const Bytes nine = webpOf(bitmap, 9);
  ASSERT_FALSE(nine.empty());
  for (int32_t level : {-1, 13}) EXPECT_EQ(webpOf(bitmap, level), nine) << level;
  EXPECT_EQ(webpOf(bitmap, 4), webpOf(bitmap, 5));
}

// ---------------------------------------------------------------------------
// Refusals and failures

// WebP holds 16383 pixels a side. A larger bitmap is refused before anything
// is written or allocated for it, and not as a fault of the heap or the
// stream: the conversion then keeps the entry as stored.
TEST(WebpFailures, SidesPastWhatWebpHoldsAreRefusedCleanly) {
  struct Case {
    int32_t width;
    int32_t height;
    bool written;
  };
  const Case cases[] = {
      {16383, 1, true}, {1, 16383, true}, {16384, 1, false}, {1, 16384, false}, {1, -16384, false},
  };
  testing::TempDir dir;
  std::vector<std::string> files;
  for (const Case& c : cases) {
    BitmapShape shape;
    shape.width = c.width;
    shape.height = c.height;
    shape.pixels.assign(
        size_t{testing::strideOf(static_cast<uint32_t>(c.width), 24)} * testing::rowsOf(c.height),
        0x5A);
    const Bytes bitmap = testing::buildBitmap(shape);
    FakeStream in(bitmap);
    FakeStream out;
    const uint64_t heapFailures = heapFailuresOnThisThread();
    EXPECT_EQ(encodeWebp(&out, &in, kToEnd, atLevel(0)), c.written) << c.width << " x " << c.height;
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(heapFailuresOnThisThread(), heapFailures);
    if (c.written) {
      files.push_back(dir.native(std::to_string(files.size()) + ".webp"));
      testing::writeFile(files.back(), out.bytes());
    } else {
      EXPECT_EQ(out.calls(StreamCall::write), 0u) << c.width << " x " << c.height;
    }
  }
  const std::vector<testing::DecodedImage> decoded = testing::decodeWithPillow(files);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].width, 16383u);
  EXPECT_EQ(decoded[0].height, 1u);
  EXPECT_EQ(decoded[1].width, 1u);
  EXPECT_EQ(decoded[1].height, 16383u);
}

TEST(WebpFailures, AFailingWriteEndsInFailure) {
  const Bytes bitmap = bitmap24(40, 30);
  FakeStream good;
  FakeStream goodIn(bitmap);
  ASSERT_TRUE(encodeWebp(&good, &goodIn, kToEnd, atLevel(6)));
  const int64_t writes = static_cast<int64_t>(good.calls(StreamCall::write));
  for (int64_t failing = 0; failing < writes; ++failing) {
    FakeStream in(bitmap);
    FakeStream out;
    out.failCall(StreamCall::write, failing);
    EXPECT_FALSE(encodeWebp(&out, &in, kToEnd, atLevel(6))) << "write " << failing;
    EXPECT_LT(out.bytes().size(), good.bytes().size()) << "write " << failing;
    EXPECT_EQ(in.position(), 0u);
  }
}

// Each of our own buffers (the bitmap read in, its run lengths expanded, its
// 32-bit form, the ARGB picture) failing in turn: a failure the caller sees
// as the heap's, with nothing written.
TEST(WebpFailures, EachFailedAllocationEndsInFailureCountedAsTheHeaps) {
  BitmapShape rle;
  rle.width = 5;
  rle.height = 2;
  rle.bitCount = 8;
  rle.compression = 1;  // BI_RLE8
  testing::setColourTable(rle, testing::rgbQuads({{1, 2, 3}, {200, 100, 50}}));
  rle.pixels = {5, 1, 0, 0, 5, 0, 0, 1};
  rle.sizeImage = static_cast<uint32_t>(rle.pixels.size());
  const Bytes bitmap = testing::buildBitmap(rle);

  allocation_faults::reset();
  ASSERT_FALSE(webpOf(bitmap).empty());
  const int64_t allocations = static_cast<int64_t>(allocation_faults::count());
  ASSERT_GE(allocations, 3);
  for (int64_t index = 0; index < allocations; ++index) {
    allocation_faults::reset();
    allocation_faults::failAt(index);
    FakeStream in(bitmap);
    FakeStream out;
    const uint64_t heapFailures = heapFailuresOnThisThread();
    EXPECT_FALSE(encodeWebp(&out, &in, kToEnd, atLevel(9))) << "allocation " << index;
    EXPECT_EQ(heapFailuresOnThisThread(), heapFailures + 1) << "allocation " << index;
    EXPECT_EQ(out.calls(StreamCall::write), 0u) << "allocation " << index;
    EXPECT_EQ(in.position(), 0u);
  }
  allocation_faults::reset();
}

TEST(WebpFailures, TheInputIsLeftWhereItWasAndItsFaultsEndInFailure) {
  const Bytes bitmap = bitmap24(9, 4);
  Bytes file = {1, 2, 3};
  file.insert(file.end(), bitmap.begin(), bitmap.end());
  const Bytes expected = webpOf(bitmap);
  ASSERT_FALSE(expected.empty());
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
      {"the pixels' read fails", false, StreamCall::read, 3, false},
      {"the size query fails", false, StreamCall::size, 0, false},
      {"only the seek back fails", false, StreamCall::seek, 1, false},
  };
  for (const Case& c : cases) {
    Bytes bytes = file;
    if (c.corrupt) bytes[4] = 'X';
    FakeStream in(bytes);
    in.forcePosition(3);
    in.failCall(c.failing, c.index);
    FakeStream out;
    EXPECT_EQ(encodeWebp(&out, &in, kToEnd, atLevel(9)), c.written) << c.name;
    if (c.failing != StreamCall::seek) {
      EXPECT_EQ(in.position(), 3u) << c.name;
    }
    if (c.written) {
      EXPECT_EQ(out.bytes(), expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace miroha
