// The LZSS variant of the game's archives and pictures, which the decoder
// and the compressor share: a 4096-byte window that starts as zeros, groups
// of eight items behind a flag byte (a set bit is a literal byte), and
// references of two bytes naming a window position and a length of 3 to 18.
#pragma once

#include <cstdint>

namespace miroha::lzss_format {

constexpr uint32_t kWindowSize = 4096;
constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 18;
// The decoder writes its first byte at this window position, so that the
// first bytes written leave a full match length of zeros behind them.
constexpr uint32_t kFirstWritePosition = kWindowSize - kMaxMatch;
constexpr uint32_t kItemsPerGroup = 8;
// The most one group takes: a flag byte and eight references.
constexpr uint32_t kGroupMaxBytes = 1 + 2 * kItemsPerGroup;

}  // namespace miroha::lzss_format
