// The PAK decoder: which windows it takes as an archive of version 5 or 4,
// what it records when reading fails, that it always puts the stream back,
// and the entry operations over the table it read.
#include "formats/pak/pak.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/reporting.h"
#include "io/file_stream.h"
#include "io/stream.h"
#include "support/fake_streams.h"
#include "support/lzss_packer.h"
#include "support/numbered_name.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::FakeStream;
using testing::numberedName;
using testing::PakEntrySpec;
using testing::PakIndexStorage;
using testing::PakOptions;
using testing::StreamCall;

// Byte i is seed + 3 * i modulo 256, so filled(4, 9) gives 9, 12, 15, 18. As 3 is odd, a run
// repeats only after 256 bytes, and entries with different seeds differ at every position. A read
// from the wrong offset or entry therefore shows up in a comparison.
Bytes filled(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 3);
  return bytes;
}

// Three entries of 10, 20 and 5 bytes: the data area holds 35 bytes, and up to
// 47 unclaimed bytes are tolerated.
std::vector<PakEntrySpec> threeEntries() {
  // Offsets, counts and error texts in later tests rest on these sizes. The 20 bytes of entry 1
  // appear in an expected allocation message, and the count of three sets the tolerance of 16 * 3
  // - 1 = 47 bytes. Changing an entry here means revisiting those numbers.
  return {{"a.txt", filled(10, 1), fileTimeFromUnix(1000000000)},
          {"dir/b.bin", filled(20, 2), fileTimeFromUnix(1100000000)},
          {"c", filled(5, 3), fileTimeFromUnix(1200000000)}};
}

// Both arguments are copies, so a case can alter its options or entries without affecting the next
// one. With no arguments this is the plain version-5 archive that the other cases vary.
Bytes archive(PakOptions options = {}, std::vector<PakEntrySpec> entries = threeEntries()) {
  return testing::buildPak(entries, options);
}

PakOptions v4() {
  PakOptions options;
  options.version = 4;
  return options;
}

// Builds the whole text expected when an allocation fails. The tests compare messages in full, so
// the purpose must include the bracketed operation name, and the size is the exact byte count in
// decimal.
std::string allocMessage(const char* purpose, size_t size) {
  return std::string("メモリの確保に失敗(用途: ") + purpose + ", size:" + std::to_string(size) +
         "[Byte])";
}

// A decoder attempt over `bytes` placed after `lead` junk bytes of a fake
// stream, which is positioned at the archive start first.
struct Attempt {
  // The junk before the archive makes a position taken from the stream's start differ from one
  // taken from the archive's start. Only the pointer to the time is kept, so the FileTime has to
  // live at least until create() has run.
  explicit Attempt(const Bytes& bytes, uint64_t length = kToEnd, size_t lead = 0,
                   const FileTime* time = nullptr, const Bytes& tail = {})
      : status(createStatusContext(0)),
        stream(withJunk(bytes, lead, tail)),
        length(length),
        time(time) {
    // Set directly rather than through seek(), so that the fault tests can number seeks from the
    // first one createPakDecoder makes.
    stream.forcePosition(lead);
  }
  // The decoder goes first because destroying it puts the stream back and may record an error,
  // which needs both the stream and the status alive. After a refused attempt the decoder is null,
  // which destroySource accepts. A test that destroys the decoder itself must set the member to
  // null, or it would be destroyed twice.
  ~Attempt() {
    destroySource(decoder, status);
    destroyStatusContext(status);
  }

  // Meant to be called once per Attempt: a second call would overwrite the pointer to the first
  // decoder without destroying it.
  PakDecoder* create(const char* name = "test.pak") {
    decoder = createPakDecoder(name, &stream, length, time, status);
    return decoder;
  }

  static Bytes withJunk(const Bytes& bytes, size_t lead, const Bytes& tail) {
    Bytes all(lead, 0x99);
    all.insert(all.end(), bytes.begin(), bytes.end());
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  }

  // An empty string stands for no error, so a test can compare one value whether or not a message
  // was recorded.
  std::string error() const { return hasError(status) ? errorText(status) : ""; }

  StatusContext* status;
  FakeStream stream;
  uint64_t length;
  const FileTime* time;
  PakDecoder* decoder = nullptr;
};

// The caller owns what entryName returns and must release it with memFree, so the text is copied
// before it is freed. Null becomes the text "(null)", which lets a test expect a refused index
// with the same string comparison as a real name.
std::string nameOf(PakDecoder* decoder, uint32_t index) {
  char* name = decoder->entryName(index);
  if (name == nullptr) return "(null)";
  std::string copy = name;
  memFree(name);
  return copy;
}

struct AcceptanceCase {
  // One archive variant and what the decoder should make of it. The archive is built by a
  // function, so each is made only when its row runs. The entries field counts the records left
  // after empty ones are dropped, and length is the window passed to createPakDecoder.
  const char* what;
  std::function<Bytes()> build;
  int version;  // 0: not taken
  uint32_t entries = 3;
  uint64_t length = kToEnd;
};

