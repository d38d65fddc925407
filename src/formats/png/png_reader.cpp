#include "formats/png/png_reader.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/reporting.h"
#include "io/byte_order.h"
#include "io/stream.h"

namespace miroha {
namespace {

constexpr uint32_t kSignatureSize = 8;
constexpr uint32_t kGreyLevels = 256;
constexpr uint32_t kHeadersSize = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;

constexpr MessageId kQueryError = MessageId::pngReadSizePosition;
constexpr MessageId kNotPng = MessageId::pngReadNotPng;
constexpr MessageId kDamaged = MessageId::pngReadDamaged;
constexpr MessageId kReadError = MessageId::pngReadReadFailed;
constexpr MessageId kTooLarge = MessageId::pngReadTooLarge;
constexpr MessageId kLibraryError = MessageId::pngReadLibrary;
constexpr MessageId kBitmapArea = MessageId::pngReadPurposeBitmap;
constexpr MessageId kRowsArea = MessageId::pngReadPurposeRows;
constexpr MessageId kRestoreError = MessageId::pngReadRestore;

enum Failure : int32_t { kNone, kFailedDamaged, kFailedRead, kFailedTooLarge, kFailedLibrary };

// What libpng's I/O pointer addresses: the rest of the window after the
// signature.
struct PngSource {
  Stream* stream;
  uint64_t left;
  int32_t readFailed;  // the stream failed (rather than the file ending early)
};

// Everything the reading leaves behind, outside the frame that libpng's
// error return jumps into. The caller frees both blocks.
struct PngResult {
  uint8_t* block;  // the bitmap, from memAlloc
  uint32_t size;
  uint8_t** rows;  // one pointer per PNG row, from memAlloc
  int32_t failure;
  MessageId allocPurpose;  // set when an allocation failed
  uint32_t allocSize;
};

void pngReadData(png_structp png, png_bytep data, size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->left || length > 0xFFFFFFFFu) png_error(png, "file cut short");
  if (length > 0 && source->stream->read(data, static_cast<uint32_t>(length)) != length) {
    source->readFailed = 1;
    png_error(png, "read failed");
  }
  source->left -= length;
}

// libpng's default handlers print to standard error, the command line's log
// channel. An error ends the reading through the error return; warnings (an
// index beyond the palette, a damaged ancillary chunk) are not reported.
[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

void fillHeaders(uint8_t* block, uint32_t total, uint32_t width, uint32_t height, uint32_t bitCount,
                 uint32_t entries, uint32_t imageSize) {
  block[0] = 'B';
  block[1] = 'M';
  writeLe32(block + 2, total);
  writeLe32(block + 10, kHeadersSize + 4 * entries);
  uint8_t* info = block + kBitmapFileHeaderSize;
  writeLe32(info, kBitmapInfoHeaderSize);
  writeLe32(info + 4, width);
  writeLe32(info + 8, height);  // positive: bottom-up rows
  writeLe16(info + 12, 1);
  writeLe16(info + 14, static_cast<uint16_t>(bitCount));
  writeLe32(info + 16, kBiRgb);
  writeLe32(info + 20, imageSize);
  // A full 256-entry table is the default for 8 bits.
  writeLe32(info + 32, entries == kGreyLevels ? 0 : entries);
}

// Every libpng call of one reading. libpng's error return is a longjmp into
// this frame, so every local here is trivially destructible, none is changed
// between setjmp and a longjmp, and what must survive one lives in `result`.
bool readPngImage(PngSource* source, PngResult* result) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (png == nullptr) {
    result->failure = kFailedLibrary;
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    result->failure = kFailedLibrary;
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    if (result->failure == kNone)
      result->failure = source->readFailed ? kFailedRead : kFailedDamaged;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  png_set_read_fn(png, source, pngReadData);
  png_set_sig_bytes(png, kSignatureSize);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);

  // Does a tRNS chunk make any colour transparent?
  png_bytep trans = nullptr;
  int transCount = 0;
  png_color_16p transColour = nullptr;
  bool transparency = false;
  if (png_get_tRNS(png, info, &trans, &transCount, &transColour) != 0) {
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
      for (int i = 0; i < transCount && trans != nullptr; ++i) transparency |= trans[i] != 255;
    } else {
      transparency = true;
    }
  }

