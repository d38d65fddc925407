#include "formats/png/png_encoder.h"

#include <png.h>

#include <cstring>

#include "core/memory.h"
#include "io/byte_order.h"
#include "io/stream.h"
#include "formats/bmp/bitmap.h"
#include "platform/clock.h"

namespace miroha {
namespace {

// What libpng's I/O pointer addresses during one encoding.
struct PngSink {
  Stream* stream;
  // Non-zero once a write or flush failed or libpng raised an error.
  int32_t failed;
};

// libpng's write callback. A short write only marks the sink: libpng goes on
// and the failure shows in the result.
void pngWriteData(png_structp png, png_bytep data, size_t length) {
  if (png == nullptr || data == nullptr || length == 0) return;
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink == nullptr) return;
  if (length > 0xFFFFFFFFu || sink->stream->write(data, static_cast<uint32_t>(length)) != length) {
    sink->failed = 1;
  }
}

void pngFlushData(png_structp png) {
  if (png == nullptr) return;
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink == nullptr) return;
  if (!sink->stream->flush()) sink->failed = 1;
}

void pngRowDone(png_structp, png_uint_32, int) {}

// libpng's default handlers print to standard error, which is the command
// line's log channel. An error still ends the encoding through the error
// return; warnings are not reported.
[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// zlib's default level, for levels outside 0 to 9.
constexpr int kZlibDefaultLevel = -1;
constexpr int kZlibMemLevel = 9;
constexpr size_t kCompressionBufferSize = 64 * 1024;
// Keyword of the tEXt chunk carrying the time of writing.
constexpr char kCreatedTimeKey[] = "Created Time";

struct PngLayout {
  int bitDepth;
  int colourType;
  const png_color* palette;  // paletted layouts only
  int paletteCount;
  bool bgr;     // rows hold blue, green, red (and alpha)
  bool filler;  // rows hold a fourth byte after each pixel that is not written
};

// Every libpng call of one encoding. libpng's error return is a longjmp into
// this frame, so every local here is trivially destructible and none is
// changed between setjmp and a possible longjmp except through the sink.
bool writePngImage(Stream* out, uint8_t** rows, uint32_t width, uint32_t height,
                   const PngLayout& layout, int32_t level) {
  PngSink sink{out, 1};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }

  sink.failed = 0;
  if (setjmp(png_jmpbuf(png)) != 0) {
    sink.failed = 1;
  } else {
    png_set_write_status_fn(png, pngRowDone);
    png_set_write_fn(png, &sink, pngWriteData, pngFlushData);
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_set_compression_level(png, static_cast<uint32_t>(level) < 10 ? level : kZlibDefaultLevel);
    // zlib's largest hash table: slightly smaller files at the same speed.
    png_set_compression_mem_level(png, kZlibMemLevel);
    // Large IDAT chunks: fewer chunk headers and fewer writes to the stream.
    png_set_compression_buffer_size(png, kCompressionBufferSize);
    png_set_IHDR(png, info, width, height, layout.bitDepth, layout.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.palette != nullptr) {
      png_set_PLTE(png, info, layout.palette, layout.paletteCount);
      // Indices at or above the colour count are written as they are. libpng
      // 1.6 would end such an image with an error after its last row; older
      // versions, for which this design was made, never checked.
      png_set_check_for_invalid_index(png, 0);
    }

    png_time stamp;
    png_convert_from_time_t(&stamp, platform::calendarTime());
    png_set_tIME(png, info, &stamp);
    char stampText[29] = {};
    png_convert_to_rfc1123_buffer(stampText, &stamp);
    char key[sizeof(kCreatedTimeKey)];
    std::memcpy(key, kCreatedTimeKey, sizeof(kCreatedTimeKey));
    png_text text;
    std::memset(&text, 0, sizeof(text));
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key;
    text.text = stampText;
    text.text_length = std::strlen(stampText);
    png_set_text(png, info, &text, 1);

    if (layout.bgr) png_set_bgr(png);
    png_write_info(png, info);
    if (layout.filler) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows);
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  return sink.failed == 0;
}

}  // namespace

bool writePngTrueColour(Stream* out, uint8_t** rows, int32_t width, int32_t height, bool hasAlpha,
                        int32_t level) {
  if (out == nullptr || rows == nullptr || width < 0 || height < 0) return false;
  const PngLayout layout{
      8, hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, nullptr, 0, true, false};
  return writePngImage(out, rows, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                       layout, level);
}

namespace {

// True-colour rows straight from a bitmap's own pixels: 3 bytes a pixel, or
// 4 with the fourth byte written as alpha or left out.
bool writePngFromRows(Stream* out, uint8_t** rows, int32_t width, int32_t height,
                      uint32_t bytesPerPixel, bool hasAlpha, int32_t level) {
  const bool four = bytesPerPixel == 4;
  const PngLayout layout{8,       hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                         nullptr, 0,
                         true,    four && !hasAlpha};
  return writePngImage(out, rows, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                       layout, level);
}

}  // namespace

