// LZSS compression: the blocks of both modes decode to the input with room to
// spare and with the exact output size, measuring agrees with decoding, and
// the optimal block is never larger than the fast one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/lzss/lzss.h"
#include "formats/lzss/lzss_compressor.h"

namespace {

void requireRoundTrip(const uint8_t* data, uint32_t size, const miroha::LzssBlock& block) {
  std::vector<uint8_t> output(size + 32);
  uint32_t consumed = 0;
  bool allocFailed = false;
  const uint32_t produced =
      miroha::lzssDecode(output.data(), static_cast<uint32_t>(output.size()), block.bytes.get(),
                         block.size, &consumed, &allocFailed);
  if (allocFailed || produced != size || consumed != block.size) std::abort();
  if (size != 0 && std::memcmp(output.data(), data, size) != 0) std::abort();
  uint32_t measuredConsumed = 0;
  const uint32_t measured =
      miroha::lzssMeasure(size, block.bytes.get(), block.size, &measuredConsumed);
  if (measured != size || (size != 0 && measuredConsumed != block.size)) std::abort();
  if (block.size > miroha::lzssCompressBound(size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  miroha::LzssBlock optimal;
  miroha::LzssBlock fast;
  if (!miroha::lzssCompress(data, length, miroha::LzssMode::optimal, &optimal)) std::abort();
  if (!miroha::lzssCompress(data, length, miroha::LzssMode::fast, &fast)) std::abort();
  requireRoundTrip(data, length, optimal);
  requireRoundTrip(data, length, fast);
  if (optimal.size > fast.size) std::abort();
  return 0;
}
