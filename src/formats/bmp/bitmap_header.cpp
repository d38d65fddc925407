/*
 * Decides which Windows bitmaps the rest of the normaliser accepts, works out their sizes and
 * loads them from a stream or memory. The checks of a header all sit in parseBitmapHeader, and the
 * size, cost, check and load functions build on the BitmapHeader it fills. Loading first measures
 * the window and checks it, then either points into the stream's own memory or copies the bitmap
 * into a new block with any gap before the pixels closed. Sums are done in 64 bits and compared
 * with the 32-bit limit before they are narrowed.
 */
#include "formats/bmp/bitmap_header.h"

#include "io/byte_order.h"
#include "io/stream_window.h"

namespace miroha {
// A non-zero biClrUsed is returned as stored, even when it exceeds what the depth can index. With
// 0, an 8-bit bitmap gives 1 << 8 = 256 and a 24-bit one gives 0.
uint32_t colourCountOf(const BitmapHeader& header) {
  if (header.clrUsed != 0) return header.clrUsed;
  return header.bitCount < 16 ? (1u << header.bitCount) : 0;
}

bool isRleBitmap(const BitmapHeader& header) {
  return (header.bitCount == 8 && header.compression == kBiRle8) ||
         (header.bitCount == 4 && header.compression == kBiRle4);
}

void writeBitmapFileHeader(uint8_t* block, uint32_t fileSize, uint32_t offBits) {
  writeLe16(block + kBfType, kBitmapSignature);
  writeLe32(block + kBfSize, fileSize);
  writeLe16(block + kBfReserved1, 0);
  writeLe16(block + kBfReserved2, 0);
  writeLe32(block + kBfOffBits, offBits);
}

// No length is passed, so the caller must guarantee 40 readable bytes at `info`. Fields are
// gathered in a local copy and handed over only after the last check.
bool parseBitmapHeader(const uint8_t* info, BitmapHeader* header) {
  if (info == nullptr || header == nullptr) return false;
  if (readLe32(info + kBiSize) != kBitmapInfoHeaderSize) return false;

  BitmapHeader h;
  h.width = static_cast<int32_t>(readLe32(info + kBiWidth));
  h.height = static_cast<int32_t>(readLe32(info + kBiHeight));
  h.bitCount = readLe16(info + kBiBitCount);
  h.compression = readLe32(info + kBiCompression);
  h.sizeImage = readLe32(info + kBiSizeImage);
  h.clrUsed = readLe32(info + kBiClrUsed);
  h.clrImportant = readLe32(info + kBiClrImportant);
  const uint16_t planes = readLe16(info + kBiPlanes);

  // Allowed compressions per depth; run-length data only bottom-up.
  bool allowed = false;
  // Stays 0 from 16 bits up, where a colour table exists only if biClrUsed asks for one.
  uint32_t defaultEntries = 0;
  switch (h.bitCount) {
    case 1:
      allowed = h.compression == kBiRgb;
      defaultEntries = 2;
      break;
    case 4:
      allowed = h.compression == kBiRgb || (h.compression == kBiRle4 && h.height > 0);
      defaultEntries = 16;
      break;
    case 8:
      allowed = h.compression == kBiRgb || (h.compression == kBiRle8 && h.height > 0);
      defaultEntries = 256;
      break;
    case 16:
    case 32:
      allowed = h.compression == kBiRgb || h.compression == kBiBitfields;
      break;
    case 24:
      allowed = h.compression == kBiRgb;
      break;
    default:
      break;
  }
  if (!allowed) return false;
  if (h.clrUsed > kMaxU32 / 4) return false;
  // An 8-bit bitmap with biClrUsed 0 has 4 * 256 = 1024 table bytes, so its headerSize becomes 40
  // + 1024 = 1064.
  const uint64_t table = 4ull * (h.clrUsed != 0 ? h.clrUsed : defaultEntries);
  const uint64_t masks = h.compression == kBiBitfields ? kBitmapMaskBytes : 0;

  // INT32_MIN is refused because its magnitude does not fit an int32_t; the negation below is
  // widened to 64 bits as well.
  if (h.height == INT32_MIN || h.width <= 0 || h.height == 0) return false;
  h.rows = h.height < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(h.height))
                        : static_cast<uint32_t>(h.height);

  // Keeping the row's bits within 32 bits holds the stride to at most 2^29, so multiplying it by
  // fewer than 2^31 rows cannot overflow 64 bits. A 5-pixel row at 24 bits has 120 bits, or 15
  // bytes, and a stride of 16.
  const uint64_t rowBits = static_cast<uint64_t>(h.width) * h.bitCount;
  if (rowBits > kMaxU32 || rowBits + 31 > kMaxU32) return false;
  const uint64_t stride = rowStride(static_cast<uint64_t>(h.width), h.bitCount);
  const uint64_t image = stride * h.rows;
  if (image > kMaxU32) return false;
  if (planes != 1) return false;

  // The 14 bytes of the file header are not part of this sum, so a caller that adds them has to
  // check the 32-bit limit again, as loadBitmap does.
  const uint64_t total = kBitmapInfoHeaderSize + masks + table;
  if (total > kMaxU32 || total + image > kMaxU32) return false;

