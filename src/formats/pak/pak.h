// PAK archives, versions 4 and 5: the header, the packed and scrambled index,
// and the PakDecoder that recognises an archive in a stream window, reads and
// checks its index and answers questions about its entries.
//
// Every attempt leaves the stream where it found it. A null result with no
// error recorded means "not a PAK archive"; with an error recorded, the data
// was taken for one and reading it failed.
#pragma once

#include <cstdint>
#include <string>

#include "formats/entry_source.h"
#include "formats/input_format.h"
#include "formats/pak/pak_format.h"

namespace miroha {

// Entries below this size are read into memory; larger ones are read through
// the archive's own stream.
constexpr uint64_t kPakMemoryEntryLimit = 4194304;
// Entries this large and larger are worth a descriptor of their own for a
// worker to read them (openEntryForWorker); smaller ones are read at once.
constexpr uint64_t kPakRangeEntry = 65536;

struct PakIndexFormat;

// How an accepted archive is stored, as its header says.
struct PakStorage {
  uint32_t packedIndexSize = 0;  // 0: the index is stored plain
  uint32_t scrambleKey = 0;      // as stored; only its low 8 bits scramble
  uint32_t fileCount = 0;        // records, those of size 0 included
  uint32_t dataOffset = 0;
  uint32_t indexOffset = 0;
  // The data area follows the index (else it lies between header and index).
  bool dataAfterIndex() const { return dataOffset > indexOffset; }
};

class PakDecoder final : public EntrySource {
 public:
  static const SourceTexts kTexts;
  PakDecoder() : EntrySource(kTexts) {}
  ~PakDecoder() override;

  // Entries below kPakMemoryEntryLimit come in memory, larger ones as the
  // archive's own stream positioned at the entry (which the holder must not
  // destroy). A successful call leaves the stream at the end of the entry
  // (memory form) or at its start (stream form).
  bool openEntryData(uint32_t index, EntryData* out, StatusContext* status) override;
  // Entries from kPakRangeEntry up to kPakMemoryEntryLimit as a range of
  // the archive's stream where it gives one.
  bool openEntryForWorker(uint32_t index, EntryData* out, StatusContext* status) override;
  // "noname%05u" for a record without a name.
  char* entryName(uint32_t index) const override;
  uint32_t entryCount() const override { return recordCount_; }
  // Version 5: the record's time (also when it is zero). Version 4: the time
  // given at creation, for every entry.
  bool entryTime(FileTime* outTime, uint32_t index) const override;
  // The data area's offset plus the record's; false for an index the archive
  // does not hold or a record that points past the archive's end.
  bool entryOffset(uint32_t index, uint64_t* offset) const override;
  // The entry's size as its record gives it, read from the index alone (the
  // entry itself is not touched); 0 for an index the archive does not hold.
  uint64_t entrySize(uint32_t index) const override;

  // The version whose index reader accepted the archive: 5 or 4; 0 before.
  int32_t version() const;
  // The header's storage fields (all 0 before an index reader accepted).
  PakStorage storage() const;
  // The name bytes of entry `index` exactly as its record holds them, up to
  // the first zero byte (at most 64): empty for a record without a name (which
  // entryName calls "noname..."), slashes kept. Empty for an index the archive
  // does not hold.
  std::string storedName(uint32_t index) const;
  // The index readers: true when they accept the window as their version
  // (the entries are then installed), else false; an error is recorded when reading
  // failed. Either way the stream is put back to the archive start.
  bool readIndexV5(StatusContext* status);
  bool readIndexV4(StatusContext* status);

 protected:
  // Version 5 first; version 4 only when version 5 did not take the window
  // and recorded nothing.
  bool accept(StatusContext* status) override;

 private:
  bool openEntry(uint32_t index, EntryData* out, StatusContext* status, bool forWorker);
  enum class Outcome { accepted, notTaken, failed };
  // What the index keeps of a record: an archive of 200 000 entries holds
  // 20 MB of records, mostly the padding of their 64-byte names, so a record
  // is kept as its fields and its name's place in one block of names (a
  // length byte, then the name's bytes up to its first zero).
  struct Record {
    uint32_t offset;
    uint32_t size;
    uint32_t timeLow;
    uint32_t timeHigh;
    uint32_t name;  // where the name's length byte lies in names_
  };
  Outcome readIndex(StatusContext* status, const PakIndexFormat& format);
  Outcome loadIndex(StatusContext* status, const PakIndexFormat& format, MemPtr<uint8_t>& packed);
  // Appends a record's name to names_, growing it; false when memory runs
  // out, with the size of the block it asked for in `wanted`.
  bool keepName(const uint8_t* name, uint8_t length, uint32_t* wanted);
  void clearIndex();
  const Record* recordAt(uint32_t index) const;

  const PakIndexFormat* format_ = nullptr;  // set once an index reader accepted
  uint8_t header_[pak_format::kHeaderSize] = {};  // copy of the accepted archive's header
  Record* records_ = nullptr;                     // owned; size-0 records removed
  uint32_t recordCount_ = 0;    // records left after the removal
  uint8_t* names_ = nullptr;    // owned
  uint32_t namesSize_ = 0;
  uint32_t namesCapacity_ = 0;
};

// What an archive in a window of `size` bytes costs to open, from its
// header (`head`, `available` bytes): `decoded` is the expanded index its
// header declares (also one its stored bytes cannot hold, which is never
// decoded); 0 when the header is no archive's.
WorkMemory pakWorkMemory(const uint8_t* head, size_t available, uint64_t size);

// The PAK decoder (see createSource).
PakDecoder* createPakDecoder(const char* name, Stream* stream, uint64_t length,
                             const FileTime* time, StatusContext* status);

}  // namespace miroha
