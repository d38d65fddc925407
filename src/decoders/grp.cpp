/*
 * Recognises a GRP picture in a window of a stream and turns it into a complete bitmap file held
 * in memory. createGrpDecoder measures the window, fills a decoder record and lets detectGrp judge
 * the data; on acceptance detectGrp installs the record's operations. GrpExtractor::extract then
 * takes the name and time through those operations and calls decodeGrp, which reads the header
 * afresh and keeps nothing from detection. The stream's position is shared state: creation,
 * detection and destruction go back to windowStart, while decodeGrp seeks there first and leaves
 * the stream wherever its reading ended.
 */
#include "decoders/grp.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/memory.h"
#include "core/reporting.h"
#include "decoders/decoder_extractor.h"
#include "decoders/lzss.h"
#include "decoders/stream_window.h"
#include "io/byte_order.h"
#include "io/memory_stream.h"
#include "io/stream.h"
#include "io/text.h"
#include "output/bitmap.h"
#include "output/raw_output.h"

namespace miroha {
namespace {

// Header fields.
constexpr uint32_t kPackedSizeOffset = 4;
constexpr uint32_t kWidthOffset = 20;
constexpr uint32_t kHeightOffset = 24;
constexpr uint32_t kBitsPerPixelOffset = 28;

constexpr uint32_t kPaletteEntries = 256;
// A colour table entry takes four bytes: blue, green, red and a reserved one.
constexpr uint32_t kPaletteBytes = kPaletteEntries * 4;
constexpr uint32_t kBitmapHeadersSize = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;  // 54
// The first window length that no longer fits in 32 bits, which all sizes in GrpLayout must.
constexpr uint64_t kFourGiB = uint64_t{1} << 32;
constexpr uint32_t kMaxU32 = std::numeric_limits<uint32_t>::max();

// Messages.
constexpr char kQueryError[] =
    "ストリームからのサイズ、 位置取得エラー(GRPデコーダオブジェクト作成)";
constexpr char kPositionError[] = "ストリーム位置が不正(GRPデコーダオブジェクト作成)";
constexpr char kDecoderArea[] = "GRPデコーダオブジェクト領域(GRPデコーダオブジェクト作成)";
constexpr char kNameArea[] = "ファイル名領域(GRPデコーダオブジェクト作成)";
constexpr char kCreateRestoreError[] = "ストリーム位置復元エラー(GRPデコーダオブジェクト作成)";
constexpr char kDetectSeekError[] = "ストリーム位置初期化エラー(GRP対応判定)";
constexpr char kDetectHeaderError[] = "ヘッダが読み込めない(GRP対応判定)";
constexpr char kDetectPackedArea[] = "圧縮データ領域(GRP対応判定)";
constexpr char kDetectPackedReadError[] = "圧縮データ読み込みエラー(GRP対応判定)";
constexpr char kDetectRestoreError[] = "ストリーム位置復元エラー(GRP対応判定)";
constexpr char kInvalidIndex[] = "指定されたファイル番号は無効です(GRPデータ展開)";
constexpr char kDecodeSeekError[] = "データ位置までシークできない(GRPデータ展開)";
constexpr char kDecodeHeaderError[] = "ヘッダが読み込めない(GRPデータ展開)";
constexpr char kBitmapArea[] = "展開先ビットマップ領域(GRPデータ展開)";
constexpr char kSourceArea[] = "展開元データ領域(GRPデータ展開)";
constexpr char kSourceReadError[] = "展開元データが読み込めない(GRPデータ展開)";
constexpr char kDecodeFailed[] = "データのデコードに失敗(GRPデータ展開)";
constexpr char kPaletteReadError[] = "パレット読み込みエラー(GRPデータ展開)";
constexpr char kScanLineError[] = "スキャンライン読み込みエラー(GRPデータ展開)";
constexpr char kStreamError[] = "出力ストリームの作成エラー(GRPデータ展開)";
constexpr char kDestroyRestoreError[] = "ストリームの位置復元に失敗(GRPデコーダ削除)";
constexpr char kExtractorArea[] = "展開オブジェクト領域(GRP展開オブジェクト作成)";
constexpr char kNoName[] = "ファイル名が取得できません(GRP展開)";
constexpr char kPushNameError[] = "エラーファイル名設定エラー(GRP展開)";
constexpr char kOutputError[] = "データの出力エラー(GRP展開)";
constexpr char kPopNameError[] = "エラーファイル名の復元に失敗しました(GRP展開)";

// The sizes of a picture, all checked to fit in 32 bits.
struct GrpLayout {
  // Zero means the rows are stored uncompressed, and pixelSize then tells how many bytes follow
  // the header.
  uint32_t packedSize;
  int32_t width;
  int32_t height;
  uint32_t bitsPerPixel;
  uint32_t rowBytes;      // width * bytes per pixel, as stored
  uint32_t stride;        // rowBytes rounded up to a multiple of 4, as in the bitmap
  uint32_t imageBytes;    // stride * height
  uint32_t paletteBytes;  // 1024 for 8 bits, else 0
  uint32_t pixelSize;     // rowBytes * height (+ the palette): what the stored data expands to
  uint32_t bitmapSize;    // 54 + palette + imageBytes
};

// The product is formed in 64 bits, where two 32-bit factors cannot overflow, and only then
// compared: 70000 * 70000 = 4900000000 is refused. On failure `product` is left untouched.
bool multiply(uint32_t a, uint32_t b, uint32_t* product) {
  const uint64_t wide = static_cast<uint64_t>(a) * b;
  if (wide > kMaxU32) return false;
  *product = static_cast<uint32_t>(wide);
  return true;
}

// Comparing with kMaxU32 - b keeps the test itself from wrapping, as testing a + b would not.
bool add(uint32_t a, uint32_t b, uint32_t* sum) {
  if (a > kMaxU32 - b) return false;
  *sum = a + b;
  return true;
}

// Reads the layout from a header; false when the header is not a GRP picture
// or a size does not fit in 32 bits.
bool layoutFromHeader(const uint8_t* header, GrpLayout* layout) {
  layout->packedSize = readLe32(header + kPackedSizeOffset);
  layout->width = readLe32s(header + kWidthOffset);
  layout->height = readLe32s(header + kHeightOffset);
  layout->bitsPerPixel = readLe32(header + kBitsPerPixelOffset);
  // Both fields are read as signed, so a value with the top bit set is refused here along with
  // zero. Everything below may therefore cast them to unsigned and rely on at least one row and
  // one column.
  if (layout->width <= 0 || layout->height <= 0) return false;
  if (layout->bitsPerPixel != 8 && layout->bitsPerPixel != 24 && layout->bitsPerPixel != 32) {
    return false;
  }
  const uint32_t width = static_cast<uint32_t>(layout->width);
  const uint32_t height = static_cast<uint32_t>(layout->height);
  uint32_t padded = 0;
  // For a 24-bit picture 5 wide and 3 high, rowBytes is 15, padded 18 and stride 16. That gives
  // imageBytes 48, pixelSize 45 and bitmapSize 54 + 48 = 102.
  if (!multiply(width, layout->bitsPerPixel / 8, &layout->rowBytes) ||
      !add(layout->rowBytes, 3, &padded)) {
    return false;
  }
  layout->stride = padded & ~3u;
  if (!multiply(layout->stride, height, &layout->imageBytes)) return false;
  // Receives sums that are only tested for overflow; the real totals are formed at the end.
  uint32_t ignored = 0;
  if (!add(layout->imageBytes, kBitmapHeadersSize, &ignored)) return false;
  layout->paletteBytes = layout->bitsPerPixel == 8 ? kPaletteBytes : 0;
  uint32_t rows = 0;
  if (!multiply(layout->rowBytes, height, &rows)) return false;
  // The palette counts towards both totals. An 8-bit picture 5 wide and 2 high has stride 8 and so
  // bitmapSize 54 + 1024 + 16 = 1094, but pixelSize 1024 + 10 = 1034.
  if (layout->bitsPerPixel == 8) {
    if (!add(layout->imageBytes, kBitmapHeadersSize + kPaletteBytes, &ignored) ||
        !add(rows, kPaletteBytes, &ignored)) {
      return false;
    }
  }
  // Neither this sum nor the next can wrap, because the same sums passed add() above. A new term
  // here needs a check there too.
  layout->pixelSize = rows + layout->paletteBytes;
  layout->bitmapSize = kBitmapHeadersSize + layout->paletteBytes + layout->imageBytes;
  return true;
}

uint32_t grpEntryCount(const GrpDecoder* decoder) {
  return decoder != nullptr ? decoder->imageCount : 0;
}

// The index kMaxU32 passes the range check and yields the same name as index 0. The result is a
// separate copy that the caller must free; extract() holds it in a MemPtr.
char* grpEntryName(GrpDecoder* decoder, uint32_t index) {
  if (decoder == nullptr) return nullptr;
  if (index != kMaxU32 && index >= decoder->imageCount) return nullptr;
  char* name = memDuplicateText(decoder->name);
  slashesToBackslashes(name);
  return name;
}

// Returns 0 and leaves `outTime` alone when the decoder was created without a time, so callers
// must test the result before using it.
int32_t grpEntryTime(const GrpDecoder* decoder, FileTime* outTime, uint32_t index) {
  if (decoder == nullptr || outTime == nullptr) return 0;
  if (index != kMaxU32 && index >= decoder->imageCount) return 0;
  if (!decoder->hasTime) return 0;
  *outTime = decoder->time;
  return 1;
}

// With imageCount at 0, decodeGrp refuses every index, so a decoder that was not accepted cannot
// decode.
void clearOperations(GrpDecoder* decoder) {
  decoder->imageCount = 0;
  decoder->openEntryData = nullptr;
  decoder->entryName = nullptr;
  decoder->entryCount = nullptr;
  decoder->entryTime = nullptr;
}

// Reads exactly `count` bytes, or fails.
bool readExactly(Stream* stream, void* destination, uint32_t count) {
  // A short read counts as failure, and a count of zero succeeds without touching the stream.
  return count == 0 || stream->read(destination, count) == count;
}

// Fills in the file and info headers of the bitmap under construction.
void writeBitmapHeaders(uint8_t* block, const GrpLayout& layout) {
  // Zeroing first settles the header fields not written below, such as the reserved ones and the
  // number of colours used, where zero stands for the full 256 of an 8-bit bitmap. It also clears
  // the palette that follows.
  std::memset(block, 0, kBitmapHeadersSize + layout.paletteBytes);
  block[0] = 'B';
  block[1] = 'M';
  writeLe32(block + 2, layout.bitmapSize);
  // Where the pixels start, counted from the beginning of the file: 1078 with a palette, 54
  // without.
  writeLe32(block + 10, kBitmapHeadersSize + layout.paletteBytes);
  uint8_t* info = block + kBitmapFileHeaderSize;
  writeLe32(info + 0, kBitmapInfoHeaderSize);
  writeLe32(info + 4, static_cast<uint32_t>(layout.width));
  // A positive height declares the rows bottom-up, which is why both branches of decodeGrp turn
  // the picture over.
  writeLe32(info + 8, static_cast<uint32_t>(layout.height));
  writeLe16(info + 12, 1);
  writeLe16(info + 14, static_cast<uint16_t>(layout.bitsPerPixel));
  writeLe32(info + 16, kBiRgb);
  writeLe32(info + 20, layout.imageBytes);
}

// The stored rows, top row first and rowBytes apart, become bottom-up rows of
// `stride` bytes with zero padding, in place.
void spreadAndFlipRows(uint8_t* pixels, const GrpLayout& layout) {
  // `pixels` must have room for stride * height bytes, with the unpadded rows packed at its front.
  const uint32_t height = static_cast<uint32_t>(layout.height);
  if (layout.rowBytes != layout.stride) {
    // From the last row up, so that no row is overwritten before it moved.
    for (uint32_t r = height; r-- > 0;) {
      // With rowBytes 15 and stride 16, row 2 moves from offset 30 to 32, then row 1 from 15 to
      // 16. Source and destination overlap, hence memmove.
      uint8_t* destination = pixels + static_cast<size_t>(r) * layout.stride;
      std::memmove(destination, pixels + static_cast<size_t>(r) * layout.rowBytes, layout.rowBytes);
      std::memset(destination + layout.rowBytes, 0, layout.stride - layout.rowBytes);
    }
  }
  // Upside down, swapping whole rows through a small buffer.
  uint8_t swap[4096];
  // With an odd height the middle row is already in place: for height 3 only rows 0 and 2 are
  // swapped.
  for (uint32_t i = 0; i < height / 2; ++i) {
    uint8_t* top = pixels + static_cast<size_t>(i) * layout.stride;
    uint8_t* bottom = pixels + static_cast<size_t>(height - 1 - i) * layout.stride;
    // A row longer than the buffer is swapped in parts; a stride of 10000 takes 4096, 4096 and
    // 1808 bytes.
    for (uint32_t done = 0; done < layout.stride; done += sizeof(swap)) {
      const uint32_t part = std::min<uint32_t>(sizeof(swap), layout.stride - done);
      std::memcpy(swap, top + done, part);
      std::memcpy(top + done, bottom + done, part);
      std::memcpy(bottom + done, swap, part);
    }
  }
}

// The GRP implementation of Extractor.
class GrpExtractor final : public DecoderExtractor<GrpDecoder, destroyGrpDecoder> {
 public:
  int32_t extract(PathManager* pathManager, ProgressSink* sink, StatusContext* status) override;
};

// A picture that fails is logged and the loop goes on, so the result is still 1, as it is after
// cancelling. The result is 0 only for a missing argument or decoder, or when a pushed name cannot
// be popped.
int32_t GrpExtractor::extract(PathManager* pathManager, ProgressSink* sink, StatusContext* status) {
  if (pathManager == nullptr || sink == nullptr || decoder_ == nullptr) return 0;
  const uint32_t count = decoder_->entryCount(decoder_);
  addTotalEntries(sink, count);
  uint32_t namePushes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    waitWhilePaused(sink);
    // Without this an error from an earlier entry would be logged again for the next one.
    clearError(status);
    if (isCancelled(sink)) {
      // The entries left count as done, so that the progress reaches the total announced above.
      addDoneEntries(sink, count - i);
      break;
    }
    EntryData bitmap;
    MemPtr<char> name(decoder_->entryName(decoder_, i));
    if (name == nullptr) {
      reportError(status, kNoName);
    } else if (!pushChildName(status, name.get())) {
      reportError(status, kPushNameError);
    } else {
      ++namePushes;
      FileTime time{};
      const bool hasTime = decoder_->entryTime(decoder_, &time, i) != 0;
      if (decodeGrp(decoder_, i, &bitmap, status)) {
        if (!writeRawEntry(pathManager, name.get(), bitmap.stream, bitmap.size,
                           hasTime ? &time : nullptr, sink, status)) {
          reportError(status, kOutputError);
        }
      }
    }
    addDoneEntries(sink, 1);
    // This comes before the name is popped, so the error is logged while the entry's name is still
    // pushed.
    if (hasError(status)) logStatus(sink, status);
    bitmap.clear();
    name.reset();
    // Only a push that succeeded is undone; when the name was missing or its push failed, the
    // counter is 0 and nothing is popped.
    for (; namePushes > 0; --namePushes) {
      if (!popName(status)) {
        reportError(status, kPopNameError);
        return 0;
      }
    }
  }
  // Errors of single entries have been logged by now and must not look like a failure of the whole
  // walk to the caller.
  clearError(status);
  return 1;
}

}  // namespace