std::vector<AcceptanceCase> acceptanceCases() {
  // Turns a small change into a builder. Each call starts from fresh copies of the base options
  // and of the three entries, applies the change, then packs the result. The change receives both
  // by reference; taken by value, its edits would be lost and the row would test the unchanged
  // archive.
  auto with = [](auto change, PakOptions options = {}) {
    return [change, options] {
      PakOptions changed = options;
      std::vector<PakEntrySpec> entries = threeEntries();
      change(changed, entries);
      return archive(changed, entries);
    };
  };
  using E = std::vector<PakEntrySpec>&;
  // Length of the unchanged version-5 archive, the base for the limits one byte short of it and
  // one byte beyond it. Those rows must use the same default options, or the limits would no
  // longer be exact.
  const size_t wholeLength = archive().size();
  // Two rows guard 32-bit arithmetic. A fileCount of 0x10000000 times 104 or 72 bytes a record
  // exceeds 32 bits, and in both cases the wrapped product would be 0x80000000. An offset of
  // 0xFFFFFFFE plus the 5 bytes of the last entry would wrap to 3 and look as if it lay inside the
  // window. The row that sets the last size to 20 claims 10 + 20 + 20 = 50 bytes of a data area of
  // 35.
  return {
      {"signature at offset 0", with([](PakOptions&, E) {}), 5},
      {"signature at offset 12", with([](PakOptions& o, E) { o.signatureOffset = 12; }), 5},
      {"signature at offset 39", with([](PakOptions& o, E) { o.signatureOffset = 39; }), 5},
      {"signature at offset 40 of a version-5 archive: not taken as version 5 (nor 4)",
       with([](PakOptions& o, E) { o.signatureOffset = 40; }), 0},
      {"signature at offset 40: not version 5, then read as version 4",
       with([](PakOptions& o, E) { o.signatureOffset = 40, o.versionField = 5; }, v4()), 4},
      {"no signature but consistent fields: version 4", with([](PakOptions&, E) {}, v4()), 4},
      {"version number 4 beside the signature, packed index: not taken",
       with([](PakOptions& o, E) { o.versionField = 4; }), 0},
      {"version number 4 beside the signature, one record stored unpacked: its first 72 bytes "
       "make a version-4 record",
       with([](PakOptions& o, E e) {
         // A version-5 record takes 104 bytes and a version-4 record 72. With a single record, the
         // version-4 reader's table starts at the same byte as the stored record, so the name
         // still reads "a.txt". A second record would start at byte 104 where that reader looks at
         // byte 72, hence the cut to one entry.
         o.versionField = 4, o.index = PakIndexStorage::unpacked;
         e.resize(1);
       }),
       4, 1},
      {"fileCount 0", with([](PakOptions& o, E) { o.fileCount = 0; }), 0},
      {"fileCount too large for the index size to fit in 32 bits",
       with([](PakOptions& o, E) { o.fileCount = 0x10000000; }), 0},
      {"window of 71 bytes", with([](PakOptions&, E) {}), 0, 3, 71},
      {"window of 72 bytes", with([](PakOptions&, E) {}), 0, 3, 72},
      {"window one byte short of the archive", with([](PakOptions&, E) {}), 0, 3, wholeLength - 1},
      {"dataOffset 71, inside the header", with([](PakOptions& o, E) { o.dataOffset = 71; }), 0},
      {"indexOffset 71, inside the header", with([](PakOptions& o, E) { o.indexOffset = 71; }), 0},
      {"dataOffset beyond the window",
       with([wholeLength](PakOptions& o, E) { o.dataOffset = wholeLength + 1; }), 0},
      {"indexOffset beyond the window",
       with([wholeLength](PakOptions& o, E) { o.indexOffset = wholeLength + 1; }), 0},
      {"stored index running past the window",
       with([](PakOptions& o, E) { o.packedIndexSize = 0xFFFFFFF0; }), 0},
      {"stored index running into the data area after it",
       with(
           [](PakOptions& o, E e) {
             // The packed size is worked out from the same records the archive will hold, then
             // raised by one. With the data area placed after the index, that one byte already
             // belongs to the data.
             o.packedIndexSize = static_cast<uint32_t>(
                 testing::lzssPackLiterals(testing::buildPakRecords(e, 5)).size() + 1);
           },
           [] {
             // Base options for this row, made by a lambda that is called on the spot. The data
             // must come last, otherwise nothing would follow the index for it to run into.
             PakOptions o;
             o.dataFirst = false;
             return o;
           }()),
       0},
      {"packed index one byte short", with([](PakOptions& o, E) { o.packedIndexTruncation = 1; }),
       0},
      {"packed index leaving 16 bytes unconsumed",
       with([](PakOptions& o, E) { o.packedIndexPadding = 16; }), 5},
      {"packed index leaving 17 bytes unconsumed",
       with([](PakOptions& o, E) { o.packedIndexPadding = 17; }), 0},
      {"unpacked index", with([](PakOptions& o, E) { o.index = PakIndexStorage::unpacked; }), 5},
      {"unpacked index is never descrambled",
       with([](PakOptions& o, E) { o.index = PakIndexStorage::unpacked, o.scrambleKey = 0xFF; }),
       5},
      {"scrambled packed index", with([](PakOptions& o, E) { o.scrambleKey = 0x5A; }), 5},
      {"scramble key without low 8 bits: the packed index is used unchanged",
       with([](PakOptions& o, E) { o.scrambleKey = 0x100; }), 5},
      {"index compressed with matches, scrambled, version 4",
       with([](PakOptions& o, E) { o.index = PakIndexStorage::compressed, o.scrambleKey = 0xA7; },
            v4()),
       4},
      {"data area after the index", with([](PakOptions& o, E) { o.dataFirst = false; }), 5},
      {"entry sizes exceeding the data area although each entry lies in the window",
       with([](PakOptions&, E e) { e[2].size = 20; }), 0},
      {"an entry reaching past the window (no 32-bit wrap-around)",
       with([](PakOptions&, E e) { e[2].offset = 0xFFFFFFFE; }), 0},
      {"16 x fileCount - 1 unclaimed bytes, data area first",
       with([](PakOptions& o, E) { o.unclaimedBytes = 47; }), 5},
      {"16 x fileCount unclaimed bytes, data area first",
       with([](PakOptions& o, E) { o.unclaimedBytes = 48; }), 0},
      {"16 x fileCount - 1 unclaimed bytes, data area last",
       with([](PakOptions& o, E) { o.unclaimedBytes = 47, o.dataFirst = false; }), 5},
      {"16 x fileCount unclaimed bytes, data area last",
       with([](PakOptions& o, E) { o.unclaimedBytes = 48, o.dataFirst = false; }), 0},
      {"unclaimed bytes counted against the header's count, size-0 records included",
       with([](PakOptions& o, E e) {
         // The header now counts four records, so up to 16 * 4 - 1 = 63 unclaimed bytes pass.
         // Counted against the three records that remain after the empty one is dropped, the limit
         // would be 47 and the archive would be refused.
         e.push_back({"empty", {}});
         o.unclaimedBytes = 63;
       }),
       5, 3},
      {"every record of size 0", with([](PakOptions&, E e) {
         // Each record would be dropped as empty, which leaves no entry at all, and such an
         // archive is not taken.
         for (auto& entry : e) entry.data.clear();
       }),
       0},
  };
}

// A refusal is not an error: the decoder is null, the status stays clear and the stream is back at
// its start, so a caller can try another format on the same stream. The seven junk bytes in front
// make that start 7 rather than 0, which also shows that header offsets count from the archive.
TEST(PakIndex, AcceptanceRules) {
  for (const AcceptanceCase& c : acceptanceCases()) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = c.build();
    Attempt attempt(bytes, c.length, 7);
    PakDecoder* decoder = attempt.create();
    EXPECT_FALSE(hasError(attempt.status)) << attempt.error();
    EXPECT_EQ(attempt.stream.position(), 7u);
    if (c.version == 0) {
      EXPECT_EQ(decoder, nullptr);
      // The name checks below need a decoder, and the refusal has already been checked in full.
      continue;
    }
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->version(), c.version);
    EXPECT_EQ(decoder->entryCount(), c.entries);
    EXPECT_EQ(nameOf(decoder, 0), "a.txt");
    // Entry 1 exists only in the rows that keep all three records. Its stored slash comes back as
    // a backslash.
    if (c.entries == 3) {
      EXPECT_EQ(nameOf(decoder, 1), "dir\\b.bin");
    }
  }
}

