/*
 * Recognises a PAK archive in a stream window, loads its index into memory and then opens, names
 * and dates entries by number. createPakDecoder tries version 5, then version 4, through one
 * shared reader driven by an IndexFormat table; the accepted table's functions are installed in
 * the decoder, and later calls go through them. The decoder owns its name and record table but
 * borrows the stream, whose position it shares with the caller and with large entries read in
 * place. Reading the index, creating and destroying all try to put that position back to the
 * window start, while opening an entry leaves it moved.
 */
#include "decoders/pak.h"

#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/reporting.h"
#include "decoders/lzss.h"
#include "decoders/stream_window.h"
#include "io/byte_order.h"
#include "io/memory_stream.h"
#include "io/stream.h"
#include "io/text.h"

namespace miroha {
namespace {

// PakHeader fields.
constexpr uint32_t kSignatureAreaSize = 48;
// Last start that keeps the signature inside its area: 39 + 9 characters = 48.
constexpr uint32_t kLastSignatureStart = 39;
constexpr char kSignature[] = "DataPack5";
constexpr uint32_t kSignatureLength = sizeof(kSignature) - 1;
constexpr uint32_t kVersionOffset = 50;
constexpr uint32_t kPackedIndexSizeOffset = 52;
constexpr uint32_t kScrambleKeyOffset = 56;
constexpr uint32_t kFileCountOffset = 60;
constexpr uint32_t kDataOffsetOffset = 64;
constexpr uint32_t kIndexOffsetOffset = 68;
constexpr uint16_t kVersion5 = 5;

// PakEntry fields (the version-4 record ends after the size).
constexpr uint32_t kNameSize = 64;
// Offset and size sit at the same place in both versions, so the index check and the entry opening
// can share their code; only the time is version 5's alone.
constexpr uint32_t kEntryOffsetOffset = 64;
constexpr uint32_t kEntrySizeOffset = 68;
constexpr uint32_t kEntryTimeOffset = 80;

// A packed index may leave this many bytes unread; so may the data area
// leave this many bytes per record unclaimed.
constexpr uint32_t kPackedIndexSlack = 16;
// 64-bit, so that multiplying it by a 32-bit file count cannot wrap.
constexpr uint64_t kUnclaimedPerRecord = 16;

constexpr char kDefaultName[] = "noname";
// Pads to five digits: entry 7 becomes "noname00007", while larger numbers simply grow longer.
constexpr char kUnnamedEntryFormat[] = "noname%05u";

// Messages of the decoder's creation and destruction.
constexpr char kSizePositionError[] =
    "ストリームからのサイズ、 位置取得エラー(PAKデコーダオブジェクト作成)";
constexpr char kPositionInvalid[] = "ストリーム位置が不正(PAKデコーダオブジェクト作成)";
constexpr char kDecoderArea[] = "PAKデコーダオブジェクト領域(PAKデコーダオブジェクト作成)";
constexpr char kNameArea[] = "ファイル名領域(PAKデコーダオブジェクト作成)";
constexpr char kCreateRestoreError[] = "ストリーム位置復元エラー(PAKデコーダオブジェクト作成)";
constexpr char kDestroyRestoreError[] = "ストリーム位置の復元に失敗(PAKデコーダ削除)";

bool seekTo(Stream* stream, uint64_t position) {
  return stream->seek(static_cast<int64_t>(position), seekBegin);
}

// What tells the two versions apart: the record size, the signature test, the
// texts of their messages and the entry operations they install.
struct IndexFormat {
  // Distance between records in the table. It must be the one the index was read with, or every
  // lookup after the first record lands in the wrong place.
  uint32_t recordSize;
  // When false, the header's numbers and the record sizes are the only evidence that this is an
  // archive.
  bool checksSignature;
  const char* seekStartError;
  const char* headerError;
  const char* indexArea;
  const char* seekIndexError;
  const char* readIndexError;
  const char* packedIndexArea;
  const char* readPackedIndexError;
  const char* decodeError;
  const char* restoreError;
  const char* invalidEntryError;
  const char* seekDataError;
  const char* dataArea;
  const char* readDataError;
  const char* createStreamError;
  // Besides doing the work, the installed functions mark the version: pakVersion compares
  // entryName with the two tables.
  PakOpenEntryDataFn openEntryData;
  PakEntryNameFn entryName;
  PakEntryTimeFn entryTime;
};

// Declared ahead because the tables below take the addresses of these functions.
int32_t openEntryDataV5(PakDecoder* decoder, uint32_t index, EntryData* out, StatusContext* status);
int32_t openEntryDataV4(PakDecoder* decoder, uint32_t index, EntryData* out, StatusContext* status);
char* entryNameV5(PakDecoder* decoder, uint32_t index);
char* entryNameV4(PakDecoder* decoder, uint32_t index);
uint32_t entryCount(const PakDecoder* decoder);
int32_t entryTimeV5(const PakDecoder* decoder, FileTime* outTime, uint32_t index);
int32_t entryTimeV4(const PakDecoder* decoder, FileTime* outTime, uint32_t index);

// Filled by position. The messages all have the same type, so two swapped lines would still
// compile and report the wrong text; keep the order of IndexFormat here and in the version 4
// table.
const IndexFormat kFormatV5 = {
    kPakRecordSizeV5,
    true,
    "ストリーム位置初期化エラー(PAKV5インデックス読み込み)",
    "ヘッダが読み込めない(PAKV5インデックス読み込み)",
    "インデックス領域(PAKV5インデックス読み込み)",
    "インデックス位置までシークできない(PAKV5インデックス読み込み)",
    "インデックスが読み込めない(PAKV5インデックス読み込み)",
    "圧縮インデックス領域(PAKV5インデックス読み込み)",
    "圧縮インデックスが読み込めない(PAKV5インデックス読み込み)",
    "LZデコードエラー(PAKV5インデックス読み込み)",
    "ストリーム位置復元エラー(PAKV5インデックス読み込み)",
    "指定されたファイル番号は無効です(PAKV5データ展開)",
    "データ位置までシークできない(PAKV5データ展開)",
    "データ読み込み領域(PAKV5データ展開)",
    "データ読み込みエラー(PAKV5データ展開)",
    "出力ストリームの作成エラー(PAKV5データ展開)",
    openEntryDataV5,
    entryNameV5,
    entryTimeV5,
};

const IndexFormat kFormatV4 = {
    kPakRecordSizeV4,
    false,
    "ストリーム位置初期化エラー(PAKV4インデックス読み込み)",
    "ヘッダが読み込めない(PAKV4インデックス読み込み)",
    "インデックス領域(PAKV4インデックス読み込み)",
    "インデックス位置までシークできない(PAKV4インデックス読み込み)",
    "インデックスが読み込めない(PAKV4インデックス読み込み)",
    "圧縮インデックス領域(PAKV4インデックス読み込み)",
    "圧縮インデックスが読み込めない(PAKV4インデックス読み込み)",
    "LZデコードエラー(PAKV4インデックス読み込み)",
    "ストリーム位置復元エラー(PAKV4インデックス読み込み)",
    "指定されたファイル番号は無効です(PAKV4データ展開)",
    "データ位置までシークできない(PAKV4データ展開)",
    "データ読み込み領域(PAKV4データ展開)",
    "データ読み込みエラー(PAKV4データ展開)",
    "出力ストリームの作成エラー(PAKV4データ展開)",
    openEntryDataV4,
    entryNameV4,
    entryTimeV4,
};

// Puts the decoder back to "no index": no table, no records, no operations. It runs before each
// attempt, so version 4 starts with nothing left from version 5, and after each attempt that was
// not accepted. The name, window and time stay.
void clearIndex(PakDecoder* decoder) {
  memFree(decoder->index);
  decoder->index = nullptr;
  decoder->indexSize = 0;
  decoder->recordCount = 0;
  decoder->openEntryData = nullptr;
  decoder->entryName = nullptr;
  decoder->entryCount = nullptr;
  decoder->entryTime = nullptr;
}

// The signature may start at any of the bytes 0 to 39 rather than at a fixed place. The first
// character is compared before the whole nine, and no comparison reaches past byte 47.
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

// notTaken means the data does not fit this version and nothing was recorded, so another may be
// tried; failed means reading, seeking or allocating went wrong and the search must stop.
enum class Outcome { accepted, notTaken, failed };

// Reads, expands and checks the index: the steps up to acceptance. `packed`
// receives the packed index buffer, which the caller frees.
Outcome loadIndex(PakDecoder* decoder, StatusContext* status, const IndexFormat& format,
                  MemPtr<uint8_t>& packed) {
  Stream* stream = decoder->stream;
  // The header holds 32-bit offsets and sizes, so a window of 4 GiB or more is declined.
  if ((decoder->windowLength >> 32) != 0) return Outcome::notTaken;
  if (!seekTo(stream, decoder->windowStart)) {
    reportError(status, format.seekStartError);
    return Outcome::failed;
  }
  // Checked before reading, so that a short file counts as "not an archive" and a short read below
  // as a real error.
  if (decoder->windowLength < kPakHeaderSize) return Outcome::notTaken;

  uint8_t header[kPakHeaderSize];
  if (stream->read(header, kPakHeaderSize) != kPakHeaderSize) {
    reportError(status, format.headerError);
    return Outcome::failed;
  }
  if (format.checksSignature) {
    if (!hasSignature(header)) return Outcome::notTaken;
    if (readLe16(header + kVersionOffset) != kVersion5) return Outcome::notTaken;
  }

  const uint32_t fileCount = readLe32(header + kFileCountOffset);
  if (fileCount == 0) return Outcome::notTaken;
  // Multiplied in 64 bits: 67108864 files of 72 bytes give 4831838208, which would wrap to
  // 536870912 in 32 bits and lead to a table far too small for the count.
  const uint64_t indexSize64 = static_cast<uint64_t>(fileCount) * format.recordSize;
  if ((indexSize64 >> 32) != 0) return Outcome::notTaken;
  const uint32_t indexSize = static_cast<uint32_t>(indexSize64);

  const uint32_t dataOffset = readLe32(header + kDataOffsetOffset);
  const uint32_t indexOffset = readLe32(header + kIndexOffsetOffset);
  const uint64_t window = decoder->windowLength;
  // Both offsets count from the window start. One equal to the window length passes here but is
  // declined later: the index would have no room, or the data area a capacity of 0.
  if (indexOffset > window || dataOffset > window) return Outcome::notTaken;
  if (indexOffset < kPakHeaderSize || dataOffset < kPakHeaderSize) return Outcome::notTaken;

  const uint32_t packedSize = readLe32(header + kPackedIndexSizeOffset);
  // A packed size of 0 means the index is stored plain and takes its full size in the file.
  const uint32_t storedSize = packedSize != 0 ? packedSize : indexSize;
  if (static_cast<uint64_t>(indexOffset) + storedSize > window) return Outcome::notTaken;
  // When the data follows the index, the stored index must end before it: with the index at 100
  // and the data at 300, at most 200 bytes.
  if (dataOffset > indexOffset && storedSize > dataOffset - indexOffset) return Outcome::notTaken;

  decoder->indexSize = indexSize;
  // The decoder owns the table from here on. The early returns below do not free it, because
  // readIndex clears the index on every outcome but accepted.
  decoder->index = static_cast<uint8_t*>(memAlloc(indexSize));
  if (decoder->index == nullptr) {
    reportAllocFailure(status, format.indexArea, indexSize);
    return Outcome::failed;
  }
  if (!seekTo(stream, decoder->windowStart + indexOffset)) {
    reportError(status, format.seekIndexError);
    return Outcome::failed;
  }

  if (packedSize == 0) {
    if (stream->read(decoder->index, indexSize) != indexSize) {
      reportError(status, format.readIndexError);
      return Outcome::failed;
    }
  } else {
    packed = memAllocPtr(packedSize);
    if (packed == nullptr) {
      reportAllocFailure(status, format.packedIndexArea, packedSize);
      return Outcome::failed;
    }
    if (stream->read(packed.get(), packedSize) != packedSize) {
      reportError(status, format.readPackedIndexError);
      return Outcome::failed;
    }
    const uint32_t scrambleKey = readLe32(header + kScrambleKeyOffset);
    // Done in place and before unpacking, since the scrambling lies over the packed bytes. A key
    // of 0 means they are not scrambled.
    if (scrambleKey != 0) descrambleBlock(packed.get(), packed.get(), packedSize, scrambleKey);
    uint32_t consumed = 0;
    bool allocFailed = false;
    const uint32_t produced =
        lzssDecode(decoder->index, indexSize, packed.get(), packedSize, &consumed, &allocFailed);
    // Lack of memory is an error, while too little output below only shows that the data is not
    // such an index.
    if (allocFailed) {
      reportError(status, format.decodeError);
      return Outcome::failed;
    }
    if (produced < indexSize) return Outcome::notTaken;
    // Of 1000 packed bytes, 984 consumed is still accepted and 983 is not.
    if (packedSize - consumed > kPackedIndexSlack) return Outcome::notTaken;
  }

  // Kept because openEntryData takes the data area's offset from it.
  std::memcpy(decoder->header, header, kPakHeaderSize);
  decoder->recordCount = fileCount;

  // The data area follows the index and runs to the end of the window, or
  // precedes the index and ends where it starts.
  uint64_t capacity = dataOffset > indexOffset ? window - dataOffset
                                               : static_cast<uint64_t>(indexOffset - dataOffset);

  // Records of size 0 are dropped: the kept ones are moved down in one pass,
  // which leaves the same table as removing each empty record in turn.
  const uint32_t recordSize = format.recordSize;
  // Number of records kept and also the next free slot. Sizes 5, 0, 7 move record 2 into slot 1
  // and end with 2. As kept never exceeds i, a moved record lands at least one whole slot lower
  // and the memcpy ranges cannot overlap.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < fileCount; ++i) {
    const uint8_t* record = decoder->index + static_cast<size_t>(i) * recordSize;
    const uint32_t offset = readLe32(record + kEntryOffsetOffset);
    const uint32_t size = readLe32(record + kEntrySizeOffset);
    // Tested before empty records are skipped, so an empty record with an offset outside the
    // window also rules the archive out.
    if (static_cast<uint64_t>(offset) + size > window) return Outcome::notTaken;
    // Compared before subtracting, or the unsigned capacity would wrap. Only the sum of sizes is
    // limited; records that share bytes are each charged in full.
    if (size > capacity) return Outcome::notTaken;
    capacity -= size;
    if (size == 0) continue;
    if (kept != i) {
      std::memcpy(decoder->index + static_cast<size_t>(kept) * recordSize, record, recordSize);
    }
    ++kept;
  }
  // Entry numbers count kept records from now on. indexSize still gives the size of the full
  // table.
  decoder->recordCount = kept;

