#include "formats/png/png_encoder.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/memory.h"
#include "io/byte_order.h"
#include "io/stream.h"
#include "formats/bmp/bitmap.h"
#include "formats/png/png_filter.h"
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
constexpr int kZlibDefaultLevel = 6;
constexpr int kZlibMemLevel = 9;
constexpr size_t kCompressionBufferSize = 64 * 1024;
// Keyword of the tEXt chunk carrying the time of writing.
constexpr char kCreatedTimeKey[] = "Created Time";
constexpr png_byte kIdat[] = {'I', 'D', 'A', 'T', 0};
constexpr png_byte kIend[] = {'I', 'E', 'N', 'D', 0};

// What one picture's compression is asked for.
struct Compression {
  int zlibLevel;     // 0 to 9: the level class of the stream header, and zlib's level
  int deflateLevel;  // 10 to 12: libdeflate's slower levels; -1: chosen for the picture
};

// libdeflate's level for each of zlib's: the first whose files are no larger
// than zlib's at that level with libpng's settings (filtered rows, the
// largest hash table, Z_FILTERED), as bench/png_bench measures them. Drawn
// pictures (flat areas, gradients, hard edges) and noisy ones (photographs,
// with noise in every pixel) differ: on noise zlib's strategy for filtered
// rows beats libdeflate's faster levels by about 3 %, and only its
// near-optimal level 10 is no larger.
constexpr int kDrawnLevels[10] = {0, 1, 1, 3, 4, 6, 7, 8, 10, 10};
constexpr int kNoisyLevels[10] = {0, 1, 1, 1, 10, 10, 10, 10, 10, 10};
// A picture is noisy when libdeflate's fastest level packs samples of its
// filtered rows to more than a fifth of their size (photographs come to
// about a third or half, drawn pictures to a tenth or less). A nearly flat
// one, packed to less than a thirtieth, goes to zlib at levels 8 and 9:
// there its long lazy search finds matches libdeflate's levels up to 11 do
// not (files a seventh smaller), and quickly.
constexpr size_t kNoisyNumerator = 1;
constexpr size_t kNoisyDenominator = 5;
constexpr size_t kFlatNumerator = 1;
constexpr size_t kFlatDenominator = 30;
constexpr int kFlatToZlibFrom = 8;
// Rows that hardly compress (heavy noise: samples packed to more than
// three fifths of their size) leave nothing for a longer search to
// find; only the Huffman codes of the literals gain. libdeflate's fastest
// level packs them as small as zlib's 9 does (bench/png_bench's noise
// pictures) in a third of the time of its near-optimal level 10, which the
// noisy mapping would choose. Below that share (noise over a smooth
// picture, a photograph) matches still pay and the noisy mapping holds.
constexpr size_t kHardlyNumerator = 3;
constexpr size_t kHardlyDenominator = 5;
constexpr int kHardlyLevel = 1;
// Samples shorter than this in all say nothing of the kind: on a few
// hundred bytes no compressor gains, whatever the rows hold.
constexpr size_t kHardlyFrom = 32 * 1024;
constexpr size_t kSamples = 8;
constexpr size_t kSampleSize = 32 * 1024;

Compression compressionFor(int32_t level, bool slowerLevels) {
  if (slowerLevels && level >= 10 && level <= kHighestCompressionLevel) return {9, level};
  return {level >= 0 && level <= 9 ? level : kZlibDefaultLevel, -1};
}

struct PngLayout {
  int bitDepth;
  int colourType;
  const png_color* palette;  // paletted layouts only
  int paletteCount;
  bool bgr;     // rows hold blue, green, red (and alpha)
  bool filler;  // rows hold a fourth byte after each pixel that is not written
};