// A header that claims far more records than its packed index can expand
// to (LZSS gives at most 9 bytes a byte) made the reader allocate the whole
// table first: a gigabyte for a few hundred bytes. Such a header is no
// archive, and nothing is allocated for it.
TEST(PakIndex, AnIndexItsStoredBytesCannotHoldIsNotTakenAndNeverAllocated) {
  for (const int version : {5, 4}) {
    SCOPED_TRACE(version);
    PakOptions options = version == 5 ? PakOptions{} : v4();
    // Only the header's count is raised; the archive still stores three records. The claimed table
    // would take 1,040,000,000 bytes in version 5 and 720,000,000 in version 4.
    options.fileCount = 10000000;
    const Bytes bytes = archive(options, threeEntries());
    Attempt attempt(bytes, kToEnd, 0);
    allocation_faults::reset();
    // The fault is set for the size of the whole claimed table, so a request for it would be
    // counted instead of using up the memory of the test machine. The zero expected below then
    // means that the request was not made.
    allocation_faults::failSize(size_t{10000000} * (version == 5 ? 104 : 72));
    PakDecoder* decoder = attempt.create();
    // Taken before reset(), so that the number is the one left by this attempt.
    const uint64_t refused = allocation_faults::failures();
    allocation_faults::reset();
    EXPECT_EQ(decoder, nullptr);
    EXPECT_FALSE(hasError(attempt.status)) << attempt.error();
    EXPECT_EQ(refused, 0u);
  }
}

// The stored sizes are 0, 4, 0, 0 and 3, so records 1 and 4 survive as entries 0 and 1. The first
// survivor has no name and is called noname00000, not noname00001: the number comes from the
// position after the removal.
TEST(PakIndex, SizeZeroRecordsAreRemovedAndTheNextOneRenumbered) {
  for (const int version : {5, 4}) {
    SCOPED_TRACE(version);
    PakOptions options;
    options.version = version;
    const Bytes bytes =
        archive(options, {{"A", {}}, {"", filled(4, 9)}, {"", {}}, {"", {}}, {"C", filled(3, 7)}});
    Attempt attempt(bytes);
    PakDecoder* decoder = attempt.create();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->entryCount(), 2u);
    EXPECT_EQ(nameOf(decoder, 0), "noname00000");
    EXPECT_EQ(nameOf(decoder, 1), "C");
    EXPECT_EQ(nameOf(decoder, 2), "(null)");
    // The records themselves moved: the data of B is entry 0's.
    EntryData data;
    // Checks size and offset as well as the name: entry 0 must give the four bytes 9, 12, 15, 18
    // of the second stored record. A list whose names moved without the rest of their records
    // would fail here.
    ASSERT_EQ(decoder->openEntryData(0, &data, attempt.status), 1);
    Bytes read(data.size);
    ASSERT_EQ(data.stream->read(read.data(), static_cast<uint32_t>(read.size())), 4u);
    EXPECT_EQ(read, filled(4, 9));
  }
}

// An index of many records is read a piece at a time and kept without its
// names' padding: every record reads back as stored across the pieces, in
// each kind of storage, size-0 records dropped, names of every length
// (none, and 64 bytes without a terminator) and the names' block grown.
TEST(PakIndex, AnIndexOfManyRecordsReadsBackAsStoredInEveryStorage) {
  // The cycles of 50 for names and 9 for empty data share no factor, so they meet in every
  // combination. Record 400, for example, has neither a name nor data. Of the 1500 records, 167
  // are empty and 1333 remain. The times lie 61 seconds apart, so a record that receives its
  // neighbour's time is noticed.
  std::vector<PakEntrySpec> entries;
  for (uint32_t i = 0; i < 1500; ++i) {
    std::string name = i % 50 == 0   ? std::string()
                       : i % 50 == 1 ? std::string(64, static_cast<char>('a' + i % 26))
                                     : numberedName("d", i % 7, "/f").append(std::to_string(i));
    entries.push_back({name, i % 9 == 4 ? Bytes() : filled(1 + i % 5, static_cast<uint8_t>(i)),
                       fileTimeFromUnix(1000000000 + i * 61)});
  }
  // A kind of index storage with the key it is scrambled with; 0 leaves the index as it is. Only
  // the literal-packed form is scrambled here.
  struct Storage {
    PakIndexStorage index;
    uint32_t key;
  };
  for (const int version : {5, 4}) {
    for (const Storage storage :
         {Storage{PakIndexStorage::unpacked, 0}, Storage{PakIndexStorage::literals, 0x5A},
          Storage{PakIndexStorage::compressed, 0}}) {
      SCOPED_TRACE("version " + std::to_string(version) + ", storage " +
                   std::to_string(static_cast<int>(storage.index)));
      PakOptions options;
      options.version = version;
      options.index = storage.index;
      options.scrambleKey = storage.key;
      // Lies outside the range of the stored times, so the time check can tell whether an entry
      // returned its own time, as in version 5, or the one given at creation, as in version 4.
      const FileTime given = fileTimeFromUnix(1600000000);
      Attempt attempt(archive(options, entries), kToEnd, 0, &given);
      PakDecoder* decoder = attempt.create();
      ASSERT_NE(decoder, nullptr) << attempt.error();
      // Follows the decoder's numbering while i follows the stored records. It advances only past
      // records that have data, so the two drift apart by one for each empty record.
      uint32_t entry = 0;
      for (uint32_t i = 0; i < entries.size(); ++i) {
        const PakEntrySpec& stored = entries[i];
        if (stored.data.empty()) continue;
        SCOPED_TRACE(i);
        // storedName gives the bytes of the record, with their slashes and possibly nothing at
        // all. entryName, checked below, gives the form for callers, with backslashes and a
        // made-up name for an unnamed record.
        ASSERT_EQ(decoder->storedName(entry), stored.name);
        std::string expected = stored.name.empty() ? "noname" : stored.name;
        if (stored.name.empty()) {
          char number[8];
          // The number is that of the entry, not of the stored record. Record 50 follows six empty
          // ones (4, 13, 22, 31, 40 and 49), so it is entry 44 and its name is noname00044. Five
          // digits and the terminator fit into the eight bytes.
          std::snprintf(number, sizeof number, "%05u", entry);
          expected += number;
        }
        for (char& c : expected) c = c == '/' ? '\\' : c;
        ASSERT_EQ(nameOf(decoder, entry), expected);
        ASSERT_EQ(decoder->entrySize(entry), stored.data.size());
        FileTime time{};
        ASSERT_TRUE(decoder->entryTime(&time, entry));
        const FileTime& expectedTime = version == 5 ? stored.time : given;
        ASSERT_EQ(time.lowDateTime, expectedTime.lowDateTime);
        ASSERT_EQ(time.highDateTime, expectedTime.highDateTime);
        // Names, sizes and times are checked for each remaining record, but the data only for a
        // sample spread over the list. That is enough to catch offsets that go wrong in a later
        // piece of the index.
        if (i % 97 == 0) {
          EntryData data;
          ASSERT_EQ(decoder->openEntryData(entry, &data, attempt.status), 1);
          Bytes read(data.size);
          ASSERT_EQ(data.stream->read(read.data(), static_cast<uint32_t>(read.size())),
                    read.size());
          ASSERT_EQ(read, stored.data);
          data.clear();
        }
        ++entry;
      }
      // The loop has shown that each expected entry exists; this shows that there are no further
      // ones after them.
      EXPECT_EQ(decoder->entryCount(), entry);
    }
  }
}

