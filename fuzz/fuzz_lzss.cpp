// LZSS: decoding never writes past the output, measuring agrees with it, and
// decoding in pieces (of sizes the input's bytes choose) gives the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/lzss/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the output size (up to 64 KiB).
  const uint32_t outputSize = static_cast<uint32_t>(data[0] | (data[1] << 8));
  const uint8_t* input = data + 2;
  const uint32_t inputSize = static_cast<uint32_t>(size - 2);
  std::vector<uint8_t> output(outputSize);
  uint32_t consumed = 0;
  bool allocFailed = false;
  const uint32_t produced =
      miroha::lzssDecode(output.data(), outputSize, input, inputSize, &consumed, &allocFailed);
  uint32_t measuredConsumed = 0;
  const uint32_t measured = miroha::lzssMeasure(outputSize, input, inputSize, &measuredConsumed);
  if (allocFailed || produced > outputSize || consumed > inputSize || produced != measured ||
      consumed != measuredConsumed) {
    std::abort();
  }
  // Pieces of a capacity the first byte chooses, each of a size the input's
  // bytes choose.
  const uint32_t capacity = 1 + data[0] * 37u;
  std::vector<uint8_t> buffer(miroha::kLzssWindowSize + capacity);
  miroha::LzssPieceDecoder pieces(input, inputSize, buffer.data(), capacity);
  std::vector<uint8_t> joined(outputSize);
  uint32_t total = 0;
  for (uint32_t step = 0; total < outputSize; ++step) {
    const uint32_t chosen = inputSize != 0 ? 1 + input[step % inputSize] * 7u : capacity;
    const uint32_t want = std::min({outputSize - total, chosen, capacity});
    uint32_t got = 0;
    const uint8_t* piece = pieces.next(want, &got);
    std::memcpy(joined.data() + total, piece, got);
    total += got;
    if (got < want) break;
  }
  if (total != produced || pieces.consumed() != consumed ||
      (produced != 0 && std::memcmp(joined.data(), output.data(), produced) != 0)) {
    std::abort();
  }
  std::vector<uint8_t> block(input, input + inputSize);
  miroha::descrambleBlock(block.data(), block.data(), inputSize, data[0]);
  miroha::descrambleBlock(block.data(), block.data(), inputSize, data[0]);
  if (inputSize != 0 && std::memcmp(block.data(), input, inputSize) != 0) std::abort();
  return 0;
}