  // The length of run-length data cannot be derived from width and rows, so biSizeImage must state
  // it.
  if (h.compression == kBiRle8 || h.compression == kBiRle4) {
    if (h.sizeImage == 0 || total + h.sizeImage > kMaxU32) return false;
    h.imageSize = h.sizeImage;
  } else {
    // For uncompressed pixels 0 means "not given" and a larger value is tolerated, but imageSize
    // is the computed size in both cases.
    if (h.sizeImage != 0 && h.sizeImage < image) return false;
    h.imageSize = static_cast<uint32_t>(image);
  }
  h.stride = static_cast<uint32_t>(stride);
  h.headerSize = static_cast<uint32_t>(total);
  *header = h;
  return true;
}

BitmapCost bitmapCost(const uint8_t* head, size_t available, uint64_t size) {
  BitmapHeader header;
  if (head == nullptr || available < kBitmapHeadersSize ||
      readLe16(head + kBfType) != kBitmapSignature ||
      !parseBitmapHeader(head + kBitmapFileHeaderSize, &header)) {
    return {};
  }
  const uint64_t stored = uint64_t{kBitmapFileHeaderSize} + header.headerSize + header.imageSize;
  if (stored > size) return {};
  const uint64_t rows = header.rows;
  const uint64_t plain = uint64_t{header.stride} * rows;
  BitmapCost cost;
  cost.decoded = uint64_t{kBitmapFileHeaderSize} + header.headerSize + plain;
  // The window's bytes, and a copy of them where the pixels do not follow
  // the colour table; run-length pixels expanded; 16- and 32-bit pixels
  // widened to the canonical 32 bits. What the encoder holds besides is its
  // own share, for the picture's width and rows.
  const uint64_t width = static_cast<uint32_t>(header.width);
  const uint64_t wide = 4 * width * rows;
  // A 32-bit picture of 100 by 100 in a window of 40054 bytes has a peak of 2 * 40054 + 40000 + 54
  // = 120162.
  cost.peak = 2 * size + (isRleBitmap(header) ? cost.decoded : 0) +
              (header.bitCount >= 16 ? wide + kBitmapHeadersSize : 0);
  cost.width = width;
  cost.rows = rows;
  cost.bitCount = header.bitCount;
  return cost;
}

// The 0 is unambiguous, since an accepted header is at least 40 bytes long.
uint32_t bitmapHeaderSize(const uint8_t* info) {
  BitmapHeader header;
  return parseBitmapHeader(info, &header) ? header.headerSize : 0;
}

uint32_t bitmapImageSize(const uint8_t* info) {
  BitmapHeader header;
  return parseBitmapHeader(info, &header) ? header.imageSize : 0;
}

uint64_t pixelDataOffset(const uint8_t* fileHeader, const BitmapHeader& header,
                         uint64_t windowLength) {
  const uint64_t tableEnd = uint64_t{kBitmapFileHeaderSize} + header.headerSize;
  const uint64_t offBits = readLe32(fileHeader + kBfOffBits);
  // Some writers leave a gap after the colour table (to align the rows) and
  // say so in bfOffBits; a bfOffBits that points into the headers or past the
  // window is not believed.
  if (offBits > tableEnd && offBits <= windowLength && windowLength - offBits >= header.imageSize) {
    return offBits;
  }
  return tableEnd;
}

bool checkBitmapStream(Stream* stream, uint64_t length, uint64_t* totalLength, bool* errorFlag) {
  if (totalLength != nullptr) *totalLength = 0;
  if (errorFlag != nullptr) *errorFlag = false;
  if (stream == nullptr) return false;

  StreamWindow window;
  const WindowResult measured = measureWindow(stream, length, &window);
  if (measured != WindowResult::ok) {
    // A start position beyond the stream's end just means no bitmap; only a failed query counts as
    // a stream fault.
    if (measured == WindowResult::queryFailed && errorFlag != nullptr) *errorFlag = true;
    return false;
  }

  bool result = false;
  bool fault = false;
  PositionGuard guard(stream, window.start);
  uint8_t headers[kBitmapHeadersSize];
  if (window.length >= kBitmapHeadersSize) {
    if (!readExactly(stream, headers, kBitmapFileHeaderSize) ||
        !readExactly(stream, headers + kBitmapFileHeaderSize, kBitmapInfoHeaderSize)) {
      fault = true;
    } else {
      BitmapHeader header;
      // Each subtraction is made only after the previous test has shown that it cannot go below
      // zero. A gap before the pixels is not counted here or in `totalLength`.
      if (readLe16(headers + kBfType) == kBitmapSignature &&
          parseBitmapHeader(headers + kBitmapFileHeaderSize, &header) && header.imageSize != 0 &&
          window.length - kBitmapFileHeaderSize >= header.headerSize &&
          window.length - kBitmapFileHeaderSize - header.headerSize >= header.imageSize) {
        result = true;
        if (totalLength != nullptr) {
          *totalLength = uint64_t{kBitmapFileHeaderSize} + header.headerSize + header.imageSize;
        }
      }
    }
  }
  // Restored explicitly rather than left to the guard, so that a failed seek can be reported. The
  // result may still be true then, so callers that go on reading must look at `errorFlag` too.
  if (!guard.restore()) fault = true;
  if (fault && errorFlag != nullptr) *errorFlag = true;
  return result;
}

