// `miroha grp encode` and `miroha grp decode` as a user runs them: pictures
// encoded and then converted or decoded keep their pixels at every depth,
// packed and plain, at odd widths; PNG sources give their depth; what the
// format cannot hold is refused and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/reporting.h"
#include "formats/bmp/bitmap.h"
#include "formats/png/png_reader.h"
#include "io/memory_stream.h"
#include "output/image_encoders.h"
#include "pack/pack_fixtures.h"
#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytesOf;
using testing::GrpPicture;
using testing::miroha;
using testing::samplePicture;
using testing::TempDir;

// The pixels of a BMP file as blue, green, red, alpha, bottom row first: the
// 32-bit conversion's bytes, with an opaque alpha for bitmaps of fewer bits.
Bytes pixelsOfBitmap(const Bytes& file) {
  // The two headers, 14 and 40 bytes, make 54; a shorter file cannot hold them and gives an empty
  // result. Empty is also the answer for a header or conversion that fails, so a caller that
  // compares two results has to make sure that one of them is not empty.
  if (file.size() < 54) return {};
  const uint8_t* info = file.data() + kBitmapFileHeaderSize;
  BitmapHeader header;
  BitmapBlock converted;
  // The pixels are looked for at bitmapHeaderSize(info) bytes past the start of the info header;
  // the data offset recorded in the file header is not consulted.
  if (!parseBitmapHeader(info, &header) ||
      !convertTo32Bit(info, info + bitmapHeaderSize(info), &converted)) {
    return {};
  }
  // The converted block is itself laid out as a BMP file, so its own 54 header bytes are skipped
  // before the pixels are copied.
  Bytes pixels(converted.block.get() + 54, converted.block.get() + converted.size);
  // header still describes the source, not the conversion. Bytes 3, 7, 11 and so on are the
  // alphas; setting them to 255 lets a 24-bit bitmap compare equal to a 32-bit one that shows the
  // same opaque picture.
  if (header.bitCount != 32) {
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  }
  return pixels;
}

// Taking the file by value gives the memory stream a writable buffer that outlives it. The result
// has the same form as that of pixelsOfBitmap, so PNG and BMP outputs can be compared directly.
Bytes pixelsOfPng(Bytes file) {
  StreamPtr stream = createMemoryStream(file.data(), file.size(), accessRead);
  StatusContext* status = createStatusContext(0);
  BitmapBlock bitmap;
  // The outcome is kept in a variable so that the status context is destroyed on success and on
  // failure alike.
  const bool read = readPng(stream.get(), kToEnd, &bitmap, status);
  destroyStatusContext(status);
  if (!read) return {};
  // readPng delivers a whole BMP in the block, headers included, so the bitmap path does the rest,
  // with the opaque alpha for fewer than 32 bits.
  return pixelsOfBitmap(Bytes(bitmap.block.get(), bitmap.block.get() + bitmap.size));
}

// A picture whose alpha varies, for 32 bits; the others as the sample is.
GrpPicture pictureOf(int32_t width, uint32_t bits) {
  // The last argument changes with the width: 8 for width 1, 12 for width 5, 14 for width 7.
  GrpPicture picture = samplePicture(width, 5, bits, 7 + static_cast<uint32_t>(width));
  if (bits == 32) {
    for (size_t i = 3; i < picture.pixels.size(); i += 4) {
      // The cast keeps the low byte: index 3 gives 111, index 7 gives 259 - 256 = 3, index 11
      // gives 407 - 256 = 151. The values repeat only after 64 pixels, so a lost or constant alpha
      // shows up.
      picture.pixels[i] = static_cast<uint8_t>(i * 37);
    }
  }
  return picture;
}

class GrpCommands : public ::testing::Test {
 protected:
  testing::ProcessResult run(const std::vector<std::string>& arguments) {
    // The program runs with the temporary directory as its working directory, which is why the
    // tests can pass bare names such as in.bmp.
    return miroha(arguments, dir.path());
  }
  TempDir dir;
};

