/*
 * Decides in one forward pass whether a window is a RIFF-WAVE file, from its headers alone; chunk
 * bodies are skipped and their contents are not examined. checkWaveStream passes walkWave to
 * runContentWalk, and the walk keeps a failed read or skip (streamFault) apart from content that
 * does not fit (rejected).
 */
#include "formats/wave/wave_check.h"

#include "formats/content_check.h"
#include "io/byte_order.h"

namespace miroha {
namespace {

// RIFF: an 8-byte chunk header (identifier, little-endian size), the form type.
constexpr uint64_t kRiffHeaderSize = 12;
constexpr uint64_t kRiffChunkHeaderSize = 8;

ContentWalk walkWave(ContentReader in, uint64_t length) {
  if (length < kRiffHeaderSize) return ContentWalk::rejected;
  uint8_t header[kRiffHeaderSize];
  if (!in.read(header, sizeof header)) return ContentWalk::streamFault;
  if (!sameTag(header, "RIFF")) return ContentWalk::rejected;
  const uint32_t riffSize = readLe32(header + 4);
  const uint64_t paddedRiffSize = static_cast<uint64_t>(riffSize) + (riffSize & 1);
  // The stored size leaves out the 8-byte chunk header but counts the form type, so a size of 0
  // would make `left` wrap below. Bytes after the RIFF extent are allowed.
  if (paddedRiffSize + kRiffChunkHeaderSize > length || riffSize < 4) return ContentWalk::rejected;
  if (!sameTag(header + 8, "WAVE")) return ContentWalk::rejected;

  uint64_t left = paddedRiffSize + kRiffChunkHeaderSize - kRiffHeaderSize;
  uint32_t chunkIndex = 0;
  bool formatSeen = false;
  bool dataSeen = false;
  while (left >= kRiffChunkHeaderSize) {
    uint8_t chunk[kRiffChunkHeaderSize];
    if (!in.read(chunk, sizeof chunk)) return ContentWalk::streamFault;
    left -= kRiffChunkHeaderSize;
    const uint32_t size = readLe32(chunk + 4);
    // Widened before padding: 0xFFFFFFFF becomes 0x100000000 instead of wrapping to 0.
    const uint64_t paddedSize = static_cast<uint64_t>(size) + (size & 1);
    // A chunk that runs past the RIFF extent ends the walk uncounted.
    if (paddedSize > left) break;
    left -= paddedSize;
    if (sameTag(chunk, "fmt ")) {
      if (chunkIndex != 0 || formatSeen) return ContentWalk::rejected;
      formatSeen = true;
    } else if (sameTag(chunk, "data")) {
      if (!formatSeen || dataSeen) return ContentWalk::rejected;
      dataSeen = true;
    }
    if (!in.skip(paddedSize)) return ContentWalk::streamFault;
    ++chunkIndex;
  }
  // A data chunk cut short by the break above leaves dataSeen false, so the window is rejected.
  return formatSeen && dataSeen ? ContentWalk::accepted : ContentWalk::rejected;
}

}  // namespace

bool checkWaveStream(Stream* stream, uint64_t length, bool* errorFlag) {
  return runContentWalk(stream, length, errorFlag, walkWave);
}

}  // namespace miroha
