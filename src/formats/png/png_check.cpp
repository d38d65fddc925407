/*
 * Decides whether a stream holds a PNG by walking its chunk structure, without decoding image data
 * or comparing CRCs. checkPngStream hands walkPng to runContentWalk; the walk answers rejected for
 * wrong content and streamFault when a read or skip fails.
 */
#include "formats/png/png_check.h"

#include "formats/content_check.h"
#include "io/byte_order.h"

namespace miroha {
namespace {

// PNG (ISO/IEC 15948): signature, then chunks of length, type, data and CRC.
constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint64_t kPngChunkFrame = 12;  // length, type and CRC

ContentWalk walkPng(ContentReader in, uint64_t length) {
  if (length < sizeof kPngSignature) return ContentWalk::rejected;
  uint8_t signature[sizeof kPngSignature];
  if (!in.read(signature, sizeof signature)) return ContentWalk::streamFault;
  if (std::memcmp(signature, kPngSignature, sizeof signature) != 0) return ContentWalk::rejected;

  uint64_t remaining = length - sizeof kPngSignature;
  uint32_t chunkIndex = 0;
  bool ihdrSeen = false;
  bool idatSeen = false;
  for (;;) {
    // `remaining` is compared before each subtraction, so it cannot wrap. With 25 bytes left, a
    // chunk of 13 data bytes just fits (25 - 12 = 13) and leaves 0, and the next round rejects
    // because IEND never came.
    if (remaining < kPngChunkFrame) return ContentWalk::rejected;
    remaining -= kPngChunkFrame;
    uint8_t header[8];
    if (!in.read(header, sizeof header)) return ContentWalk::streamFault;
    const uint32_t chunkLength = readBe32(header);
    if (chunkLength > remaining) return ContentWalk::rejected;
    if (!in.skip(chunkLength)) return ContentWalk::streamFault;
    remaining -= chunkLength;
    uint8_t crc[4];  // not verified
    if (!in.read(crc, sizeof crc)) return ContentWalk::streamFault;

    const uint8_t* type = header + 4;
    if (sameTag(type, "IHDR")) {
      // IHDR must be the very first chunk, and a second one is rejected.
      if (ihdrSeen || chunkIndex != 0) return ContentWalk::rejected;
      ihdrSeen = true;
    } else if (sameTag(type, "IDAT")) {
      idatSeen = true;
    } else if (sameTag(type, "IEND")) {
      // Whatever follows IEND is not looked at.
      return ihdrSeen && idatSeen ? ContentWalk::accepted : ContentWalk::rejected;
    }
    ++chunkIndex;
  }
}

}  // namespace

bool checkPngStream(Stream* stream, uint64_t length, bool* errorFlag) {
  return runContentWalk(stream, length, errorFlag, walkPng);
}

}  // namespace miroha
