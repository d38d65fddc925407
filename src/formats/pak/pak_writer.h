// Writes PAK archives, versions 4 and 5, in any of the layouts the reader
// accepts: the index stored plain or LZSS-packed (and then scrambled with the
// low 8 bits of a non-zero key), the data area before or after it.
//
// What is written is always accepted by createPakDecoder: the entries' data
// lies back to back in the data area in the order of the records (no byte is
// left unclaimed), and a packed index expands to exactly the record table
// with nothing left over. Anything the format cannot hold is refused before
// the first byte is written.
#pragma once

#include <cstdint>

#include "formats/lzss/lzss_compressor.h"
#include "formats/pak/pak_format.h"
#include "io/stream.h"
#include "platform/file_time.h"

namespace miroha {

struct StatusContext;

struct PakWriterEntry {
  // The stored name: CP932 bytes, zero-terminated, at most pak_format::kNameSize of
  // them, stored as given (the reader shows '/' as '\'). An empty name (or
  // null) gives a record without a name, which the reader calls
  // "noname%05d" after its entry index.
  const char* name;
  // Bytes of data. A record of size 0 is written like any other (the name
  // and time kept, no data), though the reader drops such records.
  uint32_t size;
  // Stored by version 5; version-4 records have no time.
  FileTime time;
};

struct PakWriterOptions {
  int32_t version = 5;  // 4 or 5: records of 72 or 104 bytes
  bool packedIndex = true;
  LzssMode indexMode = LzssMode::optimal;
  // Stored in the header as given; a packed index is scrambled with its low
  // 8 bits when it is non-zero. A plain index is never scrambled.
  uint32_t scrambleKey = 0;
  // The data area between the header and the index, else after the index.
  bool dataFirst = true;
};

// Supplies the entries' bytes as the writer reaches them, one at a time.
class PakEntrySource {
 public:
  virtual ~PakEntrySource() = default;
  // A stream positioned at the first byte of entry `index`, from which the
  // writer reads exactly the entry's size in bytes before destroying it.
  // Empty on failure, with the reason recorded in `status` (otherwise the
  // writer records that the data could not be opened). Not called for
  // entries of size 0.
  virtual StreamPtr openEntry(uint32_t index, StatusContext* status) = 0;
};

// The size of the record table of `count` records: false when it would not
// fit in 32 bits (the most records an archive holds is 59652323 for version
// 4 and 41297762 for version 5) or the version is neither 4 nor 5.
bool pakRecordTableSize(int32_t version, uint32_t count, uint32_t* size);

// Writes the archive from the stream's current position on. Entry data is
// copied through a buffer of at most 1 MiB. Refused, with a message recorded
// and nothing written: a version other than 4 or 5; no entries; more records
// than the format holds; a name longer than pak_format::kNameSize bytes; no entry of
// non-zero size (the reader would take the archive for something else); an
// archive of 4 GiB or more. A failure while writing (an entry that cannot be
// opened or yields fewer bytes than its size, a short write, memory running
// out) records a message and leaves what was written so far in the stream,
// for the caller to remove. `failedEntry` (optional) receives the index of
// the entry a failure concerns, or kContainerItself (entry_source.h) when it concerns
// the archive as a whole. Returns true when the whole archive was written.
bool writePak(Stream* out, const PakWriterOptions& options, const PakWriterEntry* entries,
              uint32_t count, PakEntrySource& source, StatusContext* status, uint32_t* failedEntry);

}  // namespace miroha