// The compressed image data: one zlib stream.
struct ImageData {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

// libdeflate's compressors, one per level and thread, made on first use:
// making one costs more than compressing a small picture.
struct Compressors {
  libdeflate_compressor* byLevel[kHighestCompressionLevel + 1] = {};
  ~Compressors() {
    for (libdeflate_compressor* compressor : byLevel) libdeflate_free_compressor(compressor);
  }
  libdeflate_compressor* at(int level) {
    if (byLevel[level] == nullptr) byLevel[level] = libdeflate_alloc_compressor(level);
    return byLevel[level];
  }
};
thread_local Compressors compressors;

std::atomic<uint64_t> deflateLimit{kPngDeflateLimit};

// zlib's level class (FLEVEL) for a level: what zlib writes into the header.
int levelClass(int zlibLevel) {
  if (zlibLevel < 2) return 0;
  if (zlibLevel < 6) return 1;
  return zlibLevel == 6 ? 2 : 3;
}

// One row as the file holds it, from a row as the bitmap holds it: red,
// green, blue (and alpha) from blue, green, red (and alpha or a filler).
void toFileOrder(const uint8_t* source, uint32_t width, const PngLayout& layout, uint32_t rowBytes,
                 uint8_t* row) {
  if (!layout.bgr) {
    std::memcpy(row, source, rowBytes);
    return;
  }
  const bool alpha = layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA;
  const uint32_t in = alpha || layout.filler ? 4 : 3;
  const uint32_t out = alpha ? 4 : 3;
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* pixel = source + size_t{x} * in;
    uint8_t* target = row + size_t{x} * out;
    target[0] = pixel[2];
    target[1] = pixel[1];
    target[2] = pixel[0];
    if (alpha) target[3] = pixel[3];
  }
}

// How well the filtered rows pack (see kNoisyLevels): samples spread over
// them, packed by libdeflate's fastest level; the sampled and the packed
// bytes. Nothing sampled when the buffers cannot be had.
struct Sampled {
  size_t in = 0;
  size_t out = 0;
};
Sampled sample(const uint8_t* rows, size_t size) {
  libdeflate_compressor* fastest = compressors.at(1);
  const size_t length = size / kSamples < kSampleSize ? size / kSamples : kSampleSize;
  if (fastest == nullptr || length == 0) return {};
  const size_t bound = libdeflate_deflate_compress_bound(fastest, length);
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[bound]);
  if (packed == nullptr) return {};
  Sampled sampled;
  for (size_t i = 0; i < kSamples; ++i) {
    const uint8_t* at = rows + (size - length) / (kSamples - 1) * i;
    const size_t got = libdeflate_deflate_compress(fastest, at, length, packed.get(), bound);
    sampled.in += length;
    sampled.out += got != 0 ? got : length;
  }
  return sampled;
}

// From this libdeflate level on (the levels past zlib's), several ways of
// filtering are tried and the one that packs smallest kept: libpng's choice
// per row among all filters, no filter (what packs paletted and drawn
// pictures best, as a rule), and each filter alone. Each way is judged by
// its size at kJudgedAt's level (a level 12 picture by level 12 itself),
// and the winner compressed at the level asked for; on a tie the earlier
// way, libpng's, is kept.
constexpr int kStrategyLevelsFrom = 10;
constexpr int kJudgedAt[kHighestCompressionLevel + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 9, 12};
constexpr uint8_t kFilterWays[] = {
    0, kPngFilterNone, kPngFilterSub, kPngFilterUp, kPngFilterAverage, kPngFilterPaeth};

