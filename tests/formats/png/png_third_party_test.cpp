// Our PNG files as pngcheck and Pillow see them, from bitmaps that
// ImageMagick and Pillow wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bmp/bitmap.h"
#include "formats/png/png_encoder.h"
#include "support/png_inspect.h"
#include "support/third_party.h"
#include "support/fake_streams.h"

namespace miroha {
namespace {

using testing::BmpVariant;
using testing::Bytes;

// Bitmaps are encoded at levels 0 and 9 and the results judged three ways: decodePng gives the
// colour type and depth, pngcheck goes over the files in one run, and Pillow's pixels are compared
// with the reference.
TEST(PngThirdParty, PngcheckAcceptsOurFilesAndPillowReadsTheSourcePixels) {
  testing::TempDir dir;
  const std::vector<BmpVariant> variants = testing::makeBmpVariants(dir);
  ASSERT_FALSE(variants.empty());

  std::vector<std::string> files;
  for (const BmpVariant& v : variants) {
    for (int32_t level : {0, 9}) {
      testing::FakeStream out;
      ASSERT_TRUE(writePngFromMemory(&out, v.file.data(), v.file.size(), level)) << v.name;
      testing::PngImage image;
      std::string error;
      ASSERT_TRUE(testing::decodePng(out.bytes(), &image, &error)) << v.name << ": " << error;
      // Paletted sources stay paletted at their depth; the others are 8-bit RGB or RGBA.
      const bool paletted = v.bitCount <= 8;
      EXPECT_EQ(image.colourType, paletted ? 3 : (v.alpha ? 6 : 2)) << v.name;
      EXPECT_EQ(image.bitDepth, paletted ? v.bitCount : 8) << v.name;
      // The level is part of the name, so the two files of one variant do not overwrite each
      // other.
      files.push_back(dir.native(v.name + "." + std::to_string(level) + ".png"));
      testing::writeFile(files.back(), out.bytes());
    }
  }

  std::vector<std::string> pngcheckArguments = {"-q"};
  pngcheckArguments.insert(pngcheckArguments.end(), files.begin(), files.end());
  EXPECT_TRUE(testing::runTool(testing::pngcheckPath(), pngcheckArguments));

  const std::vector<testing::DecodedImage> decoded = testing::decodeWithPillow(files);
  ASSERT_EQ(decoded.size(), files.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    // Two files were pushed per variant, one for each level, so files 4 and 5 both belong to
    // variant 2. Another level in the loop above would need another divisor.
    const BmpVariant& v = variants[i / 2];
    Bytes expected = v.reference;
    if (!v.alpha) {
      // Byte 3 of each four is the alpha. A source without alpha must come back opaque, whatever
      // the reference holds there.
      for (size_t p = 3; p < expected.size(); p += 4) expected[p] = 255;
    }
    EXPECT_EQ(decoded[i].width, v.width) << files[i];
    EXPECT_EQ(decoded[i].height, v.height) << files[i];
    EXPECT_TRUE(decoded[i].rgba == expected) << files[i] << " (" << v.writer << ")";
  }
}

}  // namespace
}  // namespace miroha
