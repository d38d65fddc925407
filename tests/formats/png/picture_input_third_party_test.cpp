// Pictures that ImageMagick and Pillow wrote, read in for packing: their PNG
// files through the PNG reader, their BMP files through the GRP encoder, both
// compared with the pixels the tools themselves decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/reporting.h"
#include "formats/grp/grp.h"
#include "formats/grp/grp_encoder.h"
#include "io/memory_stream.h"
#include "formats/bmp/bitmap.h"
#include "formats/png/png_reader.h"
#include "support/third_party.h"
#include "support/fake_streams.h"

namespace miroha {
namespace {

using testing::Bytes;

// A bitmap as RGBA, top row first. Only 32-bit bitmaps carry alpha; the rest
// are opaque.
Bytes rgbaOf(const Bytes& bitmap) {
  const uint8_t* info = bitmap.data() + kBitmapFileHeaderSize;
  BitmapHeader header;
  BitmapBlock converted;
  if (!checkBitmapMemory(bitmap.data(), bitmap.size(), nullptr) ||
      !parseBitmapHeader(info, &header) ||
      !convertTo32Bit(info, info + header.headerSize, &converted)) {
    return {};
  }
  const uint32_t width = static_cast<uint32_t>(header.width);
  const uint8_t* pixels = converted.block.get() + 54;
  Bytes rgba;
  for (uint32_t y = header.rows; y-- > 0;) {
    const uint8_t* pixel = pixels + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x, pixel += 4) {
      rgba.insert(rgba.end(),
                  {pixel[2], pixel[1], pixel[0], header.bitCount == 32 ? pixel[3] : uint8_t{255}});
    }
  }
  return rgba;
}

struct Read {
  bool ok = false;
  std::string error;
  Bytes bitmap;
};

Read readPngFile(Bytes file) {
  StreamPtr stream = createMemoryStream(file.data(), file.size(), accessRead);
  StatusContext* status = createStatusContext(0);
  BitmapBlock block;
  Read result;
  result.ok = readPng(stream.get(), kToEnd, &block, status);
  result.error = errorText(status);
  if (block.block != nullptr)
    result.bitmap.assign(block.block.get(), block.block.get() + block.size);
  destroyStatusContext(status);
  return result;
}

// The bitmap packed as a GRP picture and decoded again by the GRP decoder.
Bytes throughGrp(const Bytes& bitmap, std::string* error) {
  testing::FakeStream out;
  StatusContext* status = createStatusContext(0);
  Bytes decoded;
  if (encodeGrp(&out, bitmap.data(), bitmap.size(), GrpEncodeOptions{}, status)) {
    Bytes grp = out.bytes();
    StreamPtr stream = createMemoryStream(grp.data(), grp.size(), accessRead);
    GrpDecoder* decoder = createGrpDecoder("p.grp", stream.get(), kToEnd, nullptr, status);
    EntryData entry;
    if (decoder != nullptr && decoder->openEntryData(0, &entry, status)) {
      decoded.assign(entry.buffer.get(), entry.buffer.get() + entry.size);
    }
    entry.clear();
    destroySource(decoder, status);
  }
  *error = errorText(status);
  destroyStatusContext(status);
  return decoded;
}

// Writes the PNG files from the RGBA picture at sys.argv[1]; prints nothing.
constexpr char kPillowWrite[] = R"(
import sys
from PIL import Image
directory, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rgba = Image.frombytes('RGBA', (width, height), open(directory + '/picture.rgba', 'rb').read())
rgb = rgba.convert('RGB')
rgb.save(directory + '/pillow_rgb.png')
rgba.save(directory + '/pillow_rgba.png')
rgb.convert('L').save(directory + '/pillow_l.png')
rgba.convert('LA').save(directory + '/pillow_la.png')
rgb.convert('1').save(directory + '/pillow_1.png')
rgb.quantize(200).save(directory + '/pillow_p.png')
rgb.quantize(16).save(directory + '/pillow_p4.png', bits=4)
rgb.quantize(4).save(directory + '/pillow_p2.png', bits=2)
rgb.quantize(40).save(directory + '/pillow_p_trns.png', transparency=3)
rgb.save(directory + '/pillow_rgb_trns.png', transparency=rgb.getpixel((5, 5)))
rgb.convert('L').save(directory + '/pillow_l_trns.png', transparency=rgb.convert('L').getpixel((7, 2)))
)";

struct PngKind {
  std::string file;
  uint8_t pngBitDepth;  // what the file must be, from its IHDR chunk
  uint8_t pngColourType;
  uint16_t bitCount;          // of the bitmap the reader builds
  bool imageMagickReference;  // decoded by ImageMagick (16-bit files), else by Pillow
};