// The memory counterpart of checkBitmapStream: it ignores bfOffBits and counts the pixels as if
// they followed the colour table.
bool checkBitmapMemory(const uint8_t* block, uint64_t length, uint64_t* totalLength) {
  if (totalLength != nullptr) *totalLength = 0;
  if (block == nullptr || length < kBitmapHeadersSize) return false;
  if (readLe16(block + kBfType) != kBitmapSignature) return false;
  BitmapHeader header;
  if (!parseBitmapHeader(block + kBitmapFileHeaderSize, &header) || header.imageSize == 0) {
    return false;
  }
  const uint64_t total = uint64_t{kBitmapFileHeaderSize} + header.headerSize + header.imageSize;
  if (total > length) return false;
  if (totalLength != nullptr) *totalLength = total;
  return true;
}

bool loadBitmap(Stream* stream, uint64_t length, LoadedBitmap* loaded, bool* errorFlag) {
  if (errorFlag != nullptr) *errorFlag = false;
  if (loaded == nullptr) return false;
  loaded->block.reset();
  loaded->bytes = nullptr;
  loaded->total = 0;
  loaded->savedPosition = 0;
  if (stream == nullptr) return false;
  auto fail = [&](bool streamFault) {
    if (streamFault && errorFlag != nullptr) *errorFlag = true;
    return false;
  };

  StreamWindow window;
  const WindowResult measured = measureWindow(stream, length, &window);
  if (measured != WindowResult::ok) return fail(measured == WindowResult::queryFailed);
  loaded->savedPosition = window.start;

  uint64_t total = 0;
  bool fault = false;
  if (!checkBitmapStream(stream, length, &total, &fault) || fault) return fail(fault);
  // A bitmap whose block cannot be addressed in 32 bits cannot be held: the
  // same outcome as a failed allocation. The stream has not moved yet.
  if (total > kMaxU32) return fail(true);

  // A bitmap in memory, laid out as it is to be used (pixels right after the
  // colour table), is used where it is.
  uint64_t available = 0;
  // Nothing is read or moved on this path. A bitmap with a gap before its pixels fails the last
  // test below and is copied instead, because users of the result expect the pixels at 14 +
  // headerSize.
  const uint8_t* memory = stream->memoryFromPosition(&available);
  if (memory != nullptr && available >= total) {
    BitmapHeader header;
    if (parseBitmapHeader(memory + kBitmapFileHeaderSize, &header) &&
        uint64_t{kBitmapFileHeaderSize} + header.headerSize + header.imageSize == total &&
        pixelDataOffset(memory, header, window.length) ==
            uint64_t{kBitmapFileHeaderSize} + header.headerSize) {
      loaded->bytes = memory;
      loaded->total = static_cast<uint32_t>(total);
      return true;
    }
  }

  MemPtr<uint8_t> block = memAllocPtr(static_cast<size_t>(total));
  if (!block) return fail(true);

  const uint32_t total32 = static_cast<uint32_t>(total);
  BitmapHeader header;
  // The headers are read again and checked against the accepted total, so a
  // stream that changed under us cannot make the block disagree with them.
  // The pixels land right after the colour table in the block, wherever the
  // file keeps them.
  PositionGuard guard(stream, window.start);
  uint8_t* tableEnd = nullptr;
  uint64_t gap = 0;
  bool read = readExactly(stream, block.get(), kBitmapHeadersSize) &&
              parseBitmapHeader(block.get() + kBitmapFileHeaderSize, &header) &&
              uint64_t{kBitmapFileHeaderSize} + header.headerSize + header.imageSize == total;
  if (read) {
    tableEnd = block.get() + kBitmapFileHeaderSize + header.headerSize;
    // Cannot go below zero, as pixelDataOffset never returns less than the table's end. Pixels at
    // 1080 after a headerSize of 1064 give 1080 - 14 - 1064 = 2 bytes to skip. The copied file
    // header keeps its old bfOffBits, so pixels in the block must be located through headerSize.
    gap = pixelDataOffset(block.get(), header, window.length) - kBitmapFileHeaderSize -
          header.headerSize;
    read = readExactly(stream, block.get() + kBitmapHeadersSize,
                       header.headerSize - kBitmapInfoHeaderSize) &&
           (gap == 0 || stream->seek(static_cast<int64_t>(gap), seekCurrent)) &&
           readExactly(stream, tableEnd, header.imageSize);
  }
  if (!read) return fail(true);  // the guard puts the stream back
  // From here the stream stays behind the pixels, whereas the in-place path leaves it at the
  // window's start; seeking to savedPosition suits both.
  guard.dismiss();
  loaded->block = std::move(block);
  loaded->bytes = loaded->block.get();
  loaded->total = total32;
  return true;
}

}  // namespace miroha