  // Counts the original records, empty ones included: with 10 of them, 159 unclaimed bytes pass
  // and 160 do not. This catches numbers that fit the window by chance, which matters most for
  // version 4.
  if (capacity >= kUnclaimedPerRecord * fileCount) return Outcome::notTaken;
  if (decoder->recordCount == 0) return Outcome::notTaken;

  // Installed last, so a decoder has operations only after every check has passed.
  decoder->openEntryData = format.openEntryData;
  decoder->entryName = format.entryName;
  decoder->entryCount = entryCount;
  decoder->entryTime = format.entryTime;
  return Outcome::accepted;
}

// An index reader. Failed (an error was recorded) is told apart from not taken
// here as well as through the status, so that a caller without a status still
// knows not to try the other version.
Outcome readIndex(PakDecoder* decoder, StatusContext* status, const IndexFormat& format) {
  // Nothing is recorded here, so the caller cannot tell a missing stream from data that is no
  // archive.
  if (decoder == nullptr || decoder->stream == nullptr) return Outcome::notTaken;
  clearIndex(decoder);
  MemPtr<uint8_t> packed;
  Outcome outcome = loadIndex(decoder, status, format, packed);
  // Whatever happened, the stream goes back to the archive start.
  if (!seekTo(decoder->stream, decoder->windowStart)) {
    reportError(status, format.restoreError);
    // Overrides even an accepted index, which is then cleared below.
    outcome = Outcome::failed;
  }
  packed.reset();
  if (outcome != Outcome::accepted) clearIndex(decoder);
  return outcome;
}

// The one place where an entry number becomes a pointer into the table. Null for a number past the
// kept records or when no index is loaded.
const uint8_t* recordAt(const PakDecoder* decoder, uint32_t index, uint32_t recordSize) {
  if (decoder->index == nullptr || index >= decoder->recordCount) return nullptr;
  return decoder->index + static_cast<size_t>(index) * recordSize;
}

// Gives a newly allocated name with backslashes: a copy of the archive's name for kArchiveItself,
// a numbered one when the record's name is empty, otherwise the record's own. Null when the number
// is out of range or memory runs out.
char* entryName(PakDecoder* decoder, uint32_t index, uint32_t recordSize) {
  if (decoder == nullptr) return nullptr;
  char* name = nullptr;
  if (index == kArchiveItself) {
    name = memDuplicateText(decoder->name);
  } else {
    const uint8_t* record = recordAt(decoder, index, recordSize);
    if (record == nullptr) return nullptr;
    if (record[0] == 0) {
      // 7 bytes for "noname" with its terminator, plus 10 digits: 17 bytes, just enough for
      // 4294967295.
      constexpr size_t kUnnamedSize = sizeof(kDefaultName) + 10;  // "noname" + up to 10 digits
      name = static_cast<char*>(memAlloc(kUnnamedSize));
      if (name != nullptr) std::snprintf(name, kUnnamedSize, kUnnamedEntryFormat, index);
    } else {
      // A name may fill all 64 bytes without a terminator.
      name = static_cast<char*>(memAlloc(kNameSize + 1));
      if (name != nullptr) {
        std::memcpy(name, record, kNameSize);
        name[kNameSize] = '\0';
      }
    }
  }
  slashesToBackslashes(name);
  return name;
}

// The function type has no room for a record size, so each version has its own wrapper to supply
// it.
char* entryNameV5(PakDecoder* decoder, uint32_t index) {
  return entryName(decoder, index, kPakRecordSizeV5);
}

char* entryNameV4(PakDecoder* decoder, uint32_t index) {
  return entryName(decoder, index, kPakRecordSizeV4);
}

// Serves both versions, since the count does not depend on the record layout.
uint32_t entryCount(const PakDecoder* decoder) {
  return decoder == nullptr ? 0 : decoder->recordCount;
}

// Entries have their own time, stored as two little-endian halves, low one first; the archive
// itself has the time given at creation, if there was one. On 0, outTime is left untouched.
int32_t entryTimeV5(const PakDecoder* decoder, FileTime* outTime, uint32_t index) {
  if (decoder == nullptr || outTime == nullptr) return 0;
  if (index == kArchiveItself) {
    if (!decoder->hasTime) return 0;
    *outTime = decoder->time;
    return 1;
  }
  const uint8_t* record = recordAt(decoder, index, kPakRecordSizeV5);
  if (record == nullptr) return 0;
  outTime->lowDateTime = readLe32(record + kEntryTimeOffset);
  outTime->highDateTime = readLe32(record + kEntryTimeOffset + 4);
  return 1;
}

// Version-4 records carry no time: every entry has the time the decoder was
// given (for a nested archive, the time of the entry holding it).
int32_t entryTimeV4(const PakDecoder* decoder, FileTime* outTime, uint32_t index) {
  if (decoder == nullptr || outTime == nullptr) return 0;
  // The time is the same for every entry, but a number out of range must still fail.
  if (index != kArchiveItself && recordAt(decoder, index, kPakRecordSizeV4) == nullptr) return 0;
  if (!decoder->hasTime) return 0;
  *outTime = decoder->time;
  return 1;
}

// Fills `out` in one of two ways: a small entry is read into memory with a stream of its own, a
// large one borrows the archive's stream. On any failure after clear(), `out` stays cleared.
int32_t openEntryData(PakDecoder* decoder, uint32_t index, EntryData* out, StatusContext* status,
                      const IndexFormat& format) {
  if (decoder == nullptr || out == nullptr) return 0;
  out->clear();
  const uint8_t* record = nullptr;
  if (index < entryCount(decoder)) record = recordAt(decoder, index, format.recordSize);
  if (record == nullptr) {
    reportError(status, format.invalidEntryError);
    return 0;
  }
  Stream* stream = decoder->stream;
  // Record offsets count from the data area, not from the archive: a window at 1000, data at 200
  // and a record at 50 give 1250.
  const uint64_t position = decoder->windowStart + readLe32(decoder->header + kDataOffsetOffset) +
                            readLe32(record + kEntryOffsetOffset);
  if (stream == nullptr || !seekTo(stream, position)) {
    reportError(status, format.seekDataError);
    return 0;
  }
  // Not 0, because loadIndex dropped the empty records.
  const uint32_t size = readLe32(record + kEntrySizeOffset);
  // The index check bounds offset + size by the window but leaves the data
  // area's own offset out, so a damaged record can point past the archive's
  // end: into the bytes of an enclosing archive, or beyond the file. Such an
  // entry cannot be read.
  if (position - decoder->windowStart + size > decoder->windowLength) {
    reportError(status, format.readDataError);
    return 0;
  }
  if (size >= kPakMemoryEntryLimit) {
    // Large entries are read in place through the archive's own stream.
    out->stream = stream;
    // ownedStream stays empty here. The stream already stands at the entry's first byte and does
    // not stop at its end, so the reader must count the bytes and finish before another entry is
    // opened or the decoder destroyed, as both move the position.
    out->size = size;
    return 1;
  }
  MemPtr<uint8_t> buffer = memAllocPtr(size);
  if (buffer == nullptr) {
    reportAllocFailure(status, format.dataArea, size);
    return 0;
  }
  if (stream->read(buffer.get(), size) != size) {
    reportError(status, format.readDataError);
    return 0;
  }
  StreamPtr memory = createMemoryStream(buffer.get(), size, accessRead);
  if (memory == nullptr) {
    reportError(status, format.createStreamError);
    return 0;
  }
  // Handed over only once buffer and stream both exist. Moving the pointer does not move the
  // bytes, so the stream's view of them remains valid.
  out->buffer = std::move(buffer);
  out->ownedStream = std::move(memory);
  out->stream = out->ownedStream.get();
  out->size = size;
  return 1;
}

int32_t openEntryDataV5(PakDecoder* decoder, uint32_t index, EntryData* out,
                        StatusContext* status) {
  return openEntryData(decoder, index, out, status, kFormatV5);
}

int32_t openEntryDataV4(PakDecoder* decoder, uint32_t index, EntryData* out,
                        StatusContext* status) {
  return openEntryData(decoder, index, out, status, kFormatV4);
}

}  // namespace