TEST(PakIndex, EntryNames) {
  // Fills the whole 64-byte name field and leaves no room for a terminator. A reader that looked
  // for one would run on into the next field of the record.
  const std::string full64(64, 'n');
  const Bytes bytes = archive({}, {{"dir/表/x.txt", filled(3, 1)},
                                   {full64, filled(3, 2)},
                                   {"", filled(3, 3)},
                                   {"a/b/c", filled(40, 4)}});
  Attempt attempt(bytes);
  PakDecoder* decoder = attempt.create("outer.pak");
  ASSERT_NE(decoder, nullptr);
  // 表 is 95 5C in CP932: its trail byte stays, the slashes turn.
  EXPECT_EQ(nameOf(decoder, 0), "dir\\表\\x.txt");
  // The same name written as bytes, so the check does not depend on how the literal above is
  // encoded. After the first backslash come 95 5C, which are one character, and then another 5C,
  // which is the turned slash.
  EXPECT_EQ(nameOf(decoder, 0), std::string("dir\\\x95\x5C\\x.txt"));
  EXPECT_EQ(nameOf(decoder, 1), full64);
  EXPECT_EQ(nameOf(decoder, 2), "noname00002");
  EXPECT_EQ(nameOf(decoder, 3), "a\\b\\c");
  // There are four entries, so index 4 is the first one past the end.
  EXPECT_EQ(nameOf(decoder, 4), "(null)");
  EXPECT_EQ(nameOf(decoder, kContainerItself), "outer.pak");

  Attempt unnamed(bytes);
  ASSERT_NE(unnamed.create(""), nullptr);
  EXPECT_EQ(nameOf(unnamed.decoder, kContainerItself), "noname");
}

TEST(PakIndex, EntryNamesReturnNullWhenMemoryRunsOut) {
  Attempt attempt(archive({}, {{"", filled(3, 3)}, {"named", filled(3, 3)}}));
  PakDecoder* decoder = attempt.create();
  ASSERT_NE(decoder, nullptr);
  // Covers the three sources of a name: one made up for an unnamed record, one stored in the
  // index, and the archive's own. Each needs memory for the copy handed out.
  for (const uint32_t index : {0u, 1u, kContainerItself}) {
    allocation_faults::reset();
    // Allocations are numbered from 0 after reset(), so the very first one fails. The reset in
    // each round keeps the fault from reaching the next index.
    allocation_faults::failAt(0);
    EXPECT_EQ(decoder->entryName(index), nullptr);
    allocation_faults::reset();
  }
  // Running out of memory here is told by the null result alone, since entryName takes no status
  // context to record it in.
  EXPECT_FALSE(hasError(attempt.status));
}

TEST(PakIndex, EntryTimesOfBothVersions) {
  const FileTime given = fileTimeFromUnix(1500000000);
  std::vector<PakEntrySpec> entries = threeEntries();
  entries[1].time = FileTime{0, 0};  // a stored zero is still a time

  {
    // With version 5 the given time belongs to the archive itself, while entries return their
    // stored times. Index 3 is past the end and a null destination has nowhere to write; both give
    // 0.
    Attempt attempt(archive({}, entries), kToEnd, 0, &given);
    PakDecoder* decoder = attempt.create();
    ASSERT_NE(decoder, nullptr);
    FileTime time{};
    ASSERT_EQ(decoder->entryTime(&time, 0), 1);
    EXPECT_EQ(time.ticks(), fileTimeFromUnix(1000000000).ticks());
    ASSERT_EQ(decoder->entryTime(&time, 1), 1);
    EXPECT_EQ(time.ticks(), 0u);
    ASSERT_EQ(decoder->entryTime(&time, kContainerItself), 1);
    EXPECT_EQ(time.ticks(), given.ticks());
    EXPECT_EQ(decoder->entryTime(&time, 3), 0);
    EXPECT_EQ(decoder->entryTime(nullptr, 0), 0);
  }
  {
    // Without a given time the archive itself has none, but the entries still have theirs.
    Attempt attempt(archive({}, entries));
    PakDecoder* decoder = attempt.create();
    ASSERT_NE(decoder, nullptr);
    FileTime time{};
    EXPECT_EQ(decoder->entryTime(&time, kContainerItself), 0);
    EXPECT_EQ(decoder->entryTime(&time, 2), 1);
  }
  // Version 4 stores no times: every entry has the creation time, or none.
  for (const bool withTime : {true, false}) {
    SCOPED_TRACE(withTime);
    Attempt attempt(archive(v4(), entries), kToEnd, 0, withTime ? &given : nullptr);
    PakDecoder* decoder = attempt.create();
    ASSERT_NE(decoder, nullptr);
    for (const uint32_t index : {0u, 1u, 2u, kContainerItself}) {
      // Starts with values that differ from the given time, so the comparison below proves that
      // the call wrote its result.
      FileTime time{7, 7};
      EXPECT_EQ(decoder->entryTime(&time, index), withTime ? 1 : 0);
      if (withTime) {
        EXPECT_EQ(time.ticks(), given.ticks());
      }
    }
    // An index past the end is refused in both rounds: the given time stands in for real entries
    // only.
    FileTime time{};
    EXPECT_EQ(decoder->entryTime(&time, 3), 0);
  }
}

TEST(PakIndex, WindowIsTheRequestedLengthCutToTheStream) {
  PakOptions dataLast;
  // The data area comes last so that bytes taken in after the archive count as unclaimed data.
  dataLast.dataFirst = false;
  const Bytes bytes = archive(dataLast);
  const Bytes tail(64, 0x11);
  {
    // The archive's own length: the junk around it is outside the window.
    Attempt attempt(bytes, bytes.size(), 9, nullptr, tail);
    ASSERT_NE(attempt.create(), nullptr);
    EXPECT_EQ(attempt.decoder->windowStart(), 9u);
    EXPECT_EQ(attempt.decoder->windowLength(), bytes.size());
    // The size reported here is that of the whole stream, with the 9 bytes before and the 64
    // after, and not that of the window.
    EXPECT_EQ(attempt.decoder->streamSize(), 9 + bytes.size() + tail.size());
    EXPECT_EQ(attempt.stream.position(), 9u);
  }
  {
    // Up to the end, the junk joins the data area: 64 unclaimed bytes are too many.
    Attempt attempt(bytes, kToEnd, 9, nullptr, tail);
    // The limit for three records is 47 unclaimed bytes, so 64 make the same archive unacceptable
    // that was taken above with its exact length.
    EXPECT_EQ(attempt.create(), nullptr);
    EXPECT_FALSE(hasError(attempt.status));
    EXPECT_EQ(attempt.stream.position(), 9u);
  }
  {
    // A length beyond the stream is cut to what it holds.
    Attempt attempt(bytes, bytes.size() + 1000, 9);
    ASSERT_NE(attempt.create(), nullptr);
    EXPECT_EQ(attempt.decoder->windowLength(), bytes.size());
  }
  {
    // A position at the very end is an empty window: not taken.
    Attempt attempt(bytes, kToEnd, 0);
    // Exactly at the end is still a valid position and gives no error, unlike one byte further,
    // which is recorded as an invalid position.
    attempt.stream.forcePosition(bytes.size());
    EXPECT_EQ(attempt.create(), nullptr);
    EXPECT_FALSE(hasError(attempt.status));
  }
}