  if (bitDepth == 16) png_set_strip_16(png);
  uint32_t bitCount = 32;
  uint32_t entries = 0;
  png_colorp palette = nullptr;
  int paletteCount = 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE && !transparency) {
    bitCount = 8;
    if (png_get_PLTE(png, info, &palette, &paletteCount) == 0 || paletteCount <= 0) {
      png_error(png, "no palette");
    }
    entries = static_cast<uint32_t>(std::min(paletteCount, 256));
    if (bitDepth < 8) png_set_packing(png);
  } else if (colourType == PNG_COLOR_TYPE_GRAY && !transparency) {
    bitCount = 8;
    entries = kGreyLevels;
    if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  } else if (colourType == PNG_COLOR_TYPE_RGB && !transparency) {
    bitCount = 24;
    png_set_bgr(png);
  } else {
    // Everything with alpha, from a channel or from tRNS, becomes BGRA.
    png_set_expand(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const uint64_t rowBytes = uint64_t{width} * (bitCount / 8);
  if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row layout");
  const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
  const uint64_t imageSize = stride * height;
  const uint64_t total = kHeadersSize + 4 * uint64_t{entries} + imageSize;
  if (total > kLargestBlock || uint64_t{height} * sizeof(uint8_t*) > kLargestBlock) {
    result->failure = kFailedTooLarge;
    png_error(png, "too large");
  }
  result->block = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(total)));
  if (result->block == nullptr) {
    result->allocPurpose = kBitmapArea;
    result->allocSize = static_cast<uint32_t>(total);
    png_error(png, "out of memory");
  }
  result->size = static_cast<uint32_t>(total);
  std::memset(result->block, 0, static_cast<size_t>(total));
  fillHeaders(result->block, result->size, width, height, bitCount, entries,
              static_cast<uint32_t>(imageSize));
  uint8_t* table = result->block + kHeadersSize;
  for (uint32_t i = 0; i < entries; ++i) {
    // Blue, green, red, and a fourth byte of 0.
    table[4 * i] = palette != nullptr ? palette[i].blue : static_cast<uint8_t>(i);
    table[4 * i + 1] = palette != nullptr ? palette[i].green : static_cast<uint8_t>(i);
    table[4 * i + 2] = palette != nullptr ? palette[i].red : static_cast<uint8_t>(i);
  }

  const size_t rowsSize = size_t{height} * sizeof(uint8_t*);
  result->rows = static_cast<uint8_t**>(memAlloc(rowsSize));
  if (result->rows == nullptr) {
    result->allocPurpose = kRowsArea;
    result->allocSize = static_cast<uint32_t>(rowsSize);
    png_error(png, "out of memory");
  }
  uint8_t* pixels = table + 4 * entries;
  for (uint32_t y = 0; y < height; ++y) {
    // The PNG's top row is the last row of a bottom-up bitmap.
    result->rows[y] = pixels + (height - 1 - y) * stride;
  }
  png_read_image(png, result->rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool readPng(Stream* in, uint64_t length, BitmapBlock* out, StatusContext* status) {
  if (out != nullptr) {
    out->block.reset();
    out->size = 0;
  }
  if (in == nullptr || out == nullptr) return false;
  uint64_t size = 0;
  uint64_t position = 0;
  if (!in->size(&size) || !in->tell(&position)) {
    reportError(status, kQueryError);
    return false;
  }
  const uint64_t window = position <= size ? std::min(length, size - position) : 0;

  bool ok = false;
  uint8_t signature[kSignatureSize];
  if (window < kSignatureSize || in->read(signature, kSignatureSize) != kSignatureSize ||
      png_sig_cmp(signature, 0, kSignatureSize) != 0) {
    reportError(status, kNotPng);
  } else {
    PngSource source{in, window - kSignatureSize, 0};
    PngResult result{};
    ok = readPngImage(&source, &result);
    memFree(result.rows);
    if (ok) {
      out->block.reset(result.block);
      out->size = result.size;
    } else {
      memFree(result.block);
      if (result.allocPurpose != MessageId::none) {
        reportAllocFailure(status, result.allocPurpose, result.allocSize);
      } else if (result.failure == kFailedRead) {
        reportError(status, kReadError);
      } else if (result.failure == kFailedTooLarge) {
        reportError(status, kTooLarge);
      } else if (result.failure == kFailedLibrary) {
        reportError(status, kLibraryError);
      } else {
        reportError(status, kDamaged);
      }
    }
  }

  if (!in->seek(static_cast<int64_t>(position), seekBegin)) {
    reportError(status, kRestoreError);
    out->block.reset();
    out->size = 0;
    return false;
  }
  return ok;
}

}  // namespace miroha
