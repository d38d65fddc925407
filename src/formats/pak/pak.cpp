#include "formats/pak/pak.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/memory.h"
#include "core/reporting.h"
#include "formats/lzss/lzss.h"
#include "formats/pak/pak_format.h"
#include "io/byte_order.h"
#include "io/memory_stream.h"
#include "io/stream_window.h"
#include "io/text.h"

namespace miroha {
namespace {

using namespace pak_format;

// A packed index may leave this many bytes unread; so may the data area
// leave this many bytes per record unclaimed.
constexpr uint32_t kPackedIndexSlack = 16;
constexpr uint64_t kUnclaimedPerRecord = 16;
// How many records are expanded or read at a time.
constexpr uint32_t kPieceRecords = 256;
// The first block of names: 4 KiB, enough for the names of most archives.
constexpr uint64_t kFirstNamesSize = 4096;

}  // namespace

// What tells the two versions apart: the record size, the signature test and
// the texts of their messages.
struct PakIndexFormat {
  int32_t version;
  uint32_t recordSize;
  bool checksSignature;
  MessageId seekStartError;
  MessageId headerError;
  MessageId indexArea;
  MessageId seekIndexError;
  MessageId readIndexError;
  MessageId packedIndexArea;
  MessageId readPackedIndexError;
  MessageId decodeError;
  MessageId restoreError;
  MessageId invalidEntryError;
  MessageId seekDataError;
  MessageId dataArea;
  MessageId readDataError;
  MessageId createStreamError;
  // Names the version in the reason given for a refusal.
  MessageId refusalFrame;
};

namespace {

const PakIndexFormat kFormatV5 = {
    5,
    kRecordSizeV5,
    true,
    MessageId::pakV5IndexSeekStart,
    MessageId::pakV5IndexHeader,
    MessageId::pakV5IndexPurposeIndex,
    MessageId::pakV5IndexSeekIndex,
    MessageId::pakV5IndexRead,
    MessageId::pakV5IndexPurposePacked,
    MessageId::pakV5IndexReadPacked,
    MessageId::pakV5IndexDecode,
    MessageId::pakV5IndexRestore,
    MessageId::pakV5DataInvalidIndex,
    MessageId::pakV5DataSeek,
    MessageId::pakV5DataPurposeData,
    MessageId::pakV5DataRead,
    MessageId::pakV5DataStream,
    MessageId::refusalPakV5,
};

const PakIndexFormat kFormatV4 = {
    4,
    kRecordSizeV4,
    false,
    MessageId::pakV4IndexSeekStart,
    MessageId::pakV4IndexHeader,
    MessageId::pakV4IndexPurposeIndex,
    MessageId::pakV4IndexSeekIndex,
    MessageId::pakV4IndexRead,
    MessageId::pakV4IndexPurposePacked,
    MessageId::pakV4IndexReadPacked,
    MessageId::pakV4IndexDecode,
    MessageId::pakV4IndexRestore,
    MessageId::pakV4DataInvalidIndex,
    MessageId::pakV4DataSeek,
    MessageId::pakV4DataPurposeData,
    MessageId::pakV4DataRead,
    MessageId::pakV4DataStream,
    MessageId::refusalPakV4,
};

bool hasSignature(const uint8_t* header) {
  for (uint32_t start = 0; start <= kLastSignatureStart; ++start) {
    if (header[start] == static_cast<uint8_t>(kSignature[0]) &&
        std::memcmp(header + start, kSignature, kSignatureLength) == 0) {
      return true;
    }
  }
  return false;
}
static_assert(kLastSignatureStart + kSignatureLength <= kSignatureAreaSize);

// Why the header `stored` is not one of an archive of `window` bytes in
// `format`'s version (with a number the reason names), or none when
// everything it says fits the window. `tableSize` receives the size of the
// expanded index it declares. A header without the version-5 signature is
// none of version 5's business: it gives noSignature.
struct HeaderRefusal {
  MessageId reason = MessageId::none;
  uint64_t value = 0;
  bool noSignature = false;
};
HeaderRefusal checkHeader(const uint8_t* stored, uint64_t window, const PakIndexFormat& format,
                          uint64_t* tableSize) {
  *tableSize = 0;
  if (format.checksSignature) {
    if (!hasSignature(stored)) return {MessageId::none, 0, true};
    const uint16_t version = readLe16(stored + kVersionOffset);
    if (version != kVersion5) return {MessageId::refusalPakVersion, version};
  }
  const uint32_t fileCount = readLe32(stored + kFileCountOffset);
  if (fileCount == 0) return {MessageId::refusalPakNoRecords};
  *tableSize = static_cast<uint64_t>(fileCount) * format.recordSize;
  if (*tableSize > kMaxU32) return {MessageId::refusalPakTooManyRecords, fileCount};
  const uint32_t dataOffset = readLe32(stored + kDataOffsetOffset);
  const uint32_t indexOffset = readLe32(stored + kIndexOffsetOffset);
  if (indexOffset > window || dataOffset > window) return {MessageId::refusalPakPastEnd};
  if (indexOffset < kHeaderSize || dataOffset < kHeaderSize) {
    return {MessageId::refusalPakInsideHeader};
  }
  const uint32_t packedSize = readLe32(stored + kPackedIndexSizeOffset);
  const uint64_t storedSize = packedSize != 0 ? packedSize : *tableSize;
  if (indexOffset + storedSize > window) return {MessageId::refusalPakIndexCut};
  if (dataOffset > indexOffset && storedSize > dataOffset - indexOffset) {
    return {MessageId::refusalPakIndexOverlapsData};
  }
  return {};
}

// How sure the reader may be that `stored` heads an archive of `format`'s
// version: certain with the version-5 signature; for version 4, which has
// none, plausible once its record count fits and one of the two areas
// begins right after the header, as in every archive the game's tools and
// ours write.
uint8_t likelihoodOf(const uint8_t* stored, const PakIndexFormat& format) {
  if (format.checksSignature) return hasSignature(stored) ? kRefusalCertain : kRefusalNone;
  const uint32_t fileCount = readLe32(stored + kFileCountOffset);
  const uint32_t dataOffset = readLe32(stored + kDataOffsetOffset);
  const uint32_t indexOffset = readLe32(stored + kIndexOffsetOffset);
  const uint64_t tableSize = static_cast<uint64_t>(fileCount) * format.recordSize;
  return fileCount != 0 && tableSize <= kMaxU32 && std::min(dataOffset, indexOffset) == kHeaderSize
             ? kRefusalPlausible
             : kRefusalNone;
}

// The size of the expanded index that the header `stored` declares for an
// archive of `window` bytes in `format`'s version, when everything the
// header says fits the window; 0 when it does not (not this version).
uint64_t declaredIndexSize(const uint8_t* stored, uint64_t window, const PakIndexFormat& format) {
  uint64_t tableSize = 0;
  const HeaderRefusal refusal = checkHeader(stored, window, format, &tableSize);
  return refusal.reason == MessageId::none && !refusal.noSignature ? tableSize : 0;
}

// Whether the stored index can expand to the index the header declares:
// an LZSS group of 17 bytes (a flag byte and eight references) gives at most
// 144, so no packed block yields more than 9 bytes per byte. A header that
// claims more is no archive, and its index is never allocated.
constexpr uint64_t kLzssMostPerByte = 9;
bool indexFitsStorage(const uint8_t* stored, const PakIndexFormat& format) {
  const uint32_t packedSize = readLe32(stored + kPackedIndexSizeOffset);
  const uint64_t tableSize =
      static_cast<uint64_t>(readLe32(stored + kFileCountOffset)) * format.recordSize;
  return packedSize == 0 || tableSize <= packedSize * kLzssMostPerByte;
}

}  // namespace

const SourceTexts PakDecoder::kTexts = {
    MessageId::pakDecoderSizePosition,
    MessageId::pakDecoderPositionInvalid,
    MessageId::pakDecoderPurposeDecoder,
    MessageId::pakDecoderPurposeName,
    MessageId::pakDecoderRestore,
    MessageId::pakDecoderDestroyRestore,
};

PakDecoder::~PakDecoder() {
  memFree(records_);
  memFree(names_);
}

void PakDecoder::clearIndex() {
  memFree(records_);
  records_ = nullptr;
  recordCount_ = 0;
  memFree(names_);
  names_ = nullptr;
  namesSize_ = 0;
  namesCapacity_ = 0;
  format_ = nullptr;
}

bool PakDecoder::keepName(const uint8_t* name, uint8_t length, uint32_t* wanted) {
  const uint64_t needed = uint64_t{namesSize_} + length + 1;
  if (needed > namesCapacity_) {
    // Doubling from a start that most archives' names fit.
    uint64_t grown = std::max<uint64_t>({needed, uint64_t{namesCapacity_} * 2, kFirstNamesSize});
    if (grown > kMaxU32) grown = kMaxU32;
    *wanted = static_cast<uint32_t>(grown);
    if (needed > grown) return false;
    auto* block = static_cast<uint8_t*>(memRealloc(names_, static_cast<size_t>(grown)));
    if (block == nullptr) return false;
    names_ = block;
    namesCapacity_ = static_cast<uint32_t>(grown);
  }
  names_[namesSize_] = length;
  std::memcpy(names_ + namesSize_ + 1, name, length);
  namesSize_ = static_cast<uint32_t>(needed);
  return true;
}

// Reads, expands and checks the index: the steps up to acceptance. `packed`
// receives the packed index buffer, which the caller frees.
PakDecoder::Outcome PakDecoder::loadIndex(StatusContext* status, const PakIndexFormat& format,
                                          MemPtr<uint8_t>& packed) {
  if ((windowLength() >> 32) != 0) return Outcome::notTaken;
  if (!seekTo(sourceStream(), windowStart())) {
    reportError(status, format.seekStartError);
    return Outcome::failed;
  }
  if (windowLength() < kHeaderSize) return Outcome::notTaken;

  uint8_t stored[kHeaderSize];
  if (!readExactly(sourceStream(), stored, kHeaderSize)) {
    reportError(status, format.headerError);
    return Outcome::failed;
  }
  // Each refusal from here on says why, as sure as the header allows.
  const uint8_t likelihood = likelihoodOf(stored, format);
  const auto refuse = [&](MessageId reason, uint64_t value = 0) {
    noteRefusal(status, likelihood, format.refusalFrame, reason, value);
    return Outcome::notTaken;
  };
  uint64_t declared = 0;
  const HeaderRefusal header = checkHeader(stored, windowLength(), format, &declared);
  if (header.noSignature) return Outcome::notTaken;
  if (header.reason != MessageId::none) return refuse(header.reason, header.value);
  const uint32_t fileCount = readLe32(stored + kFileCountOffset);
  const uint32_t tableSize = static_cast<uint32_t>(declared);
  const uint32_t dataOffset = readLe32(stored + kDataOffsetOffset);
  const uint32_t indexOffset = readLe32(stored + kIndexOffsetOffset);
  const uint64_t window = windowLength();
  const uint32_t packedSize = readLe32(stored + kPackedIndexSizeOffset);
  // The index is allocated only when its stored bytes can become it.
  if (!indexFitsStorage(stored, format)) return refuse(MessageId::refusalPakIndexShort);

  const size_t recordsSize = static_cast<size_t>(fileCount) * sizeof(Record);
  records_ = static_cast<Record*>(memAlloc(recordsSize));
  if (records_ == nullptr) {
    reportAllocFailure(status, format.indexArea, static_cast<uint32_t>(recordsSize));
    return Outcome::failed;
  }
  if (!seekTo(sourceStream(), windowStart() + indexOffset)) {
    reportError(status, format.seekIndexError);
    return Outcome::failed;
  }

  // The records come a piece at a time, expanded or read into one buffer
  // (after the LZSS window, for a packed index).
  const uint32_t recordSize = format.recordSize;
  const uint32_t pieceSize =
      static_cast<uint32_t>(std::min<uint64_t>(tableSize, uint64_t{kPieceRecords} * recordSize));
  MemPtr<uint8_t> buffer;
  std::optional<LzssPieceDecoder> expander;
  if (packedSize == 0) {
    buffer = memAllocPtr(pieceSize);
    if (buffer == nullptr) {
      reportAllocFailure(status, format.indexArea, pieceSize);
      return Outcome::failed;
    }
  } else {
    packed = memAllocPtr(packedSize);
    if (packed == nullptr) {
      reportAllocFailure(status, format.packedIndexArea, packedSize);
      return Outcome::failed;
    }
    if (!readExactly(sourceStream(), packed.get(), packedSize)) {
      reportError(status, format.readPackedIndexError);
      return Outcome::failed;
    }
    const uint32_t scrambleKey = readLe32(stored + kScrambleKeyOffset);
    if (scrambleKey != 0) descrambleBlock(packed.get(), packed.get(), packedSize, scrambleKey);
    buffer = memAllocPtr(size_t{kLzssWindowSize} + pieceSize);
    if (buffer == nullptr) {
      reportError(status, format.decodeError);
      return Outcome::failed;
    }
    expander.emplace(packed.get(), packedSize, buffer.get(), pieceSize);
  }

  // The data area follows the index and runs to the end of the window, or
  // precedes the index and ends where it starts.
  uint64_t capacity = dataOffset > indexOffset ? window - dataOffset
                                               : static_cast<uint64_t>(indexOffset - dataOffset);

  // Records of size 0 are dropped, which leaves the same table as removing
  // each empty record in turn. A record that does not fit is refused only
  // once the whole index has been expanded: an index cut short, or one that
  // leaves packed bytes over, is the reason given first.
  MessageId recordRefusal = MessageId::none;
  uint64_t refusalValue = 0;
  uint32_t kept = 0;
  for (uint32_t first = 0; first < fileCount;) {
    const uint32_t wanted = static_cast<uint32_t>(
        std::min<uint64_t>(pieceSize, uint64_t{fileCount - first} * recordSize));
    uint32_t got = wanted;
    const uint8_t* piece = buffer.get();
    if (expander) {
      piece = expander->next(wanted, &got);
      if (got < wanted) return refuse(MessageId::refusalPakIndexShort);
    } else if (!readExactly(sourceStream(), buffer.get(), wanted)) {
      reportError(status, format.readIndexError);
      return Outcome::failed;
    }
    const uint32_t count = got / recordSize;
    for (uint32_t i = 0; i < count && recordRefusal == MessageId::none; ++i) {
      const uint8_t* record = piece + static_cast<size_t>(i) * recordSize;
      const uint32_t offset = readLe32(record + kEntryOffsetOffset);
      const uint32_t size = readLe32(record + kEntrySizeOffset);
      if (static_cast<uint64_t>(offset) + size > window) {
        recordRefusal = MessageId::refusalPakEntryPastEnd;
        refusalValue = first + i;
        break;
      }
      if (size > capacity) {
        recordRefusal = MessageId::refusalPakEntriesOverflow;
        break;
      }
      capacity -= size;
      if (size == 0) continue;
      Record& keptRecord = records_[kept++];
      keptRecord.offset = offset;
      keptRecord.size = size;
      keptRecord.timeLow = recordSize > kEntryTimeOffset ? readLe32(record + kEntryTimeOffset) : 0;
      keptRecord.timeHigh =
          recordSize > kEntryTimeOffset ? readLe32(record + kEntryTimeOffset + 4) : 0;
      keptRecord.name = namesSize_;
      const auto length =
          static_cast<uint8_t>(strnlen(reinterpret_cast<const char*>(record), kNameSize));
      uint32_t asked = 0;
      if (!keepName(record, length, &asked)) {
        reportAllocFailure(status, format.indexArea, asked);
        return Outcome::failed;
      }
    }
    first += count;
  }
  if (expander && packedSize - expander->consumed() > kPackedIndexSlack) {
    return refuse(MessageId::refusalPakIndexLeftover, packedSize - expander->consumed());
  }
  if (recordRefusal != MessageId::none) return refuse(recordRefusal, refusalValue);

  std::memcpy(header_, stored, kHeaderSize);
  recordCount_ = kept;

  if (capacity >= kUnclaimedPerRecord * fileCount) {
    return refuse(MessageId::refusalPakUnclaimed, capacity);
  }
  if (recordCount_ == 0) return refuse(MessageId::refusalPakAllEmpty);
  format_ = &format;
  return Outcome::accepted;
}

// An index reader. Failed (an error was recorded) is told apart from not taken
// here as well as through the status, so that a caller without a status still
// knows not to try the other version.
PakDecoder::Outcome PakDecoder::readIndex(StatusContext* status, const PakIndexFormat& format) {
  if (sourceStream() == nullptr) return Outcome::notTaken;
  clearIndex();
  MemPtr<uint8_t> packed;
  Outcome outcome = loadIndex(status, format, packed);
  // Whatever happened, the stream goes back to the archive start.
  if (!seekTo(sourceStream(), windowStart())) {
    reportError(status, format.restoreError);
    outcome = Outcome::failed;
  }
  packed.reset();
  if (outcome != Outcome::accepted) clearIndex();
  return outcome;
}

bool PakDecoder::readIndexV5(StatusContext* status) {
  return readIndex(status, kFormatV5) == Outcome::accepted;
}

bool PakDecoder::readIndexV4(StatusContext* status) {
  return readIndex(status, kFormatV4) == Outcome::accepted;
}

bool PakDecoder::accept(StatusContext* status) {
  const Outcome v5 = readIndex(status, kFormatV5);
  if (v5 == Outcome::accepted) return true;
  return v5 == Outcome::notTaken && !hasError(status) &&
         readIndex(status, kFormatV4) == Outcome::accepted;
}

int32_t PakDecoder::version() const { return format_ != nullptr ? format_->version : 0; }

PakStorage PakDecoder::storage() const {
  PakStorage fields;
  if (format_ == nullptr) return fields;
  fields.packedIndexSize = readLe32(header_ + kPackedIndexSizeOffset);
  fields.scrambleKey = readLe32(header_ + kScrambleKeyOffset);
  fields.fileCount = readLe32(header_ + kFileCountOffset);
  fields.dataOffset = readLe32(header_ + kDataOffsetOffset);
  fields.indexOffset = readLe32(header_ + kIndexOffsetOffset);
  return fields;
}

std::string PakDecoder::storedName(uint32_t entry) const {
  const Record* record = recordAt(entry);
  if (record == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(names_ + record->name + 1),
                     names_[record->name]);
}

const PakDecoder::Record* PakDecoder::recordAt(uint32_t entry) const {
  if (format_ == nullptr || records_ == nullptr || entry >= recordCount_) return nullptr;
  return records_ + entry;
}

char* PakDecoder::entryName(uint32_t entry) const {
  if (entry == kContainerItself) return containerName();
  const Record* record = recordAt(entry);
  if (record == nullptr) return nullptr;
  const uint8_t length = names_[record->name];
  char* text = nullptr;
  if (length == 0) {
    text = unnamedEntryName(entry);
  } else {
    // A name may fill all 64 bytes of its record without a terminator.
    text = static_cast<char*>(memAlloc(kNameSize + 1));
    if (text != nullptr) {
      std::memcpy(text, names_ + record->name + 1, length);
      text[length] = '\0';
    }
  }
  slashesToBackslashes(text);
  return text;
}

uint64_t PakDecoder::entrySize(uint32_t entry) const {
  const Record* record = recordAt(entry);
  return record != nullptr ? record->size : 0;
}

bool PakDecoder::entryTime(FileTime* outTime, uint32_t entry) const {
  if (outTime == nullptr) return false;
  if (entry == kContainerItself) return containerTime(outTime);
  const Record* record = recordAt(entry);
  if (record == nullptr) return false;
  if (format_->version == 4) {
    // Version-4 records carry no time: every entry has the time the decoder
    // was given (for a nested archive, the time of the entry holding it).
    return containerTime(outTime);
  }
  outTime->lowDateTime = record->timeLow;
  outTime->highDateTime = record->timeHigh;
  return true;
}

bool PakDecoder::entryOffset(uint32_t entry, uint64_t* offset) const {
  const Record* record = recordAt(entry);
  if (record == nullptr || offset == nullptr) return false;
  const uint64_t start = uint64_t{readLe32(header_ + kDataOffsetOffset)} + record->offset;
  // As openEntryData: an entry that reaches past the window cannot be read.
  if (start + record->size > windowLength()) return false;
  *offset = start;
  return true;
}

bool PakDecoder::openEntryData(uint32_t entry, EntryData* out, StatusContext* status) {
  return openEntry(entry, out, status, false);
}

bool PakDecoder::openEntryForWorker(uint32_t entry, EntryData* out, StatusContext* status) {
  return openEntry(entry, out, status, true);
}

bool PakDecoder::openEntry(uint32_t entry, EntryData* out, StatusContext* status, bool forWorker) {
  if (out == nullptr) return false;
  out->clear();
  // Before an index is accepted there are no entries, and no version to word
  // the message in; version 5's words are used.
  const PakIndexFormat& format = format_ != nullptr ? *format_ : kFormatV5;
  const Record* record = recordAt(entry);
  if (record == nullptr) {
    reportError(status, format.invalidEntryError);
    return false;
  }
  const uint64_t position = windowStart() + readLe32(header_ + kDataOffsetOffset) + record->offset;
  if (sourceStream() == nullptr || !seekTo(sourceStream(), position)) {
    reportError(status, format.seekDataError);
    return false;
  }
  const uint32_t size = record->size;
  // The index check bounds offset + size by the window but leaves the data
  // area's own offset out, so a damaged record can point past the archive's
  // end: into the bytes of an enclosing archive, or beyond the file. Such an
  // entry cannot be read.
  if (position - windowStart() + size > windowLength()) {
    reportError(status, format.readDataError);
    return false;
  }
  if (size >= kPakMemoryEntryLimit) {
    // Large entries are read in place through the archive's own stream.
    out->stream = sourceStream();
    out->size = size;
    return true;
  }
  if (forWorker && size >= kPakRangeEntry) {
    if (StreamPtr range = sourceStream()->openRange(position, size); range != nullptr) {
      out->ownedStream = std::move(range);
      out->stream = out->ownedStream.get();
      out->size = size;
      return true;
    }
  }
  MemPtr<uint8_t> buffer = memAllocPtr(size);
  if (buffer == nullptr) {
    reportAllocFailure(status, format.dataArea, size);
    return false;
  }
  if (!readExactly(sourceStream(), buffer.get(), size)) {
    reportError(status, format.readDataError);
    return false;
  }
  StreamPtr memory = createMemoryStream(buffer.get(), size, accessRead);
  if (memory == nullptr) {
    reportError(status, format.createStreamError);
    return false;
  }
  out->buffer = std::move(buffer);
  out->ownedStream = std::move(memory);
  out->stream = out->ownedStream.get();
  out->size = size;
  return true;
}

WorkMemory pakWorkMemory(const uint8_t* head, size_t available, uint64_t size) {
  if (head == nullptr || available < kHeaderSize) return {};
  for (const PakIndexFormat* format : {&kFormatV5, &kFormatV4}) {
    const uint64_t index = declaredIndexSize(head, size, *format);
    if (index == 0) continue;
    // An index its storage cannot hold is never decoded: what it would take
    // is what the guard weighs; one that fits costs the index and its packed
    // copy beside the archive's own bytes.
    WorkMemory memory;
    memory.decoded = index;
    memory.peak = size + (indexFitsStorage(head, *format) ? index + index / 8 : 0);
    return memory;
  }
  return {};
}

PakDecoder* createPakDecoder(const char* name, Stream* stream, uint64_t length,
                             const FileTime* time, StatusContext* status) {
  return createSource<PakDecoder>(name, stream, length, time, status);
}

}  // namespace miroha
