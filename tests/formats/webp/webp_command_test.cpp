// WebP output as a user gets it from the program: `convert -f webp` and
// `-f webp-alpha` against the PNG output of the same archive, `grp decode`
// to a .webp file, and a picture WebP cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/third_party.h"

namespace miroha {
namespace {

using testing::Bytes;
using testing::GrpPicture;
using testing::PakEntrySpec;
using testing::TempDir;

testing::ProcessResult miroha(const std::vector<std::string>& arguments, const TempDir& dir) {
  return testing::runProcess(testing::programPath("miroha"), arguments, dir.path());
}

// A 32-bit picture with alpha of every kind: opaque, translucent, and fully
// transparent pixels whose colour is not black.
GrpPicture translucentPicture(int32_t width, int32_t height) {
  GrpPicture picture;
  picture.width = width;
  picture.height = height;
  picture.bitsPerPixel = 32;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t alpha = (x + 2 * y) % 4 == 0 ? 0 : static_cast<uint8_t>(255 - x * 3);
      picture.pixels.insert(picture.pixels.end(),
                            {static_cast<uint8_t>(x * 5), static_cast<uint8_t>(90 + y),
                             static_cast<uint8_t>(200 - x - y), alpha});
    }
  }
  return picture;
}

// A 32-bit bitmap whose fourth bytes are all 0: a picture without alpha.
Bytes opaqueBitmap32(int32_t width, int32_t height) {
  testing::BitmapShape shape;
  shape.width = width;
  shape.height = height;
  shape.bitCount = 32;
  testing::fillPixels(shape, [](int32_t x, int32_t y, uint8_t* pixel) {
    pixel[0] = static_cast<uint8_t>(x * 9);
    pixel[1] = static_cast<uint8_t>(y * 7);
    pixel[2] = static_cast<uint8_t>(x + y);
    pixel[3] = 0;
  });
  return testing::buildBitmap(shape);
}

// Paletted, true-colour and translucent GRP pictures of odd widths, a 32-bit
// bitmap without alpha, and an entry that is no picture.
Bytes smallArchive() {
  return testing::buildPak({
      {"bg/paletted.grp", testing::buildGrp(testing::samplePicture(101, 37, 8, 3))},
      {"bg/true.grp", testing::buildGrp(testing::samplePicture(63, 33, 24, 4))},
      {"chara/translucent.grp", testing::buildGrp(translucentPicture(45, 20))},
      {"ui/opaque.bmp", opaqueBitmap32(19, 11)},
      {"readme.txt", testing::bytesOf("hello\n")},
  });
}

std::string withExtension(const std::string& path, const std::string& extension) {
  return path.substr(0, path.rfind('.')) + extension;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Each WebP choice writes the files its PNG counterpart writes, every .png
// there a .webp here with the same pixels (and alpha only where the PNG has
// it), every other file the same bytes.
TEST(WebpConversion, ConvertWritesThePixelsOfThePngOutput) {
  TempDir dir;
  testing::writeFile(dir.native("data.pak"), smallArchive());
  struct Case {
    const char* webp;
    const char* png;
    size_t webpFiles;  // how many pictures become .webp files
  };
  const Case cases[] = {{"webp", "png", 4}, {"webp-alpha", "png-alpha", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.webp);
    const std::string webpOut = std::string("out-") + c.webp;
    const std::string pngOut = std::string("out-") + c.png;
    const auto webp = miroha({"convert", "-q", "-f", c.webp, "-o", webpOut, "data.pak"}, dir);
    ASSERT_EQ(webp.exitStatus, 0) << webp.err;
    EXPECT_EQ(webp.err, "");
    const auto png = miroha({"convert", "-q", "-f", c.png, "-o", pngOut, "data.pak"}, dir);
    ASSERT_EQ(png.exitStatus, 0) << png.err;

    const std::vector<std::string> webpFiles = testing::listFiles(dir.native(webpOut));
    const std::vector<std::string> pngFiles = testing::listFiles(dir.native(pngOut));
    ASSERT_EQ(webpFiles.size(), pngFiles.size());
    std::vector<std::string> decodedWebp;
    std::vector<std::string> decodedPng;
    for (const std::string& file : pngFiles) {
      if (endsWith(file, ".png")) {
        const std::string webpFile = withExtension(file, ".webp");
        ASSERT_TRUE(testing::exists(dir.native(webpOut + "/" + webpFile))) << webpFile;
        decodedWebp.push_back(dir.native(webpOut + "/" + webpFile));
        decodedPng.push_back(dir.native(pngOut + "/" + file));
      } else {
        EXPECT_TRUE(testing::readFile(dir.native(webpOut + "/" + file)) ==
                    testing::readFile(dir.native(pngOut + "/" + file)))
            << file;
      }
    }
    ASSERT_EQ(decodedWebp.size(), c.webpFiles);
    const std::vector<testing::DecodedImage> fromWebp = testing::decodeWithPillow(decodedWebp);
    const std::vector<testing::DecodedImage> fromPng = testing::decodeWithPillow(decodedPng);
    ASSERT_EQ(fromWebp.size(), fromPng.size());
    for (size_t i = 0; i < fromWebp.size(); ++i) {
      EXPECT_EQ(fromWebp[i].width, fromPng[i].width) << decodedWebp[i];
      EXPECT_EQ(fromWebp[i].height, fromPng[i].height) << decodedWebp[i];
      EXPECT_EQ(fromWebp[i].mode == "RGBA", fromPng[i].mode == "RGBA") << decodedWebp[i];
      EXPECT_TRUE(fromWebp[i].rgba == fromPng[i].rgba) << decodedWebp[i];
    }
  }
}

TEST(WebpConversion, GrpDecodeWritesAWebpFile) {
  TempDir dir;
  testing::writeFile(dir.native("pic.grp"), testing::buildGrp(translucentPicture(31, 9)));
  const auto webp = miroha({"grp", "decode", "pic.grp", "pic.webp"}, dir);
  ASSERT_EQ(webp.exitStatus, 0) << webp.err;
  EXPECT_EQ(webp.out + webp.err, "");
  ASSERT_EQ(miroha({"grp", "decode", "pic.grp", "pic.png"}, dir).exitStatus, 0);
  const std::vector<testing::DecodedImage> decoded =
      testing::decodeWithPillow({dir.native("pic.webp"), dir.native("pic.png")});
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].mode, "RGBA");
  EXPECT_TRUE(decoded[0].rgba == decoded[1].rgba);
}

