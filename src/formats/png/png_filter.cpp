#include "formats/png/png_filter.h"

#include <cstddef>
#include <cstring>

namespace miroha {
namespace {

// A filtered byte's weight: its distance from 0 as a signed value, which
// is min(v, 256 - v) for the byte v.
inline uint8_t weight(uint8_t v) {
  const uint8_t negated = static_cast<uint8_t>(-v);
  return v < negated ? v : negated;
}

// Each filter into `out` (n bytes), returning the filtered bytes' weight.
// The rows never overlap `out`, and every loop reads only unfiltered bytes,
// so that the compiler works on many bytes at once (kept out of line: once
// inlined, where the pointers came from no longer tells it they are apart).
// The first row's row above is all zeros, as libpng keeps it.
#define MIROHA_KERNEL __attribute__((noinline))
MIROHA_KERNEL size_t none(const uint8_t* __restrict row, size_t n) {
  size_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += weight(row[i]);
  return sum;
}

// The first `bpp` bytes have no byte on their left; the loops over the rest
// take the left neighbours through a pointer of their own.
MIROHA_KERNEL size_t sub(const uint8_t* __restrict row, size_t n, size_t bpp,
                         uint8_t* __restrict out) {
  const size_t first = bpp < n ? bpp : n;
  size_t sum = 0;
  for (size_t i = 0; i < first; ++i) {
    out[i] = row[i];
    sum += weight(row[i]);
  }
  const uint8_t* left = row;
  const uint8_t* here = row + first;
  uint8_t* to = out + first;
  for (size_t i = 0; i < n - first; ++i) {
    const uint8_t v = static_cast<uint8_t>(here[i] - left[i]);
    to[i] = v;
    sum += weight(v);
  }
  return sum;
}

MIROHA_KERNEL size_t up(const uint8_t* __restrict row, const uint8_t* __restrict above, size_t n,
                        uint8_t* __restrict out) {
  if (above == nullptr) {
    std::memcpy(out, row, n);
    return none(row, n);
  }
  size_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>(row[i] - above[i]);
    out[i] = v;
    sum += weight(v);
  }
  return sum;
}

MIROHA_KERNEL size_t average(const uint8_t* __restrict row, const uint8_t* __restrict above,
                             size_t n, size_t bpp, uint8_t* __restrict out) {
  const size_t first = bpp < n ? bpp : n;
  const uint8_t* left = row;
  const uint8_t* here = row + first;
  uint8_t* to = out + first;
  size_t sum = 0;
  if (above == nullptr) {
    for (size_t i = 0; i < first; ++i) {
      out[i] = row[i];
      sum += weight(row[i]);
    }
    for (size_t i = 0; i < n - first; ++i) {
      const uint8_t v = static_cast<uint8_t>(here[i] - (left[i] >> 1));
      to[i] = v;
      sum += weight(v);
    }
    return sum;
  }
  for (size_t i = 0; i < first; ++i) {
    const uint8_t v = static_cast<uint8_t>(row[i] - (above[i] >> 1));
    out[i] = v;
    sum += weight(v);
  }
  const uint8_t* up = above + first;
  for (size_t i = 0; i < n - first; ++i) {
    const uint8_t v = static_cast<uint8_t>(here[i] - ((left[i] + up[i]) >> 1));
    to[i] = v;
    sum += weight(v);
  }
  return sum;
}

MIROHA_KERNEL size_t paeth(const uint8_t* __restrict row, const uint8_t* __restrict above,
                           size_t n, size_t bpp, uint8_t* __restrict out) {
  // With the row above all zeros the predictor is the byte on the left.
  if (above == nullptr) return sub(row, n, bpp, out);
  const size_t first = bpp < n ? bpp : n;
  size_t sum = 0;
  for (size_t i = 0; i < first; ++i) {
    const uint8_t v = static_cast<uint8_t>(row[i] - above[i]);
    out[i] = v;
    sum += weight(v);
  }
  const uint8_t* left = row;
  const uint8_t* here = row + first;
  const uint8_t* upLeft = above;
  const uint8_t* up = above + first;
  uint8_t* to = out + first;
  for (size_t i = 0; i < n - first; ++i) {
    const int a = left[i];
    const int b = up[i];
    const int c = upLeft[i];
    const int p = b - c;
    const int q = a - c;
    const int pa = p < 0 ? -p : p;
    const int pb = q < 0 ? -q : q;
    const int pc = p + q < 0 ? -(p + q) : p + q;
    const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    const uint8_t v = static_cast<uint8_t>(here[i] - predictor);
    to[i] = v;
    sum += weight(v);
  }
  return sum;
}

}  // namespace

uint8_t pngFiltersFor(uint32_t width, uint32_t height) {
  uint8_t filters = kPngAllFilters;
  if (height == 1) {
    filters &= static_cast<uint8_t>(~(kPngFilterUp | kPngFilterAverage | kPngFilterPaeth));
  }
  if (width == 1) {
    filters &= static_cast<uint8_t>(~(kPngFilterSub | kPngFilterAverage | kPngFilterPaeth));
  }
  return filters == 0 ? static_cast<uint8_t>(kPngFilterNone) : filters;
}

uint8_t filterPngRow(const uint8_t* row, const uint8_t* previous, uint32_t rowBytes,
                     uint32_t bytesPerPixel, uint8_t allowed, uint8_t* scratch, uint8_t* out) {
  out[0] = 0;
  if (allowed == kPngFilterNone) {
    std::memcpy(out + 1, row, rowBytes);
    return 0;
  }
  // The row unfiltered is the first candidate (every set tried here holds
  // it); a later one replaces it only with a smaller sum.
  uint8_t best = 0;
  const uint8_t* bestBytes = row;
  size_t bestWeight = none(row, rowBytes);
  for (uint8_t type = 1; type <= 4; ++type) {
    if ((allowed & (kPngFilterNone << type)) == 0) continue;
    uint8_t* bytes = scratch + size_t{type - 1u} * rowBytes;
    const size_t sum = type == 1   ? sub(row, rowBytes, bytesPerPixel, bytes)
                       : type == 2 ? up(row, previous, rowBytes, bytes)
                       : type == 3 ? average(row, previous, rowBytes, bytesPerPixel, bytes)
                                   : paeth(row, previous, rowBytes, bytesPerPixel, bytes);
    if (sum < bestWeight) {
      best = type;
      bestBytes = bytes;
      bestWeight = sum;
    }
  }
  out[0] = best;
  std::memcpy(out + 1, bestBytes, rowBytes);
  return best;
}

}  // namespace miroha