// The filters of the way that packs smallest (see kStrategyLevelsFrom), of
// those `allowed` leaves (0 in kFilterWays: all of them); `filterRows`
// fills `filtered` (`total` bytes) for a way. 0 when no compressor or
// buffer could be had.
template <typename FilterRows>
uint8_t bestFilters(uint8_t allowed, int level, size_t total, const FilterRows& filterRows,
                    const uint8_t* filtered) {
  libdeflate_compressor* judge = compressors.at(kJudgedAt[level]);
  if (judge == nullptr) return 0;
  const size_t bound = libdeflate_zlib_compress_bound(judge, total);
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[bound]);
  if (packed == nullptr) return 0;
  uint8_t best = 0;
  size_t bestSize = 0;
  for (const uint8_t way : kFilterWays) {
    const uint8_t filters = way == 0 ? allowed : way & allowed;
    // A filter the picture's size leaves out is not a way of its own.
    if (filters == 0 || (way != 0 && filters == allowed && best != 0)) continue;
    filterRows(filters);
    const size_t size = libdeflate_zlib_compress(judge, filtered, total, packed.get(), bound);
    if (size != 0 && (best == 0 || size < bestSize)) {
      best = filters;
      bestSize = size;
    }
  }
  return best;
}

// Filters every row as libpng would and compresses them in one call. False
// when the picture is beyond kPngDeflateLimit or a buffer cannot be had:
// zlib through libpng then writes it.
bool deflateImage(uint8_t** rows, uint32_t width, uint32_t height, const PngLayout& layout,
                  const Compression& compression, ImageData* data) {
  const uint32_t channels = layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                            : layout.colourType == PNG_COLOR_TYPE_RGB     ? 3
                                                                          : 1;
  const uint64_t rowBits = uint64_t{width} * channels * static_cast<uint32_t>(layout.bitDepth);
  const uint64_t rowBytes = (rowBits + 7) / 8;
  const uint64_t total = (rowBytes + 1) * height;
  if (width == 0 || height == 0 || total > deflateLimit.load(std::memory_order_relaxed)) {
    return false;
  }
  const uint32_t bytesPerPixel = layout.bitDepth < 8 ? 1 : channels;
  const uint32_t n = static_cast<uint32_t>(rowBytes);

  std::unique_ptr<uint8_t[]> filtered(new (std::nothrow) uint8_t[total]);
  // Two rows in file order (this one and the one above) and the candidates.
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[size_t{n} * 6]);
  if (filtered == nullptr || work == nullptr) return false;
  const uint8_t allowed = pngFiltersFor(width, height);
  // Filters every row with the filters `chosen` allows (libpng's choice
  // among them per row).
  const auto filterRows = [&](uint8_t chosen) {
    uint8_t* current = work.get();
    uint8_t* above = current + n;
    uint8_t* scratch = above + n;
    for (uint32_t k = 0; k < height; ++k) {
      toFileOrder(rows[k], width, layout, n, current);
      filterPngRow(current, k == 0 ? nullptr : above, n, bytesPerPixel, chosen, scratch,
                   filtered.get() + size_t{k} * (n + 1));
      std::swap(current, above);
    }
  };
  if (compression.deflateLevel >= kStrategyLevelsFrom) {
    const uint8_t best =
        bestFilters(allowed, compression.deflateLevel, total, filterRows, filtered.get());
    if (best == 0) return false;
    filterRows(best);
  } else {
    filterRows(allowed);
  }
  work.reset();

  int level = compression.deflateLevel;
  if (level < 0) {
    const int zlibLevel = compression.zlibLevel;
    level = kDrawnLevels[zlibLevel];
    if (level != kNoisyLevels[zlibLevel] || zlibLevel >= kFlatToZlibFrom) {
      const Sampled sampled = sample(filtered.get(), total);
      if (sampled.in >= kHardlyFrom &&
          sampled.out * kHardlyDenominator > sampled.in * kHardlyNumerator) {
        level = kHardlyLevel;
      } else if (sampled.out * kNoisyDenominator > sampled.in * kNoisyNumerator) {
        level = kNoisyLevels[zlibLevel];
      } else if (zlibLevel >= kFlatToZlibFrom &&
                 sampled.out * kFlatDenominator < sampled.in * kFlatNumerator) {
        return false;
      }
    }
  }
  libdeflate_compressor* compressor = compressors.at(level);
  if (compressor == nullptr) return false;
  const size_t bound = libdeflate_zlib_compress_bound(compressor, total);
  data->bytes.reset(new (std::nothrow) uint8_t[bound]);
  if (data->bytes == nullptr) return false;
  data->size = libdeflate_zlib_compress(compressor, filtered.get(), total, data->bytes.get(), bound);
  if (data->size < 2) return false;
  // The header as zlib writes it for the level (a 32 KiB window, no
  // dictionary, the level class), with its check bits.
  const unsigned header = 0x7800u | static_cast<unsigned>(levelClass(compression.zlibLevel)) << 6;
  data->bytes[0] = 0x78;
  data->bytes[1] = static_cast<uint8_t>((header | (31 - header % 31)) & 0xFF);
  return true;
}

