// PAK archives, versions 4 and 5: the header, the packed and scrambled index,
// and the PakDecoder that recognises an archive in a stream window, reads and
// checks its index and answers questions about its entries.
//
// Every attempt leaves the stream where it found it. A null result with no
// error recorded means "not a PAK archive"; with an error recorded, the data
// was taken for one and reading it failed.
#pragma once

#include <cstdint>

#include "decoders/entry_data.h"
#include "platform/file_time.h"

namespace miroha {

class Stream;
struct StatusContext;

constexpr uint32_t kPakHeaderSize = 72;
constexpr uint32_t kPakRecordSizeV4 = 72;
constexpr uint32_t kPakRecordSizeV5 = 104;
// Entries below this size are read into memory; larger ones are read through
// the archive's own stream.
constexpr uint64_t kPakMemoryEntryLimit = 4194304;
// The entry index standing for the archive itself in entryName and entryTime.
constexpr uint32_t kArchiveItself = 0xFFFFFFFF;

struct PakDecoder;

// The decoder's table of entry operations, installed by the index reader that
// accepted the archive. Entry indices count the records of non-zero size.
using PakOpenEntryDataFn = int32_t (*)(PakDecoder* decoder, uint32_t index, EntryData* out,
                                       StatusContext* status);
// A new heap text (memFree) or null.
using PakEntryNameFn = char* (*)(PakDecoder* decoder, uint32_t index);
using PakEntryCountFn = uint32_t (*)(const PakDecoder* decoder);
using PakEntryTimeFn = int32_t (*)(const PakDecoder* decoder, FileTime* outTime, uint32_t index);

struct PakDecoder {
  char* name;            // owned; "noname" when the given name was empty
  Stream* stream;        // not owned
  uint64_t windowStart;  // archive start in the stream
  uint64_t streamSize;
  uint64_t windowLength;
  int32_t hasTime;
  FileTime time;
  uint8_t header[kPakHeaderSize];
  uint8_t* index;  // owned; the expanded records, size-0 records removed
  uint32_t indexSize;
  uint32_t recordCount;
  PakOpenEntryDataFn openEntryData;
  PakEntryNameFn entryName;
  PakEntryCountFn entryCount;
  PakEntryTimeFn entryTime;
};

PakDecoder* createPakDecoder(const char* name, Stream* stream, uint64_t length,
                             const FileTime* time, StatusContext* status);
// 1, or 0 when putting the stream back to the archive start failed (recorded).
int32_t destroyPakDecoder(PakDecoder* decoder, StatusContext* status);

int32_t readIndexV5(PakDecoder* decoder, StatusContext* status);
int32_t readIndexV4(PakDecoder* decoder, StatusContext* status);

// The format version whose index reader accepted the archive: 5 or 4; 0 for a
// null decoder or one without an accepted index.
int32_t pakVersion(const PakDecoder* decoder);

}  // namespace miroha
