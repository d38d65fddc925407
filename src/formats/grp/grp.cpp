#include "formats/grp/grp.h"

#include <cstring>

#include "core/memory.h"
#include "core/reporting.h"
#include "formats/lzss/lzss.h"
#include "io/byte_order.h"
#include "io/memory_stream.h"
#include "io/stream_window.h"
#include "formats/bmp/bitmap_format.h"

namespace miroha {
namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// Messages of the detection.
constexpr MessageId kDetectSeekError = MessageId::grpDetectSeek;
constexpr MessageId kDetectHeaderError = MessageId::grpDetectHeader;
constexpr MessageId kDetectPackedArea = MessageId::grpDetectPurposePacked;
constexpr MessageId kDetectPackedReadError = MessageId::grpDetectReadPacked;
constexpr MessageId kDetectRestoreError = MessageId::grpDetectRestore;

// Messages of the decoding.
constexpr MessageId kInvalidIndex = MessageId::grpDecodeInvalidIndex;
constexpr MessageId kDecodeSeekError = MessageId::grpDecodeSeek;
constexpr MessageId kDecodeHeaderError = MessageId::grpDecodeHeader;
constexpr MessageId kBitmapArea = MessageId::grpDecodePurposeBitmap;
constexpr MessageId kSourceArea = MessageId::grpDecodePurposeSource;
constexpr MessageId kSourceReadError = MessageId::grpDecodeReadSource;
constexpr MessageId kDecodeFailed = MessageId::grpDecodeFailed;
constexpr MessageId kPaletteReadError = MessageId::grpDecodePalette;
constexpr MessageId kScanLineError = MessageId::grpDecodeScanLine;
constexpr MessageId kStreamError = MessageId::grpDecodeStream;

// The packed data at the stream's position: `size` bytes.
struct PackedData {
  MemPtr<uint8_t> copy;            // when they had to be read
  const uint8_t* bytes = nullptr;  // the data: `copy`, or the stream's own memory
};

// The `size` bytes of packed data from the stream's position: used where they
// are when the stream is memory that holds them (a picture inside an archive,
// which the archive read into memory already), else read into a block of
// their own. False with the allocation failure (purpose `area`) or
// `readError` recorded.
bool readPackedData(Stream* stream, uint32_t size, MessageId area, MessageId readError,
                    StatusContext* status, PackedData* packed) {
  uint64_t available = 0;
  if (const uint8_t* memory = stream->memoryFromPosition(&available);
      memory != nullptr && available >= size) {
    packed->bytes = memory;
    return true;
  }
  packed->copy = memAllocPtr(size);
  if (packed->copy == nullptr) {
    reportAllocFailure(status, area, size);
    return false;
  }
  if (!readExactly(stream, packed->copy.get(), size)) {
    reportError(status, readError);
    packed->copy.reset();
    return false;
  }
  packed->bytes = packed->copy.get();
  return true;
}

// Post-processing of expanded packed data in the bitmap block: the palette's
// fourth bytes cleared, the rows padded and turned bottom-up.
void finishPacked(uint8_t* block, const GrpLayout& layout) {
  if (layout.bitsPerPixel == 8) {
    uint8_t* palette = block + layout.paletteOffset();
    for (uint32_t i = 0; i < grp_format::kPaletteEntries; ++i) palette[i * 4 + 3] = 0;
  }
  spreadAndFlipGrpRows(block + layout.pixelsOffset(), layout);
}

// Whether the detection takes the window; its reads happen with the stream
// at the picture start. A packed picture is expanded straight into its
// bitmap where the block can be had, so that it is expanded once: `built`
// then receives the finished bitmap. Where it cannot, the expansion is only
// measured, and decoding builds the bitmap later.
bool detect(Stream* stream, uint64_t windowLength, StatusContext* status, MemPtr<uint8_t>* built) {
  if (windowLength < grp_format::kHeaderSize) return false;
  uint8_t header[grp_format::kHeaderSize];
  if (!readExactly(stream, header, grp_format::kHeaderSize)) {
    reportError(status, kDetectHeaderError);
    return false;
  }
  GrpLayout layout;
  if (!grpLayoutFromHeader(header, &layout)) return false;
  // A header laid out as a picture's: a refusal from here on says why.
  const auto refuse = [status](MessageId reason, uint64_t value = 0) {
    noteRefusal(status, kRefusalPlausible, MessageId::refusalGrp, reason, value);
    return false;
  };
  const uint32_t stored = layout.packedSize != 0 ? layout.packedSize : layout.pixelSize;
  const uint64_t expected = uint64_t{grp_format::kHeaderSize} + stored;
  if (expected > kMaxU32) return refuse(MessageId::refusalGrpTooLarge);
  if (windowLength < expected) return refuse(MessageId::refusalGrpCut, expected - windowLength);
  if (windowLength > expected + grp_format::kTrailingTolerance) {
    return refuse(MessageId::refusalGrpTrailing, windowLength - expected);
  }
  if (layout.packedSize == 0) return true;

  PackedData packed;
  if (!readPackedData(stream, layout.packedSize, kDetectPackedArea, kDetectPackedReadError, status,
                      &packed)) {
    return false;
  }
  uint32_t consumed = 0;
  uint32_t produced = 0;
  bool expanded = false;
  MemPtr<uint8_t> block = memAllocPtr(layout.bitmapSize);
  if (block != nullptr) {
    writeGrpBitmapHeaders(block.get(), layout);
    uint8_t* target =
        block.get() + (layout.bitsPerPixel == 8 ? layout.paletteOffset() : layout.pixelsOffset());
    bool allocFailed = false;
    produced = lzssDecode(target, layout.pixelSize, packed.bytes, layout.packedSize, &consumed,
                          &allocFailed);
    expanded = !allocFailed;
  }
  if (!expanded) {
    block.reset();
    produced = lzssMeasure(layout.pixelSize, packed.bytes, layout.packedSize, &consumed);
  }
  if (produced < layout.pixelSize) return refuse(MessageId::refusalGrpExpandsShort);
  if (layout.packedSize - consumed > grp_format::kTrailingTolerance) {
    return refuse(MessageId::refusalGrpLeftover, layout.packedSize - consumed);
  }
  if (block != nullptr) {
    finishPacked(block.get(), layout);
    *built = std::move(block);
  }
  return true;
}

// Expands packed pixel data into the bitmap under construction.
bool expandPacked(Stream* stream, const GrpLayout& layout, uint8_t* block, StatusContext* status) {
  PackedData packed;
  if (!readPackedData(stream, layout.packedSize, kSourceArea, kSourceReadError, status, &packed)) {
    return false;
  }
  // 8-bit pictures expand palette and rows in one go, from the colour table on.
  uint8_t* palette = block + layout.paletteOffset();
  uint8_t* pixels = block + layout.pixelsOffset();
  bool allocFailed = false;
  const uint32_t produced =
      lzssDecode(layout.bitsPerPixel == 8 ? palette : pixels, layout.pixelSize, packed.bytes,
                 layout.packedSize, nullptr, &allocFailed);
  if (allocFailed || produced != layout.pixelSize) {
    reportError(status, kDecodeFailed);
    return false;
  }
  finishPacked(block, layout);
  return true;
}

// Reads unpacked pixel data row by row into its bottom-up place.
bool readUnpacked(Stream* stream, const GrpLayout& layout, uint8_t* block, StatusContext* status) {
  // The palette keeps all four bytes of every entry as stored.
  if (layout.bitsPerPixel == 8 &&
      !readExactly(stream, block + layout.paletteOffset(), grp_format::kPaletteBytes)) {
    reportError(status, kPaletteReadError);
    return false;
  }
  uint8_t* pixels = block + layout.pixelsOffset();
  const uint32_t height = static_cast<uint32_t>(layout.height);
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* row = pixels + static_cast<size_t>(height - 1 - r) * layout.stride;
    if (!readExactly(stream, row, layout.rowBytes)) {
      reportError(status, kScanLineError);
      return false;
    }
    std::memset(row + layout.rowBytes, 0, layout.stride - layout.rowBytes);
  }
  return true;
}

}  // namespace