bool writePngIndexed(Stream* out, uint8_t** rows, int32_t width, int32_t height, int32_t bitDepth,
                     const uint8_t* colourTable, uint32_t colourCount, int32_t level) {
  if (out == nullptr || rows == nullptr || width < 0 || height < 0) return false;
  if (colourTable == nullptr || colourCount == 0) return false;
  if (bitDepth != 1 && bitDepth != 4 && bitDepth != 8) return false;
  const uint32_t limit = 1u << bitDepth;
  if (colourCount > limit) colourCount = limit;

  // RGBQUAD entries (blue, green, red, reserved) to PNG's red, green, blue.
  MemPtr<png_color> palette = memAllocPtr<png_color>(colourCount * sizeof(png_color));
  if (!palette) return false;
  for (uint32_t i = 0; i < colourCount; ++i) {
    palette.get()[i].red = colourTable[4 * i + 2];
    palette.get()[i].green = colourTable[4 * i + 1];
    palette.get()[i].blue = colourTable[4 * i];
  }
  const PngLayout layout{
      bitDepth, PNG_COLOR_TYPE_PALETTE, palette.get(), static_cast<int>(colourCount), false, false};
  return writePngImage(out, rows, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                       layout, level);
}

bool encodePng(Stream* out, const uint8_t* info, const uint8_t* bits, int32_t level) {
  BitmapHeader header;
  if (out == nullptr || bits == nullptr || !parseBitmapHeader(info, &header)) return false;
  const uint32_t rowCount = header.rows;
  MemPtr<uint8_t*> rows = memAllocPtr<uint8_t*>(uint64_t{rowCount} * sizeof(uint8_t*));
  if (!rows) return false;

  if (header.bitCount <= 8) {
    BitmapBlock expanded;
    if (!expandRleBitmap(info, bits, &expanded)) return false;
    if (expanded.block) {
      info = expanded.block.get() + kBitmapFileHeaderSize;
      if (!parseBitmapHeader(info, &header)) return false;
      bits = info + header.headerSize;
    }
    // libpng only reads the rows it is given.
    uint8_t* pixels = const_cast<uint8_t*>(bits);
    for (uint32_t k = 0; k < rowCount; ++k) {
      const uint32_t memoryRow = header.height > 0 ? rowCount - 1 - k : k;
      rows.get()[k] = pixels + uint64_t{memoryRow} * header.stride;
    }
    const uint32_t limit = 1u << header.bitCount;
    const uint32_t colours = header.clrUsed == 0 || header.clrUsed > limit ? limit : header.clrUsed;
    return writePngIndexed(out, rows.get(), header.width, static_cast<int32_t>(rowCount),
                           header.bitCount, info + kBitmapInfoHeaderSize, colours, level);
  }

  // 24-bit pixels, and 32-bit ones laid out as blue, green, red and a fourth
  // byte, go to libpng as they are: no copy of the picture.
  const uint8_t* masks = info + kBitmapInfoHeaderSize;
  const bool plain32 = header.bitCount == 32 &&
                       (header.compression == kBiRgb ||
                        (header.compression == kBiBitfields && readLe32(masks) == 0x00FF0000 &&
                         readLe32(masks + 4) == 0x0000FF00 && readLe32(masks + 8) == 0x000000FF));
  if (header.bitCount == 24 || plain32) {
    uint8_t* pixels = const_cast<uint8_t*>(bits);  // libpng only reads the rows it is given
    for (uint32_t k = 0; k < rowCount; ++k) {
      const uint32_t memoryRow = header.height > 0 ? rowCount - 1 - k : k;
      rows.get()[k] = pixels + uint64_t{memoryRow} * header.stride;
    }
    const bool hasAlpha = plain32 && bitmapHasAlpha(info, bits);
    return writePngFromRows(out, rows.get(), header.width, static_cast<int32_t>(rowCount),
                            header.bitCount / 8, hasAlpha, level);
  }

  BitmapBlock converted;
  if (!convertTo32Bit(info, bits, &converted)) return false;
  const uint8_t* info32 = converted.block.get() + kBitmapFileHeaderSize;
  uint8_t* pixels = converted.block.get() + kBitmapFileHeaderSize + kBitmapInfoHeaderSize;
  const bool hasAlpha = bitmapHasAlpha(info32, pixels);
  const uint32_t width = static_cast<uint32_t>(header.width);
  const uint64_t rowBytes = uint64_t{width} * 4;
  for (uint32_t k = 0; k < rowCount; ++k) {
    uint8_t* row = pixels + uint64_t{rowCount - 1 - k} * rowBytes;
    if (!hasAlpha) narrowPixelsTo24(row, row, width);
    rows.get()[k] = row;
  }
  return writePngTrueColour(out, rows.get(), header.width, static_cast<int32_t>(rowCount), hasAlpha,
                            level);
}

bool writePngFromMemory(Stream* out, const uint8_t* block, uint64_t length, int32_t level) {
  if (!checkBitmapMemory(block, length, nullptr)) return false;
  const uint8_t* info = block + kBitmapFileHeaderSize;
  return encodePng(out, info, info + bitmapHeaderSize(info), level);
}

bool writePngFromStream(Stream* out, Stream* in, uint64_t length, int32_t level) {
  LoadedBitmap loaded;
  if (!loadBitmap(in, length, &loaded, nullptr)) return false;
  bool result = writePngFromMemory(out, loaded.bytes, loaded.total, level);
  if (!in->seek(static_cast<int64_t>(loaded.savedPosition), seekBegin)) result = false;
  return result;
}

}  // namespace miroha
