/*
 * Builds a whole archive in memory-checked stages and then writes it front to back without
 * seeking. writePak checks version, count, names and sizes, fills the record table, optionally
 * packs and scrambles it, and allocates the copy buffer, all before the first output byte. The
 * header carries the index size and both offsets, so the stored index must be final by then.
 * Header, index and entry data follow in the order the layout asks for, with copyEntry pulling the
 * non-empty entries from the source in record order.
 */
#include "formats/pak/pak_writer.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/reporting.h"
#include "formats/lzss/lzss.h"
#include "formats/pak/pak.h"
#include "formats/pak/pak_format.h"
#include "io/byte_order.h"

namespace miroha {
namespace {

using namespace pak_format;

// The reader takes no window of 4 GiB or more.
constexpr uint64_t kLargestArchive = 0xFFFFFFFFu;
constexpr uint32_t kCopyBufferSize = 1u << 20;

constexpr MessageId kVersionError = MessageId::pakWriteVersion;
constexpr MessageId kNoEntries = MessageId::pakWriteNoEntries;
constexpr MessageId kTooManyEntries = MessageId::pakWriteTooManyEntries;
constexpr MessageId kNameTooLong = MessageId::pakWriteNameTooLong;
constexpr MessageId kNoData = MessageId::pakWriteNoData;
constexpr MessageId kTooLarge = MessageId::pakWriteTooLarge;
// The three purpose ids tell reportAllocFailure which block could not be allocated.
constexpr MessageId kIndexArea = MessageId::pakWritePurposeIndex;
constexpr MessageId kPackedIndexArea = MessageId::pakWritePurposePacked;
constexpr MessageId kCopyArea = MessageId::pakWritePurposeCopy;
constexpr MessageId kOpenError = MessageId::pakWriteOpenFailed;
constexpr MessageId kReadError = MessageId::pakWriteReadFailed;
constexpr MessageId kWriteError = MessageId::pakWriteWriteFailed;

void setFailed(uint32_t* failedEntry, uint32_t index) {
  if (failedEntry != nullptr) *failedEntry = index;
}

// A short write counts as failure; a count of 0 succeeds without touching the stream.
bool writeAll(Stream* out, const uint8_t* bytes, uint32_t count) {
  return count == 0 || out->write(bytes, count) == count;
}

// Copies one entry's bytes from its source to the archive.
bool copyEntry(Stream* out, PakEntrySource& source, uint32_t index, uint32_t size, uint8_t* buffer,
               uint32_t bufferSize, StatusContext* status) {
  StreamPtr in = source.openEntry(index, status);
  if (in == nullptr) {
    reportError(status, kOpenError);
    return false;
  }
  // A 2.5 MiB entry with a 1 MiB buffer goes through as 1, 1 and 0.5 MiB. A short read must fail,
  // because the record promises the full size and the offsets of later entries are counted from
  // it.
  for (uint32_t left = size; left != 0;) {
    const uint32_t chunk = std::min(left, bufferSize);
    if (in->read(buffer, chunk) != chunk) {
      reportError(status, kReadError);
      return false;
    }
    if (!writeAll(out, buffer, chunk)) {
      reportError(status, kWriteError);
      return false;
    }
    left -= chunk;
  }
  return true;
}

}  // namespace

bool pakRecordTableSize(int32_t version, uint32_t count, uint32_t* size) {
  if (size != nullptr) *size = 0;
  if (version != 4 && version != 5) return false;
  // Multiplied in 64 bits so that the product cannot wrap before the comparison: 41297762
  // version-5 records take 4294967248 bytes and pass, one more takes 4294967352 and fails with
  // *size left at 0.
  const uint64_t bytes = uint64_t{count} * (version == 5 ? kRecordSizeV5 : kRecordSizeV4);
  if (bytes > 0xFFFFFFFFu) return false;
  if (size != nullptr) *size = static_cast<uint32_t>(bytes);
  return true;
}

bool writePak(Stream* out, const PakWriterOptions& options, const PakWriterEntry* entries,
              uint32_t count, PakEntrySource& source, StatusContext* status,
              uint32_t* failedEntry) {
  // Set up front, so that only the failures tied to a single entry, a name that is too long or a
  // failed copy, have to overwrite it.
  setFailed(failedEntry, kContainerItself);
  if (out == nullptr || (entries == nullptr && count != 0)) return false;

  // What the format cannot hold, before anything is written.
  if (options.version != 4 && options.version != 5) {
    reportError(status, kVersionError);
    return false;
  }
  if (count == 0) {
    reportError(status, kNoEntries);
    return false;
  }
  uint32_t indexSize = 0;
  if (!pakRecordTableSize(options.version, count, &indexSize)) {
    reportError(status, kTooManyEntries);
    return false;
  }
  uint64_t dataSize = 0;
  uint32_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = entries[i].name;
    // Looks at 65 bytes at most: a result of 64 passes, 65 means too long whatever the real
    // length.
    if (name != nullptr && strnlen(name, kNameSize + 1) > kNameSize) {
      setFailed(failedEntry, i);
      reportError(status, kNameTooLong);
      return false;
    }
    dataSize += entries[i].size;
    largest = std::max(largest, entries[i].size);
  }
  if (largest == 0) {
    reportError(status, kNoData);
    return false;
  }
  // Refused before the index is built when the data alone is too much; the
  // stored index is counted once its size is known.
  if (kHeaderSize + dataSize > kLargestArchive) {
    reportError(status, kTooLarge);
    return false;
  }

