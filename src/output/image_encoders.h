// The formats pictures are written in, as one table: a row per encoder with
// its name (as `-f` takes it), its file extension, whether it keeps an alpha
// channel, and the function that writes a bitmap. The image output, `-f` and
// its help, the dialog's choices and `grp decode` all read it; an encoder
// outside the table (a test's) works through OutputOptions just the same.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/output_options.h"

namespace miroha {

class Stream;

// Writes the accepted bitmap in the window of `bitmap` (its first byte,
// `length` bytes) to `out` as a whole file; false when it could not (the
// bitmap not accepted, or a read or write failed). `bitmap` is left where
// it was.
using EncodeImage = bool (*)(Stream* out, Stream* bitmap, uint64_t length,
                             const OutputOptions& options);

// The size of the file an encoder writes for the bitmap whose
// BITMAPINFOHEADER is `info`, from its header and whether it has alpha; 0
// when the header does not tell it.
using EncodedSize = uint64_t (*)(const uint8_t* info, bool hasAlpha);

// What an encoder holds besides the bitmap it reads while it writes a
// picture of `width` x `rows` pixels of `bitCount` bits: its rows, buffers
// and the compressor's state.
using EncoderMemory = uint64_t (*)(uint64_t width, uint64_t rows, uint32_t bitCount);

struct ImageEncoder {
  const char* name;       // "png", as `-f` takes it
  const char* label;      // "PNG", as the choices of the windows name the format
  const char* extension;  // ".png"
  bool keepsAlpha;        // whether a picture's alpha channel survives it
  EncodeImage encode;
  // Null: the size is known only once the file is made (compressed data).
  EncodedSize fileSize = nullptr;
  // Null: nothing beyond a few rows.
  EncoderMemory workMemory = nullptr;
};

// The built-in encoders; the first (BMP) is the default.
std::span<const ImageEncoder> imageEncoders();
const ImageEncoder& defaultImageEncoder();
// The encoder a job's options choose for a picture that has, or has not, an
// alpha channel.
const ImageEncoder& encoderFor(const OutputOptions& options, bool pictureHasAlpha);

// A picture format a user can choose: an encoder for every picture, or (for
// an encoder that keeps alpha) that encoder for pictures with an alpha
// channel and the default one for the others.
struct ImageFormatChoice {
  std::string name;  // "png", "png-alpha"
  const ImageEncoder* encoder;
  bool onlyForAlpha;
};
// The choices in table order: each encoder by its name, followed, when it
// keeps alpha, by "<name>-alpha". The windows, `-f` and its help list them.
std::vector<ImageFormatChoice> imageFormatChoices();
// Their names.
std::vector<std::string> imageFormatNames();
// Sets the encoder and its alpha rule of `options` from a name of
// imageFormatNames(); false (options unchanged) for any other.
bool chooseImageFormat(std::string_view name, OutputOptions* options);
// What the encoders `options` may choose (for a picture with alpha or
// without) hold at most besides the bitmap, for a picture of `width` x
// `rows` pixels of `bitCount` bits: the encoder's share of a picture's work.
uint64_t encoderWorkMemory(const OutputOptions& options, uint64_t width, uint64_t rows,
                           uint32_t bitCount);

// The name of imageFormatNames() that `options` stands for.
std::string imageFormatName(const OutputOptions& options);
// The encoder whose extension is `extension` (".png"); null for none.
const ImageEncoder* encoderForExtension(std::string_view extension);

}  // namespace miroha