// Every libpng call of one encoding. libpng's error return is a longjmp into
// this frame, so every local here is trivially destructible and none is
// changed between setjmp and a possible longjmp except through the sink.
// `data` is the image data compressed already, or null for zlib to compress
// the rows through libpng.
bool writePngImage(Stream* out, uint8_t** rows, uint32_t width, uint32_t height,
                   const PngLayout& layout, const Compression& compression,
                   const ImageData* data) {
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
    png_set_compression_level(png, compression.zlibLevel);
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

    if (data == nullptr && layout.bgr) png_set_bgr(png);
    png_write_info(png, info);
    if (data != nullptr) {
      // The stream in chunks of the size libpng's own would have, then the
      // end; the chunks before were written by png_write_info.
      for (size_t at = 0; at < data->size; at += kCompressionBufferSize) {
        const size_t left = data->size - at;
        png_write_chunk(png, kIdat, data->bytes.get() + at,
                        left < kCompressionBufferSize ? left : kCompressionBufferSize);
      }
      png_write_chunk(png, kIend, nullptr, 0);
    } else {
      if (layout.filler) png_set_filler(png, 0, PNG_FILLER_AFTER);
      png_write_image(png, rows);
      png_write_end(png, info);
    }
  }
  png_destroy_write_struct(&png, &info);
  return sink.failed == 0;
}

// Compresses with libdeflate where it can, then writes the file.
bool writePng(Stream* out, uint8_t** rows, uint32_t width, uint32_t height,
              const PngLayout& layout, const Compression& compression) {
  ImageData data;
  const bool deflated = deflateImage(rows, width, height, layout, compression, &data);
  return writePngImage(out, rows, width, height, layout, compression, deflated ? &data : nullptr);
}

}  // namespace