// WebP holds 16383 pixels a side. A wider picture fails as a picture the
// encoder cannot take does: one line, exit status 1, and in an archive the
// entry is kept as it is stored while the others convert.
TEST(WebpConversion, APictureTooWideForWebpFailsCleanlyAndIsKeptAsStored) {
  TempDir dir;
  testing::BitmapShape wide;
  wide.width = 16384;
  wide.height = 2;
  wide.pixels.assign(size_t{testing::strideOf(16384, 24)} * 2, 0x33);
  const Bytes wideBitmap = testing::buildBitmap(wide);
  testing::writeFile(
      dir.native("data.pak"),
      testing::buildPak(
          {{"wide.bmp", wideBitmap}, {"small.grp", testing::buildGrp(translucentPicture(8, 8))}}));
  const auto converted = miroha({"convert", "-q", "-f", "webp", "-o", "out", "data.pak"}, dir);
  EXPECT_EQ(converted.exitStatus, 1);
  EXPECT_EQ(converted.err, "error writing the output picture " +
                               dir.native("out/data_pak/wide.webp") + " (" +
                               dir.native("data.pak") + "/wide.bmp)\n");
  EXPECT_EQ(testing::listFiles(dir.native("out")),
            (std::vector<std::string>{"data_pak/small.webp", "data_pak/wide.bmp"}));
  EXPECT_TRUE(testing::readFile(dir.native("out/data_pak/wide.bmp")) == wideBitmap);

  GrpPicture wideGrp;
  wideGrp.width = 16384;
  wideGrp.height = 1;
  wideGrp.pixels.assign(16384 * 3, 0x44);
  testing::writeFile(dir.native("wide.grp"), testing::buildGrp(wideGrp));
  const auto decoded = miroha({"grp", "decode", "wide.grp", "wide.webp"}, dir);
  EXPECT_EQ(decoded.exitStatus, 1);
  // One line naming the output and why: no system call failed.
  EXPECT_EQ(decoded.err, "miroha: cannot write wide.webp: the picture does not fit in WebP\n");
  EXPECT_FALSE(testing::exists(dir.native("wide.webp")));
}

TEST(WebpConversion, TheHelpOffersWebpAndWebpAlpha) {
  TempDir dir;
  const auto help = miroha({"convert", "--help"}, dir);
  ASSERT_EQ(help.exitStatus, 0);
  // The list of the encoder table, as the help words it (wrapped where the
  // column ends).
  std::string words;
  for (const char c : help.out) {
    if (c == '\n' || c == ' ') {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += c;
    }
  }
  EXPECT_NE(words.find("bmp, png, png-alpha, webp or webp-alpha"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace miroha
