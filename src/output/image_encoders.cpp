#include "output/image_encoders.h"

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

constexpr ImageEncoder kEncoders[] = {
    {"bmp", "BMP", ".bmp", false, encodeBmp},
    {"png", "PNG", ".png", true, encodePngFile},
    {"webp", "WebP", ".webp", true, encodeWebp},
};

}  // namespace

std::span<const ImageEncoder> imageEncoders() { return kEncoders; }

const ImageEncoder& defaultImageEncoder() { return kEncoders[0]; }

const ImageEncoder& encoderFor(const OutputOptions& options, bool pictureHasAlpha) {
  if (options.imageEncoder == nullptr || (options.encoderOnlyForAlpha && !pictureHasAlpha)) {
    return defaultImageEncoder();
  }
  return *options.imageEncoder;
}

std::vector<std::string> imageFormatNames() {
  std::vector<std::string> names;
  for (const ImageEncoder& encoder : kEncoders) {
    names.emplace_back(encoder.name);
    if (encoder.keepsAlpha) names.push_back(std::string(encoder.name) + kAlphaSuffix);
  }
  return names;
}

bool chooseImageFormat(std::string_view name, OutputOptions* options) {
  for (const ImageEncoder& encoder : kEncoders) {
    const bool alphaRule = encoder.keepsAlpha && name == std::string(encoder.name) + kAlphaSuffix;
    if (name == encoder.name || alphaRule) {
      options->imageEncoder = &encoder;
      options->encoderOnlyForAlpha = alphaRule;
      return true;
    }
  }
  return false;
}

std::string imageFormatName(const OutputOptions& options) {
  const ImageEncoder& encoder =
      options.imageEncoder != nullptr ? *options.imageEncoder : defaultImageEncoder();
  std::string name = encoder.name;
  if (options.encoderOnlyForAlpha && &encoder != &defaultImageEncoder()) name += kAlphaSuffix;
  return name;
}

const ImageEncoder* encoderForExtension(std::string_view extension) {
  for (const ImageEncoder& encoder : kEncoders) {
    if (extension == encoder.extension) return &encoder;
  }
  return nullptr;
}

}  // namespace miroha