namespace {

bool trueColour(Stream* out, uint8_t** rows, int32_t width, int32_t height, bool hasAlpha,
                const Compression& compression) {
  if (out == nullptr || rows == nullptr || width < 0 || height < 0) return false;
  const PngLayout layout{
      8, hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, nullptr, 0, true, false};
  return writePng(out, rows, static_cast<uint32_t>(width), static_cast<uint32_t>(height), layout,
                  compression);
}

// True-colour rows straight from a bitmap's own pixels: 3 bytes a pixel, or
// 4 with the fourth byte written as alpha or left out.
bool trueColourFromRows(Stream* out, uint8_t** rows, int32_t width, int32_t height,
                        uint32_t bytesPerPixel, bool hasAlpha, const Compression& compression) {
  const bool four = bytesPerPixel == 4;
  const PngLayout layout{8,       hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                         nullptr, 0,
                         true,    four && !hasAlpha};
  return writePng(out, rows, static_cast<uint32_t>(width), static_cast<uint32_t>(height), layout,
                  compression);
}

// From this level on (the levels past zlib's) a paletted picture is also
// tried with its palette in other orders: the one whose rows, unfiltered,
// pack smallest at a fast level is compressed in full and kept when it packs
// smaller than the picture's own order. The orders: the colours in the order the rows first use them (neighbouring
// indices for neighbouring colours of the drawing, which the filters and
// the matches like), and by how often they are used (the commonest first).
// Every pixel keeps its colour: the palette keeps every entry (unused ones
// after the used, in their own order) and the indices are renumbered with
// it. A picture with an index past its palette keeps its order, as such an
// index names no colour to move.
constexpr int kPaletteOrdersFrom = 10;
// The libdeflate level the orders are judged at.
constexpr int kOrderJudgedAt = 6;

// One index of a row of `bitDepth` bits (1, 4 or 8), most significant first.
uint32_t indexAt(const uint8_t* row, uint32_t x, int32_t bitDepth) {
  if (bitDepth == 8) return row[x];
  const uint32_t bit = x * static_cast<uint32_t>(bitDepth);
  return (row[bit / 8] >> (8 - bitDepth - bit % 8)) & ((1u << bitDepth) - 1);
}

// The palette orders to try besides the picture's own: for each, `order`
// lists the old index of every new one. Empty when there is none to try.
std::vector<std::vector<uint32_t>> paletteOrders(uint8_t** rows, uint32_t width, uint32_t height,
                                                 int32_t bitDepth, uint32_t colourCount) {
  std::vector<uint64_t> uses(colourCount, 0);
  std::vector<uint32_t> firstUse;
  firstUse.reserve(colourCount);
  for (uint32_t k = 0; k < height; ++k) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t index = indexAt(rows[k], x, bitDepth);
      if (index >= colourCount) return {};
      if (uses[index]++ == 0) firstUse.push_back(index);
    }
  }
  std::vector<uint32_t> byFirstUse = firstUse;
  for (uint32_t index = 0; index < colourCount; ++index) {
    if (uses[index] == 0) byFirstUse.push_back(index);
  }
  std::vector<uint32_t> byUses = byFirstUse;
  std::stable_sort(byUses.begin(), byUses.end(),
                   [&](uint32_t a, uint32_t b) { return uses[a] > uses[b]; });
  std::vector<std::vector<uint32_t>> orders;
  for (std::vector<uint32_t>* order : {&byFirstUse, &byUses}) {
    bool same = true;
    for (uint32_t i = 0; i < colourCount && same; ++i) same = (*order)[i] == i;
    bool tried = false;
    for (const std::vector<uint32_t>& earlier : orders) tried = tried || earlier == *order;
    if (!same && !tried) orders.push_back(std::move(*order));
  }
  return orders;
}