// Tells whether the window holds a GRP picture by checking that its sizes agree and, for packed
// data, by a trial expansion. Data that simply does not match gives 0 with no error recorded,
// which lets a caller try something else; failed seeks, reads and allocations do record one.
int32_t detectGrp(GrpDecoder* decoder, StatusContext* status) {
  if (decoder == nullptr) return 0;
  clearOperations(decoder);
  if (decoder->windowLength >= kFourGiB) return 0;
  Stream* stream = decoder->stream;
  if (!stream->seek(static_cast<int64_t>(decoder->windowStart), seekBegin)) {
    reportError(status, kDetectSeekError);
    return 0;
  }
  int32_t accepted = 0;
  MemPtr<uint8_t> packed;
  uint8_t header[kGrpHeaderSize];
  GrpLayout layout{};
  if (decoder->windowLength < kGrpHeaderSize) {
    // Not taken.
  } else if (!readExactly(stream, header, kGrpHeaderSize)) {
    reportError(status, kDetectHeaderError);
  } else if (layoutFromHeader(header, &layout)) {
    // The bytes that should follow the header: the 5 by 3 picture at 24 bits has 45 when unpacked.
    const uint32_t stored = layout.packedSize != 0 ? layout.packedSize : layout.pixelSize;
    const uint64_t expected = uint64_t{kGrpHeaderSize} + stored;
    // The window may exceed the expected length by up to kGrpTrailingTolerance bytes but may not
    // fall short of it. The sum is 64-bit, so a huge packedSize cannot wrap it into range.
    if (expected <= kMaxU32 && decoder->windowLength >= expected &&
        decoder->windowLength <= expected + kGrpTrailingTolerance) {
      // Unpacked rows offer nothing further to test, so the matching length decides.
      if (layout.packedSize == 0) {
        accepted = 1;
      } else {
        packed = memAllocPtr(layout.packedSize);
        if (packed == nullptr) {
          reportAllocFailure(status, kDetectPackedArea, layout.packedSize);
        } else if (!readExactly(stream, packed.get(), layout.packedSize)) {
          reportError(status, kDetectPackedReadError);
        } else {
          uint32_t consumed = 0;
          const uint32_t produced =
              lzssMeasure(layout.pixelSize, packed.get(), layout.packedSize, &consumed);
          // The packed data must yield at least the whole picture and be used up except for at
          // most kGrpTrailingTolerance bytes.
          accepted =
              produced >= layout.pixelSize && layout.packedSize - consumed <= kGrpTrailingTolerance;
        }
      }
    }
  }
  if (accepted) {
    decoder->imageCount = 1;
    decoder->openEntryData = decodeGrp;
    decoder->entryName = grpEntryName;
    decoder->entryCount = grpEntryCount;
    decoder->entryTime = grpEntryTime;
  }
  // Rewinds whether or not the picture was accepted. A failure here turns acceptance into refusal,
  // and the operations just installed are then cleared again.
  if (!stream->seek(static_cast<int64_t>(decoder->windowStart), seekBegin)) {
    reportError(status, kDetectRestoreError);
    accepted = 0;
  }
  if (!accepted) clearOperations(decoder);
  return accepted;
}

