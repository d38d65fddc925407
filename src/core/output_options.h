// How a job writes its files: the settings a front end chooses once for the
// whole job and hands down by value (the job, the walk, the writers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace miroha {

struct ImageEncoder;

constexpr int32_t kDefaultCompressionLevel = 9;
// 0 to 9 are zlib's levels; 10 to 12 slower ones for still smaller files.
constexpr int32_t kHighestCompressionLevel = 12;

// Which entries count as text (formats/text/text_entry.h has the test) and
// whether they are written as UTF-8.
struct TextOptions {
  // Entries that are text are written as UTF-8 instead of as stored.
  bool asUtf8 = false;
  // Extensions taken as text besides the default ones: ASCII, without the
  // dot, compared without regard to case. Shared and never changed once the
  // job starts, so that copying the options stays cheap.
  std::shared_ptr<const std::vector<std::string>> extraExtensions;
};

struct OutputOptions {
  // What pictures are written as; null: the first of the image encoders
  // (BMP). The encoder is not owned and outlives the job.
  const ImageEncoder* imageEncoder = nullptr;
  // imageEncoder only for pictures with an alpha channel; the others are
  // written with the first encoder.
  bool encoderOnlyForAlpha = false;
  // For the PNG encoder: 0 (stored) to 9 with zlib's meaning, and 10 to 12
  // for libdeflate's slower levels (see formats/png/png_encoder.h).
  int32_t compressionLevel = kDefaultCompressionLevel;
  // The guard against decompression bombs: an archive entry whose picture
  // would expand to more than 1024 times its stored size and more than
  // 64 MiB (or whose nested archive declares an index its bytes cannot
  // hold) is written as stored, with a line saying why, instead of being
  // decoded.
  bool bombGuard = true;
  TextOptions text;
};

}  // namespace miroha