TEST(PictureInputThirdParty, PngFilesOfImageMagickAndPillowReadAsTheToolsDecodeThem) {
  testing::TempDir dir;
  Bytes ignored;
  // The variants' maker leaves the test picture as picture.rgba.
  testing::makeBmpVariants(dir);
  const std::string picture = dir.native("picture.rgba");
  const std::string size =
      std::to_string(testing::kPictureWidth) + "x" + std::to_string(testing::kPictureHeight);
  ASSERT_TRUE(testing::runTool(testing::pythonPath(), {"-c", kPillowWrite, dir.path(),
                                                       std::to_string(testing::kPictureWidth),
                                                       std::to_string(testing::kPictureHeight)}));
  auto magick = [&](const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"-size", size, "-depth", "8", "rgba:" + picture};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(dir.native(name));
    return testing::runTool(testing::imageMagickPath(), arguments);
  };
  // Colour types: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA.
  const std::vector<PngKind> kinds = {
      {"pillow_rgb.png", 8, 2, 24, false},    {"pillow_rgba.png", 8, 6, 32, false},
      {"pillow_l.png", 8, 0, 8, false},       {"pillow_la.png", 8, 4, 32, false},
      {"pillow_1.png", 1, 0, 8, false},       {"pillow_p.png", 8, 3, 8, false},
      {"pillow_p4.png", 4, 3, 8, false},      {"pillow_p2.png", 2, 3, 8, false},
      {"pillow_p_trns.png", 8, 3, 32, false}, {"pillow_rgb_trns.png", 8, 2, 32, false},
      {"im_palette.png", 8, 3, 8, false},     {"im_rgb.png", 8, 2, 24, false},
      {"im_rgba.png", 8, 6, 32, false},       {"im_rgb16.png", 16, 2, 24, true},
      {"im_rgba16.png", 16, 6, 32, true},     {"im_grey16.png", 16, 0, 8, true},
      {"im_grey2.png", 2, 0, 8, false},       {"im_rgba_interlaced.png", 8, 6, 32, false},
  };
  const std::vector<std::string> opaque = {"-alpha", "off"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> depth16 = {"-depth", "16", "-define", "png:bit-depth=16"};
  ASSERT_TRUE(
      magick("im_palette.png", with(opaque, {"-colors", "100", "-define", "png:format=png8"})));
  ASSERT_TRUE(magick("im_rgb.png", with(opaque, {"-define", "png:format=png24"})));
  ASSERT_TRUE(magick("im_rgba.png", {"-define", "png:format=png32"}));
  ASSERT_TRUE(magick("im_rgb16.png", with(with(opaque, depth16), {"-define", "png:format=png48"})));
  ASSERT_TRUE(magick("im_rgba16.png", with(depth16, {"-define", "png:format=png64"})));
  // Grey levels of 8 bits stored in 16 (each level times 257): cutting to the
  // high byte and ImageMagick's rounding then agree.
  ASSERT_TRUE(magick("im_grey16.png", with(with(opaque, {"-colorspace", "Gray", "-depth", "8"}),
                                           with(depth16, {"-define", "png:color-type=0"}))));
  ASSERT_TRUE(
      magick("im_grey2.png", with(opaque, {"-colorspace", "Gray", "-depth", "2", "-define",
                                           "png:color-type=0", "-define", "png:bit-depth=2"})));
  ASSERT_TRUE(
      magick("im_rgba_interlaced.png", {"-interlace", "PNG", "-define", "png:format=png32"}));

  std::vector<std::string> pillowFiles;
  for (const PngKind& kind : kinds) {
    if (!kind.imageMagickReference) pillowFiles.push_back(dir.native(kind.file));
  }
  const std::vector<testing::DecodedImage> decoded = testing::decodeWithPillow(pillowFiles);
  ASSERT_EQ(decoded.size(), pillowFiles.size());
  size_t next = 0;
  for (const PngKind& kind : kinds) {
    const Bytes reference = kind.imageMagickReference
                                ? testing::decodeWithImageMagick(dir.native(kind.file))
                                : decoded[next++].rgba;
    const Bytes file = testing::readFile(dir.native(kind.file));
    ASSERT_GE(file.size(), 29u) << kind.file;
    EXPECT_EQ(file[24], kind.pngBitDepth) << kind.file;
    EXPECT_EQ(file[25], kind.pngColourType) << kind.file;
    EXPECT_EQ(file[28] != 0, kind.file.find("interlaced") != std::string::npos) << kind.file;
    const Read read = readPngFile(file);
    ASSERT_TRUE(read.ok) << kind.file << ": " << read.error;
    ASSERT_GE(read.bitmap.size(), 54u);
    EXPECT_EQ(read.bitmap[28], kind.bitCount) << kind.file;
    EXPECT_TRUE(rgbaOf(read.bitmap) == reference) << kind.file;

    // Packed as a GRP picture of the depth the bitmap suggests, it decodes
    // to the same pixels.
    std::string error;
    const Bytes picture = throughGrp(read.bitmap, &error);
    ASSERT_FALSE(picture.empty()) << kind.file << ": " << error;
    EXPECT_TRUE(rgbaOf(picture) == reference) << kind.file << " through GRP";
  }
}

TEST(PictureInputThirdParty, BitmapsOfImageMagickAndPillowPackAsGrpPicturesOfTheSamePixels) {
  // Every depth and form of bitmap the tools write: 1, 4 and 8 bits, run-length
  // coded, 5-5-5 and 5-6-5, 24 bits bottom-up and top-down, 32 bits with alpha
  // and opaque.
  testing::TempDir dir;
  Bytes ignored;
  const std::vector<testing::BmpVariant> variants = testing::makeBmpVariants(dir);
  ASSERT_FALSE(variants.empty());
  for (const testing::BmpVariant& variant : variants) {
    std::string error;
    const Bytes picture = throughGrp(variant.file, &error);
    ASSERT_FALSE(picture.empty()) << variant.name << ": " << error;
    const uint16_t expectedDepth = variant.bitCount <= 8 ? 8 : variant.bitCount == 32 ? 32 : 24;
    EXPECT_EQ(picture[28], expectedDepth) << variant.name;
    Bytes expected = variant.reference;
    if (!variant.alpha) {
      for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
    }
    EXPECT_TRUE(rgbaOf(picture) == expected) << variant.name << " (" << variant.writer << ")";
  }
}

}  // namespace
}  // namespace miroha