// A stream of 4 GiB and more that holds an archive at its start and zeros
// beyond; nothing is stored for the zeros.
class HugeStream final : public Stream {
 public:
  explicit HugeStream(Bytes head) : head_(std::move(head)) {}
  bool open(const char*, uint32_t, uint32_t) override { return true; }
  void close() override {}
  // Delivers the full count each time, so a refusal cannot come from a short read. The counter
  // shows whether the decoder looked at the content at all.
  uint32_t read(void* destination, uint32_t count) override {
    ++reads;
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count; ++i, ++position_) {
      out[i] = position_ < head_.size() ? head_[position_] : 0;
    }
    return count;
  }
  uint32_t write(const void*, uint32_t) override { return 0; }
  bool tell(uint64_t* position) override {
    *position = position_;
    return true;
  }
  // Supports absolute positions only. A negative distance becomes a huge value in the cast and is
  // refused by the same comparison as one beyond the end.
  bool seek(int64_t distance, int32_t origin) override {
    if (origin != seekBegin || static_cast<uint64_t>(distance) > kSize) return false;
    position_ = static_cast<uint64_t>(distance);
    return true;
  }
  bool size(uint64_t* size) override {
    *size = kSize;
    return true;
  }
  bool flush() override { return true; }
  const char* path() const override { return nullptr; }

  // 4,294,967,396 bytes. Cut to 32 bits this would be 100, a length above the 72-byte header, so a
  // window length narrowed too early would pass for a small archive.
  static constexpr uint64_t kSize = (uint64_t{1} << 32) + 100;
  int reads = 0;

 private:
  Bytes head_;
  uint64_t position_ = 0;
};

TEST(PakIndex, WindowOf4GiBIsNotTakenWithoutReadingIt) {
  const Bytes bytes = archive();
  StatusContext* status = createStatusContext(0);
  HugeStream stream(bytes);
  EXPECT_EQ(createPakDecoder("huge.pak", &stream, kToEnd, nullptr, status), nullptr);
  EXPECT_FALSE(hasError(status));
  EXPECT_EQ(stream.reads, 0);
  // The same stream is accepted once the window is limited to the archive. What was refused above
  // is the length of the window, not the size of the stream.
  PakDecoder* decoder = createPakDecoder("huge.pak", &stream, bytes.size(), nullptr, status);
  EXPECT_NE(decoder, nullptr);
  destroySource(decoder, status);
  destroyStatusContext(status);
}

TEST(PakIndex, SizeOrPositionThatCannotBeHadIsAnError) {
  for (const StreamCall call : {StreamCall::size, StreamCall::tell}) {
    Attempt attempt(archive(), kToEnd, 3);
    // Call 0 is the first of its kind, so creation fails before it has moved the stream. That is
    // why no seek is expected and the position is still 3.
    attempt.stream.failCall(call, 0);
    EXPECT_EQ(attempt.create(), nullptr);
    EXPECT_EQ(attempt.error(),
              "ストリームからのサイズ、 位置取得エラー(PAKデコーダオブジェクト作成)");
    EXPECT_EQ(attempt.stream.calls(StreamCall::seek), 0u);
    EXPECT_EQ(attempt.stream.position(), 3u);
  }
  Attempt beyond(archive());
  // One byte past the end no window can start, and this is recorded as an error. Exactly at the
  // end the window is merely empty and the archive is refused without a message.
  beyond.stream.forcePosition(beyond.stream.bytes().size() + 1);
  EXPECT_EQ(beyond.create(), nullptr);
  EXPECT_EQ(beyond.error(), "ストリーム位置が不正(PAKデコーダオブジェクト作成)");
}

TEST(PakIndex, NullNameOrStreamIsNotTaken) {
  StatusContext* status = createStatusContext(0);
  FakeStream stream(archive());
  EXPECT_EQ(createPakDecoder(nullptr, &stream, kToEnd, nullptr, status), nullptr);
  EXPECT_EQ(createPakDecoder("x", nullptr, kToEnd, nullptr, status), nullptr);
  EXPECT_FALSE(hasError(status));
  // The arguments are checked before the stream is touched, so not even its size has been asked
  // for.
  EXPECT_EQ(stream.calls(StreamCall::size), 0u);
  // Null is accepted and reported as 0. The destructor of Attempt relies on this after a refused
  // creation.
  EXPECT_EQ(destroySource(nullptr, status), 0);
  destroyStatusContext(status);
}

struct FaultCase {
  // One failing stream call and what must follow from it. The index counts calls of that kind from
  // 0 over the whole creation, and andLater makes the later ones fail too. positionRestored says
  // whether the stream ends at the archive's start in spite of the fault.
  const char* what;
  bool version4;
  bool unpacked;
  StreamCall call;
  int64_t index;
  bool andLater;
  std::string message;
  bool positionRestored;
  uint64_t reads;  // the version-4 reader reads a header of its own: it did not run
};

// Seeks of an accepted version-5 attempt: start, index, back, back at creation.
// Of a version-4 one: the version-5 start and back, then the same four.
std::vector<FaultCase> faultCases() {
  const auto S = StreamCall::seek;
  const auto R = StreamCall::read;
  // A single failed seek back still ends at the right position, because creation seeks back once
  // more after the index reader. When the later seeks fail too, the stream stays where it was, and
  // the index reader's message is the one that stands. The read counts show how far an attempt
  // came: a version-5 archive needs a header and an index, a version-4 one first costs the
  // version-5 reader's header read, making three.
  return {
      {"v5 seek to the start", false, false, S, 0, false,
       "ストリーム位置初期化エラー(PAKV5インデックス読み込み)", true, 0},
      {"v5 seek to the index", false, false, S, 1, false,
       "インデックス位置までシークできない(PAKV5インデックス読み込み)", true, 1},
      {"v5 seek back", false, false, S, 2, false,
       "ストリーム位置復元エラー(PAKV5インデックス読み込み)", true, 2},
      {"seek back at creation", false, false, S, 3, false,
       "ストリーム位置復元エラー(PAKデコーダオブジェクト作成)", true, 2},
      {"every seek from the index reader's seek back on", false, false, S, 2, true,
       "ストリーム位置復元エラー(PAKV5インデックス読み込み)", false, 2},
      {"v5 seek back after the signature test refused a v4 archive", true, false, S, 1, false,
       "ストリーム位置復元エラー(PAKV5インデックス読み込み)", true, 1},
      {"v4 seek to the start", true, false, S, 2, false,
       "ストリーム位置初期化エラー(PAKV4インデックス読み込み)", true, 1},
      {"v4 seek to the index", true, false, S, 3, false,
       "インデックス位置までシークできない(PAKV4インデックス読み込み)", true, 2},
      {"v4 seek back", true, false, S, 4, false,
       "ストリーム位置復元エラー(PAKV4インデックス読み込み)", true, 3},
      {"v5 header read", false, false, R, 0, false,
       "ヘッダが読み込めない(PAKV5インデックス読み込み)", true, 1},
      {"v5 packed index read", false, false, R, 1, false,
       "圧縮インデックスが読み込めない(PAKV5インデックス読み込み)", true, 2},
      {"v5 unpacked index read", false, true, R, 1, false,
       "インデックスが読み込めない(PAKV5インデックス読み込み)", true, 2},
      {"v5 header read of a v4 archive stops the v4 attempt", true, false, R, 0, false,
       "ヘッダが読み込めない(PAKV5インデックス読み込み)", true, 1},
      {"v4 header read", true, false, R, 1, false,
       "ヘッダが読み込めない(PAKV4インデックス読み込み)", true, 2},
      {"v4 packed index read", true, false, R, 2, false,
       "圧縮インデックスが読み込めない(PAKV4インデックス読み込み)", true, 3},
      {"v4 unpacked index read", true, true, R, 2, false,
       "インデックスが読み込めない(PAKV4インデックス読み込み)", true, 3},
  };
}