const SourceTexts GrpDecoder::kTexts = {
    MessageId::grpDecoderSizePosition,
    MessageId::grpDecoderPositionInvalid,
    MessageId::grpDecoderPurposeDecoder,
    MessageId::grpDecoderPurposeName,
    MessageId::grpDecoderRestore,
    MessageId::grpDecoderDestroyRestore,
};

bool GrpDecoder::accept(StatusContext* status) {
  imageCount_ = 0;
  if (windowLength() >= kFourGiB) return false;
  if (!seekTo(sourceStream(), windowStart())) {
    reportError(status, kDetectSeekError);
    return false;
  }
  bool accepted = detect(sourceStream(), windowLength(), status, &built_);
  if (!seekTo(sourceStream(), windowStart())) {
    reportError(status, kDetectRestoreError);
    accepted = false;
  }
  if (accepted) {
    imageCount_ = 1;
  } else {
    built_.reset();
  }
  return accepted;
}

char* GrpDecoder::entryName(uint32_t index) const {
  if (index != kContainerItself && index >= imageCount_) return nullptr;
  return containerName();
}

bool GrpDecoder::entryTime(FileTime* outTime, uint32_t index) const {
  if (index != kContainerItself && index >= imageCount_) return false;
  return containerTime(outTime);
}

bool GrpDecoder::openEntryData(uint32_t index, EntryData* out, StatusContext* status) {
  if (out == nullptr) return false;
  out->clear();
  if (index >= imageCount_) {
    reportError(status, kInvalidIndex);
    return false;
  }
  if (built_ != nullptr) {
    // Expanded when it was detected: handed out as it is.
    const uint32_t size = readLe32(built_.get() + kBfSize);
    out->ownedStream = createMemoryStream(built_.get(), size, accessRead);
    if (out->ownedStream == nullptr) {
      reportError(status, kStreamError);
      return false;
    }
    out->buffer = std::move(built_);
    out->stream = out->ownedStream.get();
    out->size = size;
    return true;
  }
  if (!seekTo(sourceStream(), windowStart())) {
    reportError(status, kDecodeSeekError);
    return false;
  }
  uint8_t header[grp_format::kHeaderSize];
  if (!readExactly(sourceStream(), header, grp_format::kHeaderSize)) {
    reportError(status, kDecodeHeaderError);
    return false;
  }
  GrpLayout layout;
  if (!grpLayoutFromHeader(header, &layout)) {
    // Detection accepted this header; a stream that changed meanwhile fails.
    reportError(status, kDecodeFailed);
    return false;
  }
  MemPtr<uint8_t> block = memAllocPtr(layout.bitmapSize);
  if (block == nullptr) {
    reportAllocFailure(status, kBitmapArea, layout.bitmapSize);
    return false;
  }
  writeGrpBitmapHeaders(block.get(), layout);
  Stream* stream = sourceStream();
  const bool built = layout.packedSize != 0 ? expandPacked(stream, layout, block.get(), status)
                                            : readUnpacked(stream, layout, block.get(), status);
  if (!built) return false;
  out->ownedStream = createMemoryStream(block.get(), layout.bitmapSize, accessRead);
  if (out->ownedStream == nullptr) {
    reportError(status, kStreamError);
    return false;
  }
  out->buffer = std::move(block);
  out->stream = out->ownedStream.get();
  out->size = layout.bitmapSize;
  return true;
}

GrpDecoder* createGrpDecoder(const char* name, Stream* stream, uint64_t length,
                             const FileTime* time, StatusContext* status) {
  return createSource<GrpDecoder>(name, stream, length, time, status);
}

}  // namespace miroha
