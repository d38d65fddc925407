/*
 * Walks a window page by page, using the sizes each page declares to step over its body unread,
 * and accepts once at least one whole page has passed and too few bytes remain for another header.
 */
#include "formats/ogg/ogg_check.h"

#include <cstddef>

#include "formats/content_check.h"

namespace miroha {
namespace {

// Ogg (RFC 3533): pages of a 27-byte header, a segment table and a body.
constexpr uint64_t kOggPageHeaderSize = 27;
constexpr size_t kOggVersionOffset = 4;
constexpr size_t kOggSegmentCountOffset = 26;

ContentWalk walkOgg(ContentReader in, uint64_t length) {
  uint64_t remaining = length;
  uint32_t pages = 0;
  for (;;) {
    // Up to 26 stray bytes after the last page are tolerated.
    if (remaining < kOggPageHeaderSize) return pages > 0 ? ContentWalk::accepted : ContentWalk::rejected;
    uint8_t header[kOggPageHeaderSize];
    if (!in.read(header, sizeof header)) return ContentWalk::streamFault;
    if (!sameTag(header, "OggS") || header[kOggVersionOffset] != 0) return ContentWalk::rejected;

    const uint32_t segments = header[kOggSegmentCountOffset];
    const uint64_t headerLength = kOggPageHeaderSize + segments;
    // Tested before the subtraction, so the unsigned remainder cannot wrap; a page cut off by the
    // window's end is a rejection, not a stream fault.
    if (headerLength > remaining) return ContentWalk::rejected;
    // The count is one byte, so 255 entries hold the largest table.
    uint8_t table[255];
    if (segments > 0 && !in.read(table, segments)) return ContentWalk::streamFault;
    remaining -= headerLength;

    uint64_t bodyLength = 0;
    // Segment sizes 255, 255 and 10 give a body of 520 bytes.
    for (uint32_t i = 0; i < segments; ++i) bodyLength += table[i];
    if (bodyLength > remaining) return ContentWalk::rejected;
    if (!in.skip(bodyLength)) return ContentWalk::streamFault;
    remaining -= bodyLength;
    ++pages;
  }
}

}  // namespace

bool checkOggStream(Stream* stream, uint64_t length, bool* errorFlag) {
  return runContentWalk(stream, length, errorFlag, walkOgg);
}

}  // namespace miroha