// Folds "not taken" and "failed" into 0; only the status tells them apart. An index loaded earlier
// is dropped first, whatever the result.
int32_t readIndexV5(PakDecoder* decoder, StatusContext* status) {
  return readIndex(decoder, status, kFormatV5) == Outcome::accepted ? 1 : 0;
}

int32_t readIndexV4(PakDecoder* decoder, StatusContext* status) {
  return readIndex(decoder, status, kFormatV4) == Outcome::accepted ? 1 : 0;
}

// Tells the version from the installed functions, so it gives 0 until an index has been accepted.
int32_t pakVersion(const PakDecoder* decoder) {
  if (decoder == nullptr) return 0;
  if (decoder->entryName == kFormatV5.entryName) return 5;
  if (decoder->entryName == kFormatV4.entryName) return 4;
  return 0;
}

// Null without an error means the data is no archive, or that name or stream was null; null with
// an error means the attempt failed. The stream must outlive the decoder, which keeps the pointer
// without owning it.
PakDecoder* createPakDecoder(const char* name, Stream* stream, uint64_t length,
                             const FileTime* time, StatusContext* status) {
  if (name == nullptr || stream == nullptr) return nullptr;
  StreamWindow window;
  if (!measureStreamWindow(stream, length, &window, status, kSizePositionError, kPositionInvalid)) {
    return nullptr;
  }
  const uint64_t position = window.start;

  bool good = false;
  auto* decoder = static_cast<PakDecoder*>(memAlloc(sizeof(PakDecoder)));
  if (decoder == nullptr) {
    reportAllocFailure(status, kDecoderArea, sizeof(PakDecoder));
  } else {
    // Zeroed first so that destroyPakDecoder can be called at whatever stage creation stops.
    std::memset(decoder, 0, sizeof(*decoder));
    decoder->stream = stream;
    decoder->windowStart = window.start;
    decoder->streamSize = window.streamSize;
    decoder->windowLength = window.length;
    decoder->hasTime = time != nullptr ? 1 : 0;
    if (time != nullptr) decoder->time = *time;
    const char* given = name[0] != '\0' ? name : kDefaultName;
    decoder->name = memDuplicateText(given);
    if (decoder->name == nullptr) {
      reportAllocFailure(status, kNameArea, static_cast<uint32_t>(std::strlen(given) + 1));
    } else {
      // Version 5 goes first because it has a signature to check. Version 4 is tried only when
      // version 5 declined without an error.
      const Outcome v5 = readIndex(decoder, status, kFormatV5);
      if (v5 == Outcome::accepted) {
        good = true;
      } else if (v5 == Outcome::notTaken && !hasError(status)) {
        good = readIndex(decoder, status, kFormatV4) == Outcome::accepted;
      }
    }
  }

  // Also runs when the decoder could not be allocated, since measuring the window may have moved
  // the stream.
  if (!seekTo(stream, position)) {
    reportError(status, kCreateRestoreError);
    good = false;
  }
  if (!good && decoder != nullptr) {
    destroyPakDecoder(decoder, status);
    return nullptr;
  }
  // Still null here if its allocation failed.
  return decoder;
}

// Frees the name, the table and the decoder, but not the stream, which must still be open because
// it is sent back to the window start. A failed seek changes only the result: the memory is
// released all the same, and the pointer must not be used again. A null decoder also gives 0, with
// nothing recorded.
int32_t destroyPakDecoder(PakDecoder* decoder, StatusContext* status) {
  if (decoder == nullptr) return 0;
  memFree(decoder->name);
  memFree(decoder->index);
  int32_t result = 1;
  if (decoder->stream != nullptr && !seekTo(decoder->stream, decoder->windowStart)) {
    reportError(status, kDestroyRestoreError);
    result = 0;
  }
  std::memset(decoder, 0, sizeof(*decoder));
  memFree(decoder);
  return result;
}

}  // namespace miroha