// On success `out` owns both the bitmap and the stream over it. On failure `out` is empty, since
// it is cleared first and filled only after the last step that can fail.
int32_t decodeGrp(GrpDecoder* decoder, uint32_t index, EntryData* out, StatusContext* status) {
  if (decoder == nullptr || out == nullptr) return 0;
  out->clear();
  // Only index 0 passes for an accepted picture; kMaxU32 has no special meaning here, unlike in
  // grpEntryName.
  if (index >= decoder->imageCount) {
    reportError(status, kInvalidIndex);
    return 0;
  }
  Stream* stream = decoder->stream;
  if (!stream->seek(static_cast<int64_t>(decoder->windowStart), seekBegin)) {
    reportError(status, kDecodeSeekError);
    return 0;
  }
  uint8_t header[kGrpHeaderSize];
  if (!readExactly(stream, header, kGrpHeaderSize)) {
    reportError(status, kDecodeHeaderError);
    return 0;
  }
  GrpLayout layout{};
  if (!layoutFromHeader(header, &layout)) {
    // Detection accepted this header; a stream that changed meanwhile fails.
    reportError(status, kDecodeFailed);
    return 0;
  }
  MemPtr<uint8_t> block = memAllocPtr(layout.bitmapSize);
  if (block == nullptr) {
    reportAllocFailure(status, kBitmapArea, layout.bitmapSize);
    return 0;
  }
  writeBitmapHeaders(block.get(), layout);
  uint8_t* palette = block.get() + kBitmapHeadersSize;
  // Without a palette this is the same address as `palette`, directly after the headers.
  uint8_t* pixels = palette + layout.paletteBytes;
  const uint32_t height = static_cast<uint32_t>(layout.height);
  if (layout.packedSize != 0) {
    MemPtr<uint8_t> packed = memAllocPtr(layout.packedSize);
    if (packed == nullptr) {
      reportAllocFailure(status, kSourceArea, layout.packedSize);
      return 0;
    }
    if (!readExactly(stream, packed.get(), layout.packedSize)) {
      reportError(status, kSourceReadError);
      return 0;
    }
    // 8-bit pictures expand palette and rows in one go, from the colour table on.
    bool allocFailed = false;
    // The expanded data fits in the block because rowBytes never exceeds stride. The rows arrive
    // unpadded and top first, and spreadAndFlipRows puts them in order afterwards.
    const uint32_t produced =
        lzssDecode(layout.bitsPerPixel == 8 ? palette : pixels, layout.pixelSize, packed.get(),
                   layout.packedSize, nullptr, &allocFailed);
    if (allocFailed || produced != layout.pixelSize) {
      reportError(status, kDecodeFailed);
      return 0;
    }
    if (layout.bitsPerPixel == 8) {
      // The fourth byte of a bitmap palette entry is reserved and has to be zero, whatever the
      // expanded data held there.
      for (uint32_t i = 0; i < kPaletteEntries; ++i) palette[i * 4 + 3] = 0;
    }
    spreadAndFlipRows(pixels, layout);
  } else {
    if (layout.bitsPerPixel == 8 && !readExactly(stream, palette, kPaletteBytes)) {
      reportError(status, kPaletteReadError);
      return 0;
    }
    for (uint32_t r = 0; r < height; ++r) {
      // Each row is read straight into its final place, so no second pass is needed: for height 3,
      // stored row 0 goes to slot 2.
      uint8_t* row = pixels + static_cast<size_t>(height - 1 - r) * layout.stride;
      if (!readExactly(stream, row, layout.rowBytes)) {
        reportError(status, kScanLineError);
        return 0;
      }
      std::memset(row + layout.rowBytes, 0, layout.stride - layout.rowBytes);
    }
  }
  out->ownedStream = createMemoryStream(block.get(), layout.bitmapSize, accessRead);
  if (out->ownedStream == nullptr) {
    reportError(status, kStreamError);
    return 0;
  }
  // Moving the pointer does not move the bytes, so the memory stream created over them stays
  // valid. Until this point `block` frees the bitmap on every early return.
  out->buffer = std::move(block);
  out->stream = out->ownedStream.get();
  out->size = layout.bitmapSize;
  return 1;
}

