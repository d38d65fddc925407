// Pictures written and read by tools no one here wrote: ImageMagick writes
// BMP variants of one picture, Pillow (and ImageMagick for alpha) decodes
// files back to pixels, pngcheck checks PNG structure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/temp_dir.h"

namespace miroha::testing {

// Program paths; the tests need them (the set-up script installs them).
std::string imageMagickPath();
std::string pythonPath();  // a python3 that has Pillow
std::string pngcheckPath();

// Runs a tool; fails the current test (and returns false) when it exits
// non-zero, showing its output.
bool runTool(const std::string& program, const std::vector<std::string>& arguments,
             std::string* output = nullptr);

struct DecodedImage {
  std::string mode;  // Pillow's mode of the file as read ("P", "RGB", "RGBA", "1", ...)
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes rgba;  // top row first, 4 bytes a pixel
};
// Pillow's reading of each file, converted to RGBA.
std::vector<DecodedImage> decodeWithPillow(const std::vector<std::string>& files);
// ImageMagick's reading of a file as 8-bit RGBA, top row first.
Bytes decodeWithImageMagick(const std::string& file);

// One BMP file of the test picture in a given form.
struct BmpVariant {
  std::string name;
  std::string writer;  // which tool wrote it, and what was done to it in code
  Bytes file;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitCount;     // of the source
  uint32_t compression;  // of the source
  bool topDown;
  bool alpha;  // fourth bytes carry varying alpha
  // RGBA as Pillow decodes the file; alpha from ImageMagick where `alpha`, and
  // ImageMagick's reading for RLE4, which Pillow gets wrong.
  Bytes reference;
};

constexpr uint32_t kPictureWidth = 37;
constexpr uint32_t kPictureHeight = 21;

// Writes the variants into `dir` and decodes each with the third-party tools.
// They are 37 x 21 pixels, so that rows of every depth but 32 bits carry
// padding (ImageMagick's RLE8 writer lets the last run of a row cover it).
std::vector<BmpVariant> makeBmpVariants(const TempDir& dir);

// A run-length bitmap of the test picture at another size: its file and the
// RGBA it stands for, top row first, as ImageMagick reads the same picture
// written without compression.
struct RunLengthSample {
  Bytes file;
  Bytes reference;
};
// Written by ImageMagick (RLE8, 200 colours).
RunLengthSample imageMagickRle8(const TempDir& dir, uint32_t width, uint32_t height);
// RLE4 encoded here from ImageMagick's 16-colour rows, with one more run in
// every row covering the row's padding, as ImageMagick does for RLE8.
RunLengthSample rle4IntoPadding(const TempDir& dir, uint32_t width, uint32_t height);

// Encodes plain 4-bit rows (bottom-up, `stride` bytes each) as RLE4, with
// encoded and absolute runs. The test's own encoder: no tool here writes RLE4.
Bytes encodeRle4(const Bytes& rows, uint32_t width, uint32_t height, uint32_t stride,
                 bool coverPadding = false);

}  // namespace miroha::testing