TEST_F(GrpCommands, PicturesEncodedAndThenConvertedOrDecodedKeepTheirPixels) {
  for (const uint32_t bits : {8u, 24u, 32u}) {
    for (const bool plain : {false, true}) {
      // Both widths leave rows that need padding in a BMP: at 24 bits, width 1 has 3 bytes padded
      // to 4 and width 7 has 21 padded to 24.
      for (const int32_t width : {1, 7}) {
        const std::string what = std::to_string(bits) + " bits, " + (plain ? "plain" : "packed") +
                                 ", width " + std::to_string(width);
        SCOPED_TRACE(what);
        // Every combination starts in an empty directory. Outputs of the round before would make
        // encode and decode refuse to run, as neither is given --force here.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        const Bytes source = testing::buildBitmap(pictureOf(width, bits));
        testing::writeFile(dir.native("in.bmp"), source);
        std::vector<std::string> encode{"grp", "encode", "--depth", std::to_string(bits)};
        if (plain) encode.push_back("--plain");
        encode.insert(encode.end(), {"in.bmp", "pic.grp"});
        const auto encoded = run(encode);
        ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
        EXPECT_EQ(encoded.out + encoded.err, "");
        const Bytes grp = testing::readFile(dir.native("pic.grp"));
        // An assertion rather than an expectation, because the header fields are read from these
        // bytes next.
        ASSERT_GE(grp.size(), 116u);
        EXPECT_EQ(testing::getU32(grp, testing::kGrpBitsPerPixelField), bits);
        // A packed size of zero marks a plain file; a packed one has to record a size other than
        // zero.
        EXPECT_EQ(testing::getU32(grp, testing::kGrpPackedSizeField) == 0, plain);

        const Bytes expected = pixelsOfBitmap(source);
        // Without this check an unreadable source would give an empty result, and equally
        // unreadable outputs would then pass as equal.
        ASSERT_FALSE(expected.empty());
        const auto converted = run({"convert", "-q", "-o", "out", "pic.grp"});
        ASSERT_EQ(converted.exitStatus, 0) << converted.err;
        EXPECT_TRUE(pixelsOfBitmap(testing::readFile(dir.native("out/convert/pic.bmp"))) ==
                    expected);
        ASSERT_EQ(run({"grp", "decode", "pic.grp", "back.bmp"}).exitStatus, 0);
        EXPECT_TRUE(pixelsOfBitmap(testing::readFile(dir.native("back.bmp"))) == expected);
        // The capital letters check that the output format is chosen from the extension whatever
        // its case.
        ASSERT_EQ(run({"grp", "decode", "pic.grp", "back.PNG"}).exitStatus, 0);
        EXPECT_TRUE(pixelsOfPng(testing::readFile(dir.native("back.PNG"))) == expected);
      }
    }
  }
}

// Without --depth the source decides: a paletted PNG gives 8 bits, an RGB one
// 24, one with alpha 32; their pixels survive as well.
TEST_F(GrpCommands, PngSourcesGiveTheirDepth) {
  for (const uint32_t bits : {8u, 24u, 32u}) {
    SCOPED_TRACE(bits);
    const Bytes png = testing::pngFromBmp(testing::buildBitmap(pictureOf(5, bits)), 9);
    ASSERT_FALSE(png.empty());
    testing::writeFile(dir.native("in.png"), png);
    // The three rounds share one directory, so from the second on pic.grp already exists and
    // --force is needed to replace it.
    const auto encoded = run({"grp", "encode", "--force", "in.png", "pic.grp"});
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
    const Bytes grp = testing::readFile(dir.native("pic.grp"));
    EXPECT_EQ(testing::getU32(grp, testing::kGrpBitsPerPixelField), bits);
    ASSERT_EQ(run({"grp", "decode", "--force", "pic.grp", "back.png"}).exitStatus, 0);
    EXPECT_TRUE(pixelsOfPng(testing::readFile(dir.native("back.png"))) == pixelsOfPng(png));
  }
}

