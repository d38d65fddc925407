#include "formats/png/png_filter.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace miroha {
namespace {

// A filtered byte's weight: its distance from 0 as a signed value.
inline size_t weight(uint8_t v) { return v < 128 ? v : 256u - v; }

size_t weightOf(const uint8_t* bytes, uint32_t count) {
  size_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += weight(bytes[i]);
  return sum;
}

inline uint8_t paeth(int a, int b, int c) {
  const int p = b - c;
  const int q = a - c;
  const int pa = std::abs(p);
  const int pb = std::abs(q);
  const int pc = std::abs(p + q);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Each filter into `out` (rowBytes bytes). The first row's row above is all
// zeros, as libpng keeps it.
void sub(const uint8_t* row, uint32_t n, uint32_t bpp, uint8_t* out) {
  for (uint32_t i = 0; i < bpp && i < n; ++i) out[i] = row[i];
  for (uint32_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
}

void up(const uint8_t* row, const uint8_t* above, uint32_t n, uint8_t* out) {
  if (above == nullptr) {
    std::memcpy(out, row, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
}

void average(const uint8_t* row, const uint8_t* above, uint32_t n, uint32_t bpp, uint8_t* out) {
  if (above == nullptr) {
    for (uint32_t i = 0; i < bpp && i < n; ++i) out[i] = row[i];
    for (uint32_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - (row[i - bpp] >> 1));
    return;
  }
  for (uint32_t i = 0; i < bpp && i < n; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
  }
  for (uint32_t i = bpp; i < n; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + above[i]) >> 1));
  }
}

void paethRow(const uint8_t* row, const uint8_t* above, uint32_t n, uint32_t bpp, uint8_t* out) {
  if (above == nullptr) {
    // With the row above all zeros the predictor is the byte on the left.
    sub(row, n, bpp, out);
    return;
  }
  for (uint32_t i = 0; i < bpp && i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
  for (uint32_t i = bpp; i < n; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
  }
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
  size_t bestWeight = weightOf(row, rowBytes);
  struct Candidate {
    uint8_t type;
    uint8_t bit;
  };
  constexpr Candidate kCandidates[] = {{1, kPngFilterSub},
                                       {2, kPngFilterUp},
                                       {3, kPngFilterAverage},
                                       {4, kPngFilterPaeth}};
  for (const Candidate& candidate : kCandidates) {
    if ((allowed & candidate.bit) == 0) continue;
    uint8_t* bytes = scratch + size_t{candidate.type - 1u} * rowBytes;
    switch (candidate.type) {
      case 1:
        sub(row, rowBytes, bytesPerPixel, bytes);
        break;
      case 2:
        up(row, previous, rowBytes, bytes);
        break;
      case 3:
        average(row, previous, rowBytes, bytesPerPixel, bytes);
        break;
      default:
        paethRow(row, previous, rowBytes, bytesPerPixel, bytes);
        break;
    }
    const size_t sum = weightOf(bytes, rowBytes);
    if (sum < bestWeight) {
      best = candidate.type;
      bestBytes = bytes;
      bestWeight = sum;
    }
  }
  out[0] = best;
  std::memcpy(out + 1, bestBytes, rowBytes);
  return best;
}

}  // namespace miroha