TEST(PakIndex, FailedSeeksAndReadsAreRecordedAndTheStreamPutBack) {
  for (const FaultCase& c : faultCases()) {
    SCOPED_TRACE(c.what);
    PakOptions options = c.version4 ? v4() : PakOptions{};
    if (c.unpacked) options.index = PakIndexStorage::unpacked;
    Attempt attempt(archive(options), kToEnd, 5);
    attempt.stream.failCall(c.call, c.index, c.andLater);
    EXPECT_EQ(attempt.create(), nullptr);
    EXPECT_EQ(attempt.error(), c.message);
    // Compares two truth values, so the row that expects the stream to be left elsewhere is
    // checked as well, without fixing where it stops.
    EXPECT_EQ(attempt.stream.position() == 5, c.positionRestored);
    EXPECT_EQ(attempt.stream.calls(StreamCall::read), c.reads);
  }
}

TEST(PakIndex, ReadsThatStopShortAreErrors) {
  Attempt attempt(archive(), kToEnd, 5);
  // Each read delivers at most 7 bytes, far fewer than the header needs. The short count is
  // treated as a failure at once, with the same message as a read that fails outright.
  attempt.stream.limitReads(7);
  EXPECT_EQ(attempt.create(), nullptr);
  EXPECT_EQ(attempt.error(), "ヘッダが読み込めない(PAKV5インデックス読み込み)");
  EXPECT_EQ(attempt.stream.position(), 5u);
}