bool indexed(Stream* out, uint8_t** rows, int32_t width, int32_t height, int32_t bitDepth,
             const uint8_t* colourTable, uint32_t colourCount, const Compression& compression) {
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
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  if (compression.deflateLevel < kPaletteOrdersFrom || w == 0 || h == 0) {
    return writePng(out, rows, w, h, layout, compression);
  }

  // The picture's own order first; another order replaces it only when it
  // packs smaller. A picture libdeflate cannot take in one call goes to
  // zlib as it is.
  ImageData best;
  if (!deflateImage(rows, w, h, layout, compression, &best)) {
    return writePngImage(out, rows, w, h, layout, compression, nullptr);
  }
  std::vector<png_color> bestPalette(palette.get(), palette.get() + colourCount);
  const std::vector<std::vector<uint32_t>> orders =
      paletteOrders(rows, w, h, bitDepth, colourCount);
  const size_t rowBytes = (size_t{w} * static_cast<uint32_t>(bitDepth) + 7) / 8;
  std::unique_ptr<uint8_t[]> pixels;
  std::unique_ptr<uint8_t*[]> renumbered;
  if (!orders.empty()) {
    pixels.reset(new (std::nothrow) uint8_t[rowBytes * h]);
    renumbered.reset(new (std::nothrow) uint8_t*[h]);
  }
  // Each order is judged by its rows unfiltered, packed at a fast level;
  // only the one judged smallest, when it is not the picture's own, is
  // compressed in full.
  const size_t unfilteredSize = (rowBytes + 1) * h;
  std::unique_ptr<uint8_t[]> unfiltered;
  libdeflate_compressor* judge = compressors.at(kOrderJudgedAt);
  size_t judgeBound = 0;
  std::unique_ptr<uint8_t[]> judged;
  if (!orders.empty() && judge != nullptr) {
    judgeBound = libdeflate_zlib_compress_bound(judge, unfilteredSize);
    unfiltered.reset(new (std::nothrow) uint8_t[unfilteredSize]);
    judged.reset(new (std::nothrow) uint8_t[judgeBound]);
  }
  if (pixels == nullptr || renumbered == nullptr || unfiltered == nullptr || judged == nullptr) {
    return writePngImage(out, rows, w, h, layout, compression, &best);
  }
  // The size of `rowsOf` unfiltered at the judging level.
  const auto judgedSize = [&](uint8_t* const* rowsOf) {
    for (uint32_t k = 0; k < h; ++k) {
      uint8_t* at = unfiltered.get() + (rowBytes + 1) * k;
      at[0] = 0;
      std::memcpy(at + 1, rowsOf[k], rowBytes);
    }
    return libdeflate_zlib_compress(judge, unfiltered.get(), unfilteredSize, judged.get(),
                                    judgeBound);
  };
  size_t judgedBest = judgedSize(rows);
  const std::vector<uint32_t>* chosen = nullptr;
  const auto renumber = [&](const std::vector<uint32_t>& order, std::vector<png_color>* sorted) {
    uint8_t newIndex[256] = {};
    sorted->resize(colourCount);
    for (uint32_t i = 0; i < colourCount; ++i) {
      newIndex[order[i]] = static_cast<uint8_t>(i);
      (*sorted)[i] = palette.get()[order[i]];
    }
    for (uint32_t k = 0; k < h; ++k) {
      uint8_t* row = pixels.get() + rowBytes * k;
      std::memset(row, 0, rowBytes);
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t index = newIndex[indexAt(rows[k], x, bitDepth)];
        if (bitDepth == 8) {
          row[x] = static_cast<uint8_t>(index);
        } else {
          const uint32_t bit = x * static_cast<uint32_t>(bitDepth);
          row[bit / 8] |= static_cast<uint8_t>(index << (8 - bitDepth - bit % 8));
        }
      }
      renumbered[k] = row;
    }
  };
  for (const std::vector<uint32_t>& order : orders) {
    std::vector<png_color> sorted;
    renumber(order, &sorted);
    const size_t size = judgedSize(renumbered.get());
    if (size != 0 && (judgedBest == 0 || size < judgedBest)) {
      judgedBest = size;
      chosen = &order;
    }
  }
  if (chosen != nullptr) {
    std::vector<png_color> sorted;
    renumber(*chosen, &sorted);
    PngLayout sortedLayout = layout;
    sortedLayout.palette = sorted.data();
    ImageData data;
    if (deflateImage(renumbered.get(), w, h, sortedLayout, compression, &data) &&
        data.size < best.size) {
      best = std::move(data);
      bestPalette = std::move(sorted);
    }
  }
  PngLayout bestLayout = layout;
  bestLayout.palette = bestPalette.data();
  return writePngImage(out, rows, w, h, bestLayout, compression, &best);
}

}  // namespace

void setPngDeflateLimit(uint64_t bytes) { deflateLimit = bytes; }

bool writePngTrueColour(Stream* out, uint8_t** rows, int32_t width, int32_t height, bool hasAlpha,
                        int32_t level) {
  return trueColour(out, rows, width, height, hasAlpha, compressionFor(level, false));
}

bool writePngIndexed(Stream* out, uint8_t** rows, int32_t width, int32_t height, int32_t bitDepth,
                     const uint8_t* colourTable, uint32_t colourCount, int32_t level) {
  return indexed(out, rows, width, height, bitDepth, colourTable, colourCount,
                 compressionFor(level, false));
}