// Returns a decoder only for data that detectGrp accepted; otherwise null, with an error recorded
// only if something failed. The stream is borrowed and must outlive the decoder, because
// destroying the decoder seeks in it.
GrpDecoder* createGrpDecoder(const char* name, Stream* stream, uint64_t length,
                             const FileTime* time, StatusContext* status) {
  if (name == nullptr || stream == nullptr) return nullptr;
  StreamWindow window;
  if (!measureStreamWindow(stream, length, &window, status, kQueryError, kPositionError)) {
    return nullptr;
  }
  bool failed = true;
  auto* decoder = static_cast<GrpDecoder*>(memAlloc(sizeof(GrpDecoder)));
  if (decoder == nullptr) {
    reportAllocFailure(status, kDecoderArea, sizeof(GrpDecoder));
  } else {
    // Everything starts as zero, so a decoder given up halfway has null pointers where nothing was
    // set.
    std::memset(decoder, 0, sizeof(*decoder));
    decoder->stream = stream;
    decoder->windowStart = window.start;
    decoder->streamSize = window.streamSize;
    decoder->windowLength = window.length;
    if (time != nullptr) {
      decoder->hasTime = 1;
      decoder->time = *time;
    }
    const char* given = name[0] != '\0' ? name : "noname";
    decoder->name = memDuplicateText(given);
    if (decoder->name == nullptr) {
      reportAllocFailure(status, kNameArea, static_cast<uint32_t>(std::strlen(given) + 1));
    } else {
      failed = !detectGrp(decoder, status);
    }
  }
  // Runs even when the allocation failed, since the caller expects the stream back where it was.
  // If this fails, an accepted decoder is thrown away.
  if (!stream->seek(static_cast<int64_t>(window.start), seekBegin)) {
    reportError(status, kCreateRestoreError);
    failed = true;
  }
  if (failed && decoder != nullptr) {
    destroyGrpDecoder(decoder, status);
    decoder = nullptr;
  }
  return decoder;
}

// The memory is released in any case; a result of 0 for a real decoder says only that the stream
// could not be put back.
int32_t destroyGrpDecoder(GrpDecoder* decoder, StatusContext* status) {
  if (decoder == nullptr) return 0;
  memFree(decoder->name);
  int32_t result = 1;
  // Has to come before the record is wiped, which would lose the stream and its start position.
  if (decoder->stream != nullptr &&
      !decoder->stream->seek(static_cast<int64_t>(decoder->windowStart), seekBegin)) {
    reportError(status, kDestroyRestoreError);
    result = 0;
  }
  std::memset(decoder, 0, sizeof(*decoder));
  memFree(decoder);
  return result;
}

// A null result without a recorded error means the data is not a GRP picture; the entry walk then
// goes on to its next step.
ExtractorPtr createGrpExtractor(const char* name, Stream* stream, uint64_t length,
                                const FileTime* time, StatusContext* status) {
  return createDecoderExtractor<GrpExtractor>(createGrpDecoder, kExtractorArea, name, stream,
                                              length, time, status);
}

}  // namespace miroha