TEST_F(GrpCommands, WhatTheFormatCannotHoldIsRefusedAndNothingIsWritten) {
  const Bytes rgb = testing::buildBitmap(pictureOf(4, 24));
  // A bitmap with a 124-byte header, which the bitmap reader does not take.
  testing::BitmapShape modern;
  modern.width = 1;
  modern.pixels = {1, 2, 3, 0};
  modern.infoSize = 124;
  // Exit status 1 stands for an input that cannot be used, 2 for arguments that are wrong in
  // themselves, such as depth 16 or an output named .gif.
  struct Case {
    const char* what;
    // When empty, no input file is created.
    Bytes input;
    std::vector<std::string> arguments;
    int exitStatus;
    // The exact text of standard error; when empty, the text is not compared.
    std::string error;
  };
  // The encoders' extensions, as the Japanese texts list them.
  std::string extensions;
  for (const ImageEncoder& encoder : imageEncoders()) {
    if (!extensions.empty()) extensions += u8"、";
    extensions += encoder.extension;
  }
  const std::vector<Case> cases = {
      {"8 bits from a picture without a palette",
       rgb,
       {"grp", "encode", "--depth", "8", "in", "out.grp"},
       1,
       u8"パレットのない画像は8ビットGRPにできません(GRP書き込み)(" + dir.native("in") + ")\n"},
      {"a file that is not a picture",
       bytesOf("just some text that is not a picture"),
       {"grp", "encode", "in", "out.grp"},
       1,
       u8"miroha: " + dir.native("in") + u8": BMP 画像でも PNG 画像でもありません\n"},
      {"a bitmap with a header the reader does not take",
       testing::buildBitmap(modern),
       {"grp", "encode", "in", "out.grp"},
       1,
       u8"miroha: " + dir.native("in") +
           u8": この種類の BMP ファイルは読めません (ヘッダが 40 バイトのものだけ。BMP3 か PNG "
           u8"で保存し直してください)\n"},
      {"a depth GRP lacks", rgb, {"grp", "encode", "--depth", "16", "in", "out.grp"}, 2, ""},
      {"decoding what is not a GRP picture",
       rgb,
       {"grp", "decode", "in", "out.bmp"},
       1,
       u8"miroha: " + dir.native("in") + u8": GRP 画像ではありません\n"},
      {"decoding into a format there is none of",
       rgb,
       {"grp", "decode", "in", "out.gif"},
       2,
       u8"miroha grp decode: 出力 'out.gif' の拡張子は " + extensions +
           u8" のいずれかにしてください\n"
           u8"詳しくは 'miroha help grp decode' を参照してください。\n"},
      {"an input that is missing",
       {},
       {"grp", "encode", "missing", "out.grp"},
       1,
       u8"miroha: missing: そのようなファイルやディレクトリはありません\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    if (!c.input.empty()) testing::writeFile(dir.native("in"), c.input);
    const auto result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    if (!c.error.empty()) {
      EXPECT_EQ(result.err, c.error);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      left.push_back(entry.path().filename().string());
    }
    // The input is the only file that may remain, which rules out a partial output as well as a
    // leftover temporary file.
    EXPECT_EQ(left, c.input.empty() ? std::vector<std::string>{} : std::vector<std::string>{"in"});
  }
}

// The steps build on each other: the forced encode turns out.grp from the text "old" into a real
// picture, which the decode half then reads.
TEST_F(GrpCommands, AnExistingOutputIsReplacedOnlyWithForce) {
  testing::writeFile(dir.native("in.bmp"), testing::buildBitmap(pictureOf(3, 24)));
  testing::writeFile(dir.native("out.grp"), std::string("old"));
  const auto refused = run({"grp", "encode", "in.bmp", "out.grp"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, u8"miroha: out.grp は既にあります (--force で置き換えます)\n");
  EXPECT_EQ(testing::readFile(dir.native("out.grp")), bytesOf("old"));
  EXPECT_EQ(run({"grp", "encode", "--force", "in.bmp", "out.grp"}).exitStatus, 0);
  EXPECT_EQ(
      testing::getU32(testing::readFile(dir.native("out.grp")), testing::kGrpBitsPerPixelField),
      24u);
  testing::writeFile(dir.native("out.bmp"), std::string("old"));
  EXPECT_EQ(run({"grp", "decode", "out.grp", "out.bmp"}).exitStatus, 1);
  EXPECT_EQ(testing::readFile(dir.native("out.bmp")), bytesOf("old"));
  EXPECT_EQ(run({"grp", "decode", "--force", "out.grp", "out.bmp"}).exitStatus, 0);
  EXPECT_NE(testing::readFile(dir.native("out.bmp")), bytesOf("old"));
}

}  // namespace
}  // namespace miroha
