#include "output/fitted_bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "formats/bmp/bitmap.h"
#include "io/byte_order.h"
#include "io/stream_window.h"

namespace miroha {
namespace {

// Where one source pixel (a column or a row) goes along one axis: measured
// in units of 1 / (source length x fitted length), a source pixel spans
// `fitted` units and a fitted pixel `source` units, so a source pixel
// overlaps at most two fitted ones when the picture shrinks (or keeps its
// size). `first` gets `weight` units of it, `first + 1` the rest.
struct Share {
  uint32_t first = 0;
  uint32_t weight = 0;
};

std::vector<Share> sharesAlong(uint32_t source, uint32_t fitted) {
  std::vector<Share> shares(source);
  for (uint32_t i = 0; i < source; ++i) {
    const uint64_t start = uint64_t{i} * fitted;
    const uint64_t end = start + fitted;
    const uint32_t first = static_cast<uint32_t>(start / source);
    const uint64_t firstEnd = uint64_t{first + 1} * source;
    shares[i].first = first;
    shares[i].weight = static_cast<uint32_t>(std::min(end, firstEnd) - start);
  }
  return shares;
}

// The pixels to read: 32 bits a pixel (blue, green, red, fourth byte) or
// 24, rows `stride` apart, the bottom row first or the top row.
struct SourceRows {
  const uint8_t* pixels = nullptr;
  uint64_t stride = 0;
  uint32_t bytesPerPixel = 4;
  bool bottomUp = true;
  const uint8_t* row(uint32_t fromTop, uint32_t rows) const {
    const uint32_t stored = bottomUp ? rows - 1 - fromTop : fromTop;
    return pixels + stored * stride;
  }
};

}  // namespace

FittedSize fitIntoBox(uint32_t width, uint32_t rows, uint32_t box) {
  box = std::max<uint32_t>(box, 1);
  if (width <= box && rows <= box) return {width, rows};
  const auto shorter = [box](uint64_t side, uint64_t longer) {
    return static_cast<uint32_t>(std::max<uint64_t>(1, (side * box + longer / 2) / longer));
  };
  if (width >= rows) return {box, shorter(rows, width)};
  return {shorter(width, rows), box};
}

bool fitBitmapIntoBox(Stream* bitmap, uint64_t length, uint32_t box, BitmapBlock* out) {
  out->block.reset();
  out->size = 0;
  LoadedBitmap loaded;
  if (!loadBitmap(bitmap, length, &loaded, nullptr)) return false;
  seekTo(bitmap, loaded.savedPosition);
  const uint8_t* info = loaded.bytes + kBitmapFileHeaderSize;
  BitmapHeader header;
  if (!parseBitmapHeader(info, &header) || header.width <= 0 || header.rows == 0) return false;
  const uint8_t* bits = info + bitmapHeaderSize(info);
  const bool alpha = bitmapHasAlpha(info, bits);
  const uint32_t width = static_cast<uint32_t>(header.width);
  const uint32_t rows = header.rows;

  // Plain 24- and 32-bit rows are read as they are; every other kind as
  // the normaliser turns it into 32 bits.
  SourceRows source{bits, header.stride, header.bitCount / 8u, header.height > 0};
  BitmapBlock converted;
  if (header.compression != kBiRgb || (header.bitCount != 24 && header.bitCount != 32)) {
    if (!convertTo32Bit(info, bits, &converted)) return false;
    const uint8_t* convertedInfo = converted.block.get() + kBitmapFileHeaderSize;
    source =
        SourceRows{convertedInfo + bitmapHeaderSize(convertedInfo), uint64_t{width} * 4, 4, true};
  }

  const FittedSize fitted = fitIntoBox(width, rows, box);
  const std::vector<Share> columns = sharesAlong(width, fitted.width);
  const std::vector<Share> lines = sharesAlong(rows, fitted.rows);
  // Sums of alpha-weighted blue, green, red and of alpha, per fitted pixel,
  // in units of source x fitted squared; a fitted pixel's weights add up to
  // width x rows.
  const uint64_t fittedPixels = uint64_t{fitted.width} * fitted.rows;
  std::vector<uint64_t> sums(fittedPixels * 4, 0);
  std::vector<uint64_t> line(uint64_t{fitted.width} * 4);
  for (uint32_t y = 0; y < rows; ++y) {
    // The row shrunk along its length first.
    std::fill(line.begin(), line.end(), 0);
    const uint8_t* pixel = source.row(y, rows);
    for (uint32_t x = 0; x < width; ++x, pixel += source.bytesPerPixel) {
      const uint64_t a = alpha ? pixel[3] : 255;
      const uint64_t values[4] = {pixel[0] * a, pixel[1] * a, pixel[2] * a, a};
      const Share share = columns[x];
      uint64_t* first = &line[uint64_t{share.first} * 4];
      const uint64_t rest = fitted.width - share.weight;
      for (int c = 0; c < 4; ++c) first[c] += values[c] * share.weight;
      if (rest != 0) {
        for (int c = 0; c < 4; ++c) first[4 + c] += values[c] * rest;
      }
    }
    // Then added into the fitted rows it overlaps.
    const Share share = lines[y];
    const uint64_t rest = fitted.rows - share.weight;
    uint64_t* into = &sums[uint64_t{share.first} * fitted.width * 4];
    for (uint64_t i = 0; i < line.size(); ++i) into[i] += line[i] * share.weight;
    if (rest != 0) {
      for (uint64_t i = 0; i < line.size(); ++i) into[line.size() + i] += line[i] * rest;
    }
  }

  const uint64_t image = fittedPixels * 4;
  const uint64_t total = kBitmapHeadersSize + image;
  MemPtr<uint8_t> block = memAllocPtr(static_cast<size_t>(total));
  if (block == nullptr) return false;
  uint8_t* bytes = block.get();
  writeBitmapFileHeader(bytes, static_cast<uint32_t>(total), kBitmapHeadersSize);
  uint8_t* fittedInfo = bytes + kBitmapFileHeaderSize;
  std::memset(fittedInfo, 0, kBitmapInfoHeaderSize);
  writeLe32(fittedInfo + kBiSize, kBitmapInfoHeaderSize);
  writeLe32(fittedInfo + kBiWidth, fitted.width);
  writeLe32(fittedInfo + kBiHeight, fitted.rows);
  writeLe16(fittedInfo + kBiPlanes, 1);
  writeLe16(fittedInfo + kBiBitCount, 32);
  writeLe32(fittedInfo + kBiCompression, kBiRgb);
  writeLe32(fittedInfo + kBiSizeImage, static_cast<uint32_t>(image));
  uint8_t* pixels = bytes + kBitmapHeadersSize;
  const uint64_t area = uint64_t{width} * rows;
  for (uint32_t y = 0; y < fitted.rows; ++y) {
    // The sums run from the top row; the bitmap stores the bottom row first.
    const uint64_t* sum = &sums[uint64_t{y} * fitted.width * 4];
    uint8_t* to = pixels + uint64_t{fitted.rows - 1 - y} * fitted.width * 4;
    for (uint32_t x = 0; x < fitted.width; ++x, sum += 4, to += 4) {
      const uint64_t weight = sum[3];
      for (int c = 0; c < 3; ++c) {
        to[c] = weight == 0 ? 0 : static_cast<uint8_t>((sum[c] + weight / 2) / weight);
      }
      to[3] = alpha ? static_cast<uint8_t>((weight + area / 2) / area) : 255;
    }
  }
  out->block = std::move(block);
  out->size = static_cast<uint32_t>(total);
  return true;
}

}  // namespace miroha