bool encodePng(Stream* out, const uint8_t* info, const uint8_t* bits, int32_t level,
               bool slowerLevels) {
  BitmapHeader header;
  if (out == nullptr || bits == nullptr || !parseBitmapHeader(info, &header)) return false;
  const Compression compression = compressionFor(level, slowerLevels);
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
    // Only read, never written.
    uint8_t* pixels = const_cast<uint8_t*>(bits);
    for (uint32_t k = 0; k < rowCount; ++k) {
      const uint32_t memoryRow = header.height > 0 ? rowCount - 1 - k : k;
      rows.get()[k] = pixels + uint64_t{memoryRow} * header.stride;
    }
    const uint32_t limit = 1u << header.bitCount;
    const uint32_t colours = header.clrUsed == 0 || header.clrUsed > limit ? limit : header.clrUsed;
    return indexed(out, rows.get(), header.width, static_cast<int32_t>(rowCount), header.bitCount,
                   info + kBitmapInfoHeaderSize, colours, compression);
  }

  // 24-bit pixels, and 32-bit ones laid out as blue, green, red and a fourth
  // byte, are read as they are: no copy of the picture.
  const uint8_t* masks = info + kBitmapInfoHeaderSize;
  const bool plain32 = header.bitCount == 32 &&
                       (header.compression == kBiRgb ||
                        (header.compression == kBiBitfields && readLe32(masks) == 0x00FF0000 &&
                         readLe32(masks + 4) == 0x0000FF00 && readLe32(masks + 8) == 0x000000FF));
  if (header.bitCount == 24 || plain32) {
    uint8_t* pixels = const_cast<uint8_t*>(bits);  // only read, never written
    for (uint32_t k = 0; k < rowCount; ++k) {
      const uint32_t memoryRow = header.height > 0 ? rowCount - 1 - k : k;
      rows.get()[k] = pixels + uint64_t{memoryRow} * header.stride;
    }
    const bool hasAlpha = plain32 && bitmapHasAlpha(info, bits);
    return trueColourFromRows(out, rows.get(), header.width, static_cast<int32_t>(rowCount),
                              header.bitCount / 8, hasAlpha, compression);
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
  return trueColour(out, rows.get(), header.width, static_cast<int32_t>(rowCount), hasAlpha,
                    compression);
}

bool writePngFromMemory(Stream* out, const uint8_t* block, uint64_t length, int32_t level,
                        bool slowerLevels) {
  if (!checkBitmapMemory(block, length, nullptr)) return false;
  const uint8_t* info = block + kBitmapFileHeaderSize;
  return encodePng(out, info, info + bitmapHeaderSize(info), level, slowerLevels);
}

bool writePngFromStream(Stream* out, Stream* in, uint64_t length, int32_t level,
                        bool slowerLevels) {
  LoadedBitmap loaded;
  if (!loadBitmap(in, length, &loaded, nullptr)) return false;
  bool result = writePngFromMemory(out, loaded.bytes, loaded.total, level, slowerLevels);
  if (!in->seek(static_cast<int64_t>(loaded.savedPosition), seekBegin)) result = false;
  return result;
}

uint64_t pngWorkMemory(uint64_t width, uint64_t rows, uint32_t bitCount) {
  constexpr uint64_t kEncoderState = uint64_t{1} << 20;
  const uint64_t pngRow = bitCount <= 8 ? (width * bitCount + 7) / 8 : 4 * width;
  const uint64_t filtered = (pngRow + 1) * rows;
  // A paletted picture tried in other palette orders holds its indices
  // renumbered and a second stream besides.
  const uint64_t orders = bitCount <= 8 ? filtered : 0;
  return 8 * rows + 8 * 4 * width + kEncoderState + 2 * filtered + orders;
}

}  // namespace miroha