TEST(PakIndex, FailedAllocationsAreRecordedAndStopTheVersion4Attempt) {
  const Bytes v5Bytes = archive();
  const Bytes v4Bytes = archive(v4());
  // Taken from the finished archives because the packed size depends on the stored records, and
  // the expected messages must name it exactly.
  const uint32_t packedV5 = testing::getU32(v5Bytes, testing::kPakPackedIndexSizeField);
  const uint32_t packedV4 = testing::getU32(v4Bytes, testing::kPakPackedIndexSizeField);
  const std::string decoderArea =
      allocMessage("PAKデコーダオブジェクト領域(PAKデコーダオブジェクト作成)", sizeof(PakDecoder));
  // Nine bytes are the eight characters of "test.pak" and the terminator, so the attempts below
  // must use that name.
  const std::string nameArea = allocMessage("ファイル名領域(PAKデコーダオブジェクト作成)", 9);
  // The index keeps 20 bytes a record, and its names in a block of 4 KiB to
  // begin with, made for the first name.
  constexpr uint32_t kRecordsOfThree = 3 * 20;
  constexpr uint32_t kFirstNames = 4096;
  struct Case {
    const Bytes* bytes;
    std::vector<std::string> messages;  // of the n-th allocation failing
    std::vector<uint64_t> reads;
  };
  // The rows follow the order in which a creation allocates: the decoder, its name, the records,
  // the packed index, the LZSS decoder's own memory and the first block of names. A failure inside
  // the LZSS decoder appears as a decoding error. The read counts sit beside the messages: the
  // records are allocated after the header read, the packed buffer before the index is read into
  // it.
  const std::vector<Case> cases{
      {&v5Bytes,
       {decoderArea, nameArea,
        allocMessage("インデックス領域(PAKV5インデックス読み込み)", kRecordsOfThree),
        allocMessage("圧縮インデックス領域(PAKV5インデックス読み込み)", packedV5),
        "LZデコードエラー(PAKV5インデックス読み込み)",
        allocMessage("インデックス領域(PAKV5インデックス読み込み)", kFirstNames)},
       {0, 0, 1, 1, 2, 2}},
      {&v4Bytes,
       {decoderArea, nameArea,
        allocMessage("インデックス領域(PAKV4インデックス読み込み)", kRecordsOfThree),
        allocMessage("圧縮インデックス領域(PAKV4インデックス読み込み)", packedV4),
        "LZデコードエラー(PAKV4インデックス読み込み)",
        allocMessage("インデックス領域(PAKV4インデックス読み込み)", kFirstNames)},
       {0, 0, 2, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    // Every allocation of a successful attempt has its row.
    {
      Attempt attempt(*c.bytes);
      allocation_faults::reset();
      EXPECT_NE(attempt.create("test.pak"), nullptr);
      // The count ties the table to the code: an allocation added to or removed from a successful
      // creation fails here until its row is added or removed.
      EXPECT_EQ(allocation_faults::count(), c.messages.size());
      allocation_faults::reset();
    }
    for (size_t n = 0; n < c.messages.size(); ++n) {
      SCOPED_TRACE(c.messages[n]);
      Attempt attempt(*c.bytes, kToEnd, 4);
      allocation_faults::reset();
      allocation_faults::failAt(static_cast<int64_t>(n));
      EXPECT_EQ(attempt.create("test.pak"), nullptr);
      allocation_faults::reset();
      EXPECT_EQ(attempt.error(), c.messages[n]);
      EXPECT_EQ(attempt.stream.position(), 4u);
      // Also shows that the version-4 reader did not run after a failure in the version-5 one,
      // because it would have read a header of its own. For the version-5 archive with failing
      // allocation 2 the count is 1, not 2.
      EXPECT_EQ(attempt.stream.calls(StreamCall::read), c.reads[n]);
    }
  }
}

TEST(PakIndex, DestroyRecordsAFailedSeekBack) {
  Attempt attempt(archive(), kToEnd, 2);
  ASSERT_NE(attempt.create(), nullptr);
  attempt.stream.failCall(StreamCall::seek, 0, true);
  // Creation has already made several seeks. Counting from zero again makes call 0 the seek that
  // destruction performs.
  attempt.stream.resetCounts();
  EXPECT_EQ(destroySource(attempt.decoder, attempt.status), 0);
  // The decoder is gone even though 0 was returned, so the destructor of Attempt must not see the
  // pointer again.
  attempt.decoder = nullptr;
  EXPECT_EQ(attempt.error(), "ストリーム位置の復元に失敗(PAKデコーダ削除)");

  Attempt fine(archive(), kToEnd, 2);
  ASSERT_NE(fine.create(), nullptr);
  // Moves the stream as a user of the archive would. Destruction must bring it back to where the
  // archive starts, which is 2.
  fine.stream.forcePosition(30);
  EXPECT_EQ(destroySource(fine.decoder, fine.status), 1);
  fine.decoder = nullptr;
  EXPECT_EQ(fine.stream.position(), 2u);
}

TEST(PakIndex, ReadingAnIndexAgainReplacesTheOldOne) {
  Attempt attempt(archive());
  PakDecoder* decoder = attempt.create();
  ASSERT_NE(decoder, nullptr);
  // The same decoder offered to the version-4 reader: not taken, and nothing
  // of the old table is left.
  EXPECT_EQ(decoder->readIndexV4(attempt.status), 0);
  EXPECT_FALSE(hasError(attempt.status));
  EXPECT_EQ(decoder->entryCount(), 0u);
  EXPECT_EQ(decoder->entryName(0), nullptr);
  EXPECT_EQ(decoder->version(), 0);
  // The decoder can still find its archive after the refusal, so reading the index again fills the
  // table anew.
  EXPECT_EQ(decoder->readIndexV5(attempt.status), 1);
  EXPECT_EQ(decoder->entryCount(), 3u);
}

// --- Entry data ---------------------------------------------------------------

Bytes readAll(Stream* stream, uint64_t size) {
  Bytes bytes(size);
  uint64_t done = 0;
  while (done < size) {
    const uint32_t got = stream->read(bytes.data() + done, static_cast<uint32_t>(size - done));
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

// The two forms an entry's bytes take, on either side of the 4 MiB threshold.
TEST(PakEntryData, EntriesBelow4MiBComeInMemoryAndLargerOnesThroughTheArchiveStream) {
  // 4 MiB is 4,194,304 bytes, so this entry is the largest that comes in memory and the next one
  // the smallest that does not.
  const Bytes small = filled(4194303, 5);
  const Bytes large = filled(4194304, 6);
  testing::PakLayout layout;
  const Bytes bytes =
      testing::buildPak({{"small", small}, {"c", filled(5, 1)}, {"large", large}}, {}, &layout);
  Attempt attempt(bytes, kToEnd, 3);
  PakDecoder* decoder = attempt.create();
  ASSERT_NE(decoder, nullptr);

  EntryData data;
  ASSERT_EQ(decoder->openEntryData(0, &data, attempt.status), 1);
  EXPECT_NE(data.buffer, nullptr);
  // The stream member is what callers read from and owns nothing. In the memory form it points to
  // ownedStream, which reads from the buffer, so it is valid only as long as data keeps both.
  EXPECT_EQ(data.stream, data.ownedStream.get());
  EXPECT_EQ(data.size, small.size());
  EXPECT_EQ(readAll(data.stream, data.size), small);
  // Read only: the entry's copy cannot be changed through its stream.
  EXPECT_TRUE(data.stream->seek(0, seekBegin));
  EXPECT_EQ(data.stream->write("x", 1), 0u);

  // Uses the same EntryData again on purpose. The buffer and stream of the first entry must have
  // been released, as the null checks below require, and the earlier stream pointer is no longer
  // valid.
  ASSERT_EQ(decoder->openEntryData(2, &data, attempt.status), 1);
  EXPECT_EQ(data.buffer, nullptr);
  EXPECT_EQ(data.ownedStream, nullptr);
  EXPECT_EQ(data.stream, &attempt.stream);
  EXPECT_EQ(data.size, large.size());
  // In this form the archive's own stream is handed out, already placed at the entry's first byte:
  // the 3 junk bytes, the data area's offset and the entry's offset within it. Any other use of
  // the archive's stream moves it, so the entry has to be read before that.
  EXPECT_EQ(attempt.stream.position(), 3 + layout.dataOffset + layout.entryOffsets[2]);
  EXPECT_EQ(readAll(data.stream, data.size), large);
}

// For a worker, an entry of a file from 64 KiB up comes as a range of the
// file that reads it where it lies; smaller ones in memory, larger ones
// through the archive's stream, as openEntryData gives them; and over a
// stream that has no ranges (the fake one) everything as openEntryData.
TEST(PakEntryData, ForAWorkerLargeEntriesOfAFileAreRangesOfIt) {
  testing::TempDir dir;
  // One byte below 64 KiB, to be paired with an entry of exactly 65,536 bytes and one of exactly 4
  // MiB, so that the edges of all three forms are tested.
  const Bytes belowRange = filled(65535, 2);
  const Bytes range = filled(65536, 3);
  const Bytes inPlace = filled(4194304, 4);
  testing::PakLayout layout;
  const Bytes bytes =
      testing::buildPak({{"below", belowRange}, {"range", range}, {"large", inPlace}}, {}, &layout);
  testing::writeFile(dir.native("a.pak"), bytes);
  StreamPtr file = createFileStream();
  ASSERT_TRUE(file->open(dir.internal("a.pak").c_str(), accessRead, openExisting));
  StatusPtr status(createStatusContext(0));
  PakDecoder* decoder = createPakDecoder("a.pak", file.get(), kToEnd, nullptr, status.get());
  ASSERT_NE(decoder, nullptr);
  // The same archive over the fake stream. Its entry 1 has the size of a range but must come in
  // memory, since that stream offers none.
  Attempt fake(bytes);
  ASSERT_NE(fake.create(), nullptr);
  enum class Form { memory, range, archiveStream };
  struct Case {
    PakDecoder* decoder;
    uint32_t index;
    const Bytes& bytes;
    Form form;
  } cases[] = {
      {decoder, 0, belowRange, Form::memory},
      {decoder, 1, range, Form::range},
      {decoder, 2, inPlace, Form::archiveStream},
      {fake.decoder, 1, range, Form::memory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EntryData data;
    ASSERT_TRUE(c.decoder->openEntryForWorker(c.index, &data, status.get()));
    EXPECT_EQ(data.size, c.bytes.size());
    // Two members tell the three forms apart. Memory has a buffer and an owned stream, a range has
    // only the owned stream, and the archive's stream comes with neither.
    EXPECT_EQ(data.buffer != nullptr, c.form == Form::memory);
    EXPECT_EQ(data.ownedStream != nullptr, c.form != Form::archiveStream);
    if (c.form == Form::range) {
      // Its own positions, from the entry's first byte, whatever the
      // archive's stream does meanwhile.
      ASSERT_TRUE(file->seek(0, seekBegin));
      uint64_t at = 1;
      EXPECT_TRUE(data.stream->tell(&at));
      EXPECT_EQ(at, 0u);
      uint64_t size = 0;
      EXPECT_TRUE(data.stream->size(&size));
      EXPECT_EQ(size, c.bytes.size());
    }
    EXPECT_EQ(readAll(data.stream, data.size), c.bytes);
    // Nothing past the entry's end.
    uint8_t extra = 0;
    // Left out for the archive's stream, which does not end with the entry: a further read would
    // go on into whatever follows it in the file.
    if (c.form != Form::archiveStream) {
      EXPECT_EQ(data.stream->read(&extra, 1), 0u);
    }
  }
  EXPECT_FALSE(hasError(status.get()));
  // The decoder uses both the file and the status, so it is destroyed before the two go out of
  // scope.
  destroySource(decoder, status.get());
}

TEST(PakEntryData, FailuresAreRecordedAndLeaveNothing) {
  struct Case {
    // breakStream may be empty, and a failingAllocation of -1 means that none fails. Allocation 0
    // is the entry's 20-byte buffer, allocation 1 belongs to the memory stream made over it.
    const char* what;
    bool version4;
    uint32_t index;
    std::function<void(FakeStream&)> breakStream;
    int64_t failingAllocation;
    std::string message;
  };
  const std::vector<Case> cases{
      {"index past the list", false, 3, nullptr, -1,
       "指定されたファイル番号は無効です(PAKV5データ展開)"},
      {"index past the list, version 4", true, 3, nullptr, -1,
       "指定されたファイル番号は無効です(PAKV4データ展開)"},
      {"seek to the data", false, 1, [](FakeStream& s) { s.failCall(StreamCall::seek, 0); }, -1,
       "データ位置までシークできない(PAKV5データ展開)"},
      {"read of the data", true, 1, [](FakeStream& s) { s.failCall(StreamCall::read, 0); }, -1,
       "データ読み込みエラー(PAKV4データ展開)"},
      {"short read of the data", false, 1, [](FakeStream& s) { s.limitReads(7); }, -1,
       "データ読み込みエラー(PAKV5データ展開)"},
      {"buffer allocation", false, 1, nullptr, 0,
       allocMessage("データ読み込み領域(PAKV5データ展開)", 20)},
      {"memory stream creation", true, 1, nullptr, 1,
       "出力ストリームの作成エラー(PAKV4データ展開)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attempt attempt(archive(c.version4 ? v4() : PakOptions{}));
    PakDecoder* decoder = attempt.create();
    ASSERT_NE(decoder, nullptr);
    // Forgets the calls made while the archive was opened, so that call 0 in a case is the first
    // one openEntryData makes.
    attempt.stream.resetCounts();
    if (c.breakStream) c.breakStream(attempt.stream);
    EntryData data;
    // A value that no entry here has. The zero expected below proves that a failure clears the
    // result instead of leaving what the caller had in it.
    data.size = 77;
    allocation_faults::reset();
    allocation_faults::failAt(c.failingAllocation);
    EXPECT_EQ(decoder->openEntryData(c.index, &data, attempt.status), 0);
    allocation_faults::reset();
    EXPECT_EQ(attempt.error(), c.message);
    EXPECT_EQ(data.stream, nullptr);
    EXPECT_EQ(data.buffer, nullptr);
    EXPECT_EQ(data.ownedStream, nullptr);
    EXPECT_EQ(data.size, 0u);
  }
  Attempt attempt(archive());
  ASSERT_NE(attempt.create(), nullptr);
  // With no place for the result the call just returns 0; unlike the failures above, it records no
  // message.
  EXPECT_EQ(attempt.decoder->openEntryData(0, nullptr, attempt.status), 0);
  EXPECT_FALSE(hasError(attempt.status));
}

// The index check leaves the data area's offset out, so a record may point
// past the archive's end; reading it would take bytes from outside the
// archive (an enclosing archive's, in the stream form), so it is refused.
TEST(PakEntryData, EntryReachingPastTheArchiveIsNotRead) {
  // One size for each form. In the stream form no data is read when the entry is opened, so only a
  // check of its range can refuse it.
  for (uint32_t size : {100u, 4194304u}) {
    SCOPED_TRACE(size);
    PakOptions options;
    options.index = testing::PakIndexStorage::unpacked;
    // Data first: the record's offset may go up to the index's size beyond
    // the data area and still pass the index check.
    PakEntrySpec entry{"e", filled(size, 4)};
    // The data area and the single 104-byte record after it end at size + 104, counted from the
    // start of the data. An entry at offset 105 ends at size + 105, one byte past the archive.
    entry.offset = pak_format::kRecordSizeV5 + 1;
    const Bytes bytes = archive(options, {entry});
    // The 512 bytes behind the archive could satisfy the read, so the refusal must come from the
    // limit of the window and not from the end of the stream.
    Attempt attempt(bytes, bytes.size(), 0, nullptr, filled(512, 7));
    PakDecoder* decoder = attempt.create();
    ASSERT_NE(decoder, nullptr) << attempt.error();
    EntryData data;
    EXPECT_EQ(decoder->openEntryData(0, &data, attempt.status), 0);
    EXPECT_EQ(attempt.error(), "データ読み込みエラー(PAKV5データ展開)");
    EXPECT_EQ(data.stream, nullptr);
  }
}

// An archive inside an archive, in both forms an entry can take.
TEST(PakEntryData, NestedArchivesAreReadFromTheirEntry) {
  const FileTime entryTime = fileTimeFromUnix(1300000000);
  // The small archive comes out in memory; the large one exceeds 4 MiB through its single entry
  // and is read through the outer stream. Together they cover both forms as the source of an inner
  // decoder.
  const Bytes smallInner = archive(v4(), {{"x/in.txt", filled(30, 8)}});
  const Bytes largeInner = archive({}, {{"big.bin", filled(4194304, 9)}});
  const Bytes outer = archive({}, {{"pad", filled(11, 1)},
                                   {"small.pak", smallInner, entryTime},
                                   {"large.pak", largeInner, entryTime}});
  Attempt attempt(outer);
  PakDecoder* decoder = attempt.create();
  ASSERT_NE(decoder, nullptr);

  for (const uint32_t index : {1u, 2u}) {
    SCOPED_TRACE(index);
    EntryData data;
    ASSERT_EQ(decoder->openEntryData(index, &data, attempt.status), 1);
    // 0 for the memory form, but a position inside the outer archive for the stream form. The
    // inner decoder must take it as the start of its window and return to it when destroyed.
    uint64_t entryStart = 0;
    ASSERT_TRUE(data.stream->tell(&entryStart));
    FileTime time{};
    ASSERT_EQ(decoder->entryTime(&time, index), 1);
    char* name = decoder->entryName(index);
    // The entry's size has to be passed as the length. In the stream form the stream goes on after
    // the entry, and a window up to its end could take in bytes of the outer archive.
    PakDecoder* inner = createPakDecoder(name, data.stream, data.size, &time, attempt.status);
    // Can be freed at once, because the decoder made its own copy of the name when it was created.
    memFree(name);
    ASSERT_NE(inner, nullptr) << errorText(attempt.status);
    EXPECT_EQ(inner->windowStart(), entryStart);
    EXPECT_EQ(inner->entryCount(), 1u);
    EXPECT_EQ(inner->version(), index == 1 ? 4 : 5);
    EXPECT_EQ(nameOf(inner, 0), index == 1 ? "x\\in.txt" : "big.bin");
    FileTime innerTime{};
    if (index == 1) {
      // A version-4 entry carries the time of the entry that holds its archive.
      ASSERT_EQ(inner->entryTime(&innerTime, 0), 1);
      EXPECT_EQ(innerTime.ticks(), entryTime.ticks());
    }
    // Done while data is still alive: the inner decoder reads from data.stream and moves it back
    // on destruction, so it must go before the entry it was opened on.
    EXPECT_EQ(destroySource(inner, attempt.status), 1);
    uint64_t after = 0;
    ASSERT_TRUE(data.stream->tell(&after));
    EXPECT_EQ(after, entryStart);
  }
  EXPECT_FALSE(hasError(attempt.status));
}

}  // namespace
}  // namespace miroha
