/*
 * Checks and decodes PNG data held in memory. pngChunks splits the file and verifies each CRC;
 * decodePng builds on it, taking the format from the first chunk, joining the IDAT contents,
 * inflating them and undoing the row filters. Samples stay packed as stored, so palette indexes
 * and 16-bit values are not converted. The two small helpers at the end read the joined zlib
 * stream directly, without inflating it.
 */
#include "support/png_inspect.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace miroha::testing {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Collects output in 64 KiB pieces until zlib reports the end of the stream. A truncated stream
// runs out of input first and gives false, though `out` then already holds what was produced.
bool inflateAll(const Bytes& in, Bytes* out) {
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  uint8_t buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = buffer;
    stream.avail_out = sizeof(buffer);
    status = inflate(&stream, Z_NO_FLUSH);
    out->insert(out->end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

// Picks whichever neighbour is closest to a + b - c, with ties going to a, then b. For a = 50, b =
// 60, c = 40 the estimate is 70, the distances are 20, 10 and 30, and b is returned.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

}  // namespace

std::vector<PngChunk> pngChunks(const Bytes& png) {
  std::vector<PngChunk> chunks;
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return {};
  size_t at = 8;
  while (at < png.size()) {
    // Length, type and CRC take 4 bytes each. The bounds are tested by subtraction, so a huge
    // length cannot overflow the sum.
    if (png.size() - at < 12) return {};
    const uint32_t length = getBe32(png, at);
    if (png.size() - at - 12 < length) return {};
    const uint8_t* type = png.data() + at + 4;
    // The CRC covers the type and the contents but not the length field.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, type, length + 4));
    if (crc != getBe32(png, at + 8 + length)) return {};
    chunks.push_back({std::string(type, type + 4), Bytes(type + 4, type + 4 + length)});
    at += 12 + length;
  }
  return chunks;
}

// Expects a fresh `image`, since the zlib stream and the rows are appended to what it holds.
// Fields read before a failure stay set.
bool decodePng(const Bytes& png, PngImage* image, std::string* error) {
  const std::vector<PngChunk> chunks = pngChunks(png);
  if (chunks.empty() || chunks.front().type != "IHDR" || chunks.front().data.size() != 13) {
    *error = "bad signature, CRC or IHDR";
    return false;
  }
  const Bytes& ihdr = chunks.front().data;
  image->width = getBe32(ihdr, 0);
  image->height = getBe32(ihdr, 4);
  image->bitDepth = ihdr[8];
  image->colourType = ihdr[9];
  image->interlace = ihdr[12];
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == "PLTE") image->palette = chunk.data;
    if (chunk.type == "IDAT") {
      image->zlibStream.insert(image->zlibStream.end(), chunk.data.begin(), chunk.data.end());
    }
  }
  Bytes raw;
  if (!inflateAll(image->zlibStream, &raw)) {
    *error = "image data does not inflate";
    return false;
  }
  int channels = 1;
  switch (image->colourType) {
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      break;
  }
  const uint64_t bitsPerPixel = uint64_t{image->bitDepth} * channels;
  // Rows are padded to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes.
  const size_t rowBytes = static_cast<size_t>((image->width * bitsPerPixel + 7) / 8);
  // The filters look back one whole pixel, or one byte when pixels are smaller than that.
  const size_t bpp = bitsPerPixel < 8 ? 1 : static_cast<size_t>(bitsPerPixel / 8);
  if (image->interlace != 0 || raw.size() != (rowBytes + 1) * image->height) {
    *error = "unexpected image data size " + std::to_string(raw.size());
    return false;
  }
  Bytes previous(rowBytes, 0);
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t filter = raw[y * (rowBytes + 1)];
    Bytes row(raw.begin() + y * (rowBytes + 1) + 1, raw.begin() + (y + 1) * (rowBytes + 1));
    for (size_t i = 0; i < rowBytes; ++i) {
      // Undone in place from left to right, so the byte to the left is already restored.
      // Neighbours outside the image count as 0.
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = previous[i];
      const int c = i >= bpp ? previous[i - bpp] : 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          row[i] = static_cast<uint8_t>(row[i] + a);
          break;
        case 2:
          row[i] = static_cast<uint8_t>(row[i] + b);
          break;
        case 3:
          // The sum is taken as int and does not wrap: 200 and 100 average to 150.
          row[i] = static_cast<uint8_t>(row[i] + (a + b) / 2);
          break;
        case 4:
          row[i] = static_cast<uint8_t>(row[i] + paeth(a, b, c));
          break;
        default:
          *error = "bad filter type";
          return false;
      }
    }
    image->rows.push_back(row);
    previous = row;
  }
  return true;
}

int zlibLevelClass(const Bytes& zlibStream) {
  // The class is the top two bits of the second header byte: 0x9C >> 6 = 2.
  return zlibStream.size() < 2 ? -1 : zlibStream[1] >> 6;
}

bool firstBlockStored(const Bytes& zlibStream) {
  // The deflate data starts at the third byte; bit 0 marks the last block, and the next two bits
  // are the block type, 0 for stored.
  return zlibStream.size() > 2 && ((zlibStream[2] >> 1) & 3) == 0;
}

}  // namespace miroha::testing
