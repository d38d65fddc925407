/*
 * Answers format questions from one constant table: which encoder an option set picks, which names
 * exist, which row an extension belongs to. chooseImageFormat stores a name in OutputOptions as a
 * row pointer plus an alpha-only flag, and encoderFor resolves that pair again for each picture.
 * The table is static, so those pointers stay valid for the whole run.
 */
#include "output/image_encoders.h"

#include <algorithm>

#include "formats/bmp/bmp_writer.h"
#include "formats/png/png_encoder.h"
#include "formats/webp/webp_encoder.h"

namespace miroha {
namespace {

constexpr char kAlphaSuffix[] = "-alpha";

bool encodeBmp(Stream* out, Stream* bitmap, uint64_t length, const OutputOptions&) {
  return writeBmpFromStream(out, bitmap, length);
}

bool encodePngFile(Stream* out, Stream* bitmap, uint64_t length, const OutputOptions& options) {
  return writePngFromStream(out, bitmap, length, options.compressionLevel, /*slowerLevels=*/true);
}

// The BMP writer holds a few rows and its output blocks.
uint64_t bmpWorkMemory(uint64_t width, uint64_t rows, uint32_t) { return 8 * rows + 32 * width; }

// Row order carries meaning: the first row is the default, and the choices are listed in this
// order.
constexpr ImageEncoder kEncoders[] = {
    {"bmp", "BMP", ".bmp", false, encodeBmp, bmpFileSize, bmpWorkMemory},
    {"png", "PNG", ".png", true, encodePngFile, nullptr, pngWorkMemory},
    {"webp", "WebP", ".webp", true, encodeWebp, nullptr, webpWorkMemory},
};

}  // namespace

std::span<const ImageEncoder> imageEncoders() { return kEncoders; }

const ImageEncoder& defaultImageEncoder() { return kEncoders[0]; }

// With "png-alpha" chosen, a picture with alpha gets the PNG row and an opaque one the BMP row.
const ImageEncoder& encoderFor(const OutputOptions& options, bool pictureHasAlpha) {
  if (options.imageEncoder == nullptr || (options.encoderOnlyForAlpha && !pictureHasAlpha)) {
    return defaultImageEncoder();
  }
  return *options.imageEncoder;
}

std::vector<ImageFormatChoice> imageFormatChoices() {
  std::vector<ImageFormatChoice> choices;
  for (const ImageEncoder& encoder : kEncoders) {
    choices.push_back({encoder.name, &encoder, false});
    if (encoder.keepsAlpha) {
      std::string name = encoder.name;
      name += kAlphaSuffix;
      choices.push_back({std::move(name), &encoder, true});
    }
  }
  return choices;
}

std::vector<std::string> imageFormatNames() {
  std::vector<std::string> names;
  for (ImageFormatChoice& choice : imageFormatChoices()) names.push_back(std::move(choice.name));
  return names;
}

bool chooseImageFormat(std::string_view name, OutputOptions* options) {
  for (const ImageEncoder& encoder : kEncoders) {
    // "bmp-alpha" matches nothing, since BMP does not keep alpha. A plain "png" also clears a flag
    // left by an earlier choice.
    const bool alphaRule = encoder.keepsAlpha && name == std::string(encoder.name) + kAlphaSuffix;
    if (name == encoder.name || alphaRule) {
      options->imageEncoder = &encoder;
      options->encoderOnlyForAlpha = alphaRule;
      return true;
    }
  }
  return false;
}

uint64_t encoderWorkMemory(const OutputOptions& options, uint64_t width, uint64_t rows,
                           uint32_t bitCount) {
  uint64_t most = 0;
  // Both alpha outcomes are tried and the larger need wins. The BMP row alone asks 8 * 50 + 32 *
  // 100 = 3600 bytes for 100 x 50 pixels.
  for (const bool alpha : {false, true}) {
    const ImageEncoder& encoder = encoderFor(options, alpha);
    if (encoder.workMemory != nullptr) {
      most = std::max(most, encoder.workMemory(width, rows, bitCount));
    }
  }
  return most;
}

std::string imageFormatName(const OutputOptions& options) {
  const ImageEncoder& encoder =
      options.imageEncoder != nullptr ? *options.imageEncoder : defaultImageEncoder();
  std::string name = encoder.name;
  // The flag changes nothing when the default encoder is chosen, so no suffix is added that
  // chooseImageFormat would reject.
  if (options.encoderOnlyForAlpha && &encoder != &defaultImageEncoder()) name += kAlphaSuffix;
  return name;
}

const ImageEncoder* encoderForExtension(std::string_view extension) {
  for (const ImageEncoder& encoder : kEncoders) {
    // The match is exact, dot and case included: "png" and ".PNG" both give null.
    if (extension == encoder.extension) return &encoder;
  }
  return nullptr;
}

}  // namespace miroha