  // The record table: the data lies back to back in record order.
  const uint32_t recordSize = options.version == 5 ? kRecordSizeV5 : kRecordSizeV4;
  MemPtr<uint8_t> records = memAllocPtr(indexSize);
  if (records == nullptr) {
    reportAllocFailure(status, kIndexArea, indexSize);
    return false;
  }
  std::memset(records.get(), 0, indexSize);
  // Offsets count from the start of the data area, so sizes 100, 0 and 50 give 0, 100 and 100. The
  // check of dataSize above keeps this 32-bit sum from wrapping.
  uint32_t cursor = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* record = records.get() + size_t{i} * recordSize;
    if (entries[i].name != nullptr) {
      // The zeroed table supplies terminator and padding; a 64-byte name fills its field and has
      // neither.
      std::memcpy(record, entries[i].name, strnlen(entries[i].name, kNameSize));
    }
    writeLe32(record + kEntryOffsetOffset, cursor);
    writeLe32(record + kEntrySizeOffset, entries[i].size);
    if (options.version == 5) {
      writeLe32(record + kEntryTimeOffset, entries[i].time.lowDateTime);
      writeLe32(record + kEntryTimeOffset + 4, entries[i].time.highDateTime);
    }
    cursor += entries[i].size;
  }

  // The stored index.
  const uint8_t* stored = records.get();
  uint32_t storedSize = indexSize;
  // Declared outside the branch because `stored` may point into its bytes until the index is
  // written.
  LzssBlock packed;
  if (options.packedIndex) {
    if (!lzssCompress(records.get(), indexSize, options.indexMode, &packed)) {
      const uint64_t bound = lzssCompressBound(indexSize);
      reportAllocFailure(status, kPackedIndexArea,
                         static_cast<uint32_t>(std::min<uint64_t>(bound, 0xFFFFFFFFu)));
      return false;
    }
    if (options.scrambleKey != 0) {
      descrambleBlock(packed.bytes.get(), packed.bytes.get(), packed.size, options.scrambleKey);
    }
    stored = packed.bytes.get();
    storedSize = packed.size;
    records.reset();
  }
  if (kHeaderSize + dataSize + storedSize > kLargestArchive) {
    reportError(status, kTooLarge);
    return false;
  }

  // `largest` is not 0 here, so the buffer is never empty. Allocating it before the header goes
  // out means that running out of memory leaves the stream untouched.
  const uint32_t bufferSize = std::min(largest, kCopyBufferSize);
  MemPtr<uint8_t> buffer = memAllocPtr(bufferSize);
  if (buffer == nullptr) {
    reportAllocFailure(status, kCopyArea, bufferSize);
    return false;
  }

  uint8_t header[kHeaderSize] = {};
  // A version-4 header keeps its signature area all zero.
  if (options.version == 5) std::memcpy(header, kSignature, kSignatureLength);
  writeLe16(header + kVersionOffset, static_cast<uint16_t>(options.version));
  writeLe32(header + kPackedIndexSizeOffset, options.packedIndex ? storedSize : 0);
  writeLe32(header + kScrambleKeyOffset, options.scrambleKey);
  writeLe32(header + kFileCountOffset, count);
  // With 150 data bytes and a plain index of 312, data first puts the data at 72 and the index at
  // 222; index first puts the index at 72 and the data at 384. The size checks above make both
  // casts lossless.
  const uint32_t dataOffset = static_cast<uint32_t>(
      options.dataFirst ? kHeaderSize : kHeaderSize + uint64_t{storedSize});
  const uint32_t indexOffset =
      static_cast<uint32_t>(options.dataFirst ? kHeaderSize + dataSize : kHeaderSize);
  writeLe32(header + kDataOffsetOffset, dataOffset);
  writeLe32(header + kIndexOffsetOffset, indexOffset);

  if (!writeAll(out, header, kHeaderSize) ||
      (!options.dataFirst && !writeAll(out, stored, storedSize))) {
    reportError(status, kWriteError);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].size == 0) continue;
    if (!copyEntry(out, source, i, entries[i].size, buffer.get(), bufferSize, status)) {
      setFailed(failedEntry, i);
      return false;
    }
  }
  // With the data first, the index goes out last. A failed flush fails the whole archive.
  if ((options.dataFirst && !writeAll(out, stored, storedSize)) || !out->flush()) {
    reportError(status, kWriteError);
    return false;
  }
  return true;
}

}  // namespace miroha
