// The PAK writer: archives in every layout read back through the PAK decoder
// with their names, times and data; the plain layouts equal the test
// builder's archives byte for byte; what the format cannot hold is refused
// before anything is written; failures while writing are reported.
#include "formats/pak/pak_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/reporting.h"
#include "formats/lzss/lzss.h"
#include "formats/pak/pak.h"
#include "io/memory_stream.h"
#include "support/fake_streams.h"
#include "support/pak_builder.h"

namespace miroha {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::FakeStream;
using testing::StreamCall;

// Fills with a repeatable pattern. The products wrap at a byte, and the shift adds one more after
// 512 bytes, so that blocks differ: with seed 1, byte 0 is 1 and byte 512 is 3586 cut to 2.
Bytes filled(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return bytes;
}

struct Entry {
  std::string name;
  Bytes data;
  FileTime time{};
};

// Exactly at the name limit: 64 bytes pass, and the refusal cases below show that 65 do not.
const std::string kLongName(64, 'n');

std::string repeated(const char* text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}  // fills the field, stored without a terminator

// Names of every kind: a path with a slash, double-byte CP932 names (one
// whose second character has the trail byte 0x5C), a name filling all 64
// bytes, an unnamed entry, and an empty entry among them.
std::vector<Entry> sampleEntries() {
  // Other tests depend on these positions and sizes. Entry 2 must stay longer than the 32 bytes
  // FaultySource serves for it, entry 5 is the empty one that expectSampleEntries skips, and entry
  // 4 gives the name noname00004.
  return {{"a.txt", filled(10, 1), fileTimeFromUnix(1000000000)},
          {"背景/タイトル.grp", filled(300, 2), fileTimeFromUnix(1100000000, 500)},
          {"表示.txt", filled(33, 3), fileTimeFromUnix(1200000000)},
          {kLongName, filled(64, 4), fileTimeFromUnix(1300000000)},
          {"", filled(7, 5), fileTimeFromUnix(1400000000)},
          {"empty.dat", {}, fileTimeFromUnix(1500000000)},
          {"dir/last.bin", filled(5000, 6), fileTimeFromUnix(1600000000)}};
}

// Hands out memory streams over the entries' data and notes what was opened.
class VectorSource final : public PakEntrySource {
 public:
  // Takes the entries by value, so the buffers behind the streams belong to the source and last as
  // long as it does.
  explicit VectorSource(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  StreamPtr openEntry(uint32_t index, StatusContext*) override {
    // Noted before the lookup, so a request counts even if at() throws for an index out of range.
    opened.push_back(index);
    Bytes& data = entries_.at(index).data;
    return createMemoryStream(data.data(), data.size(), accessRead);
  }
  std::vector<uint32_t> opened;

 private:
  std::vector<Entry> entries_;
};

struct Written {
  bool ok = false;
  // Set when the allocation chosen by `failAllocation` was really reached and failed; it stays
  // false in runs without a chosen allocation.
  bool allocationFailed = false;
  std::string error;
  // The index writePak reports for the entry at fault, or kContainerItself when the archive as a
  // whole is refused.
  uint32_t failedEntry = 0;
  Bytes bytes;
  uint64_t writes = 0;
};

// Names go in as c_str() pointers into `entries`, which write() keeps alive until writePak has
// returned. Changing or dropping the entries earlier would leave them dangling.
std::vector<PakWriterEntry> writerEntries(const std::vector<Entry>& entries) {
  std::vector<PakWriterEntry> list;
  for (const Entry& entry : entries) {
    list.push_back({entry.name.c_str(), static_cast<uint32_t>(entry.data.size()), entry.time});
  }
  return list;
}

// `failAllocation`: the index of the allocation to fail, counted from the
// call of the writer.
Written write(const std::vector<Entry>& entries, const PakWriterOptions& options,
              FakeStream* out = nullptr, PakEntrySource* source = nullptr,
              int64_t failAllocation = -1) {
  FakeStream own;
  if (out == nullptr) out = &own;
  VectorSource vectorSource(entries);
  if (source == nullptr) source = &vectorSource;
  StatusContext* status = createStatusContext(0);
  const std::vector<PakWriterEntry> list = writerEntries(entries);
  Written result;
  // Armed after the source, the status and the list are built, so that index 0 is the first
  // counted allocation of writePak itself and not one of the test's preparations.
  if (failAllocation >= 0) {
    allocation_faults::reset();
    allocation_faults::failAt(failAllocation);
  }
  result.ok = writePak(out, options, list.data(), static_cast<uint32_t>(list.size()), *source,
                       status, &result.failedEntry);
  if (failAllocation >= 0) {
    // The failure count is read before the reset, and the reset comes before the results are
    // collected, so the fault cannot hit the test's own later work.
    result.allocationFailed = allocation_faults::failures() != 0;
    allocation_faults::reset();
  }
  // Copied into a string here because the text is not to be used once the status context is
  // destroyed.
  result.error = errorText(status);
  // Checked for each run made through this helper: a false return must come with a reported error,
  // and a true return with none.
  EXPECT_EQ(result.ok, !hasError(status)) << result.error;
  destroyStatusContext(status);
  // Taken after failures too; the bytes then hold whatever reached the stream before the writer
  // gave up.
  result.bytes = out->bytes();
  result.writes = out->calls(StreamCall::write);
  return result;
}

struct ReadEntry {
  std::string name;
  bool hasTime = false;
  FileTime time{};
  Bytes data;
};

// The archive as the PAK decoder reads it; empty with `accepted` false when
// the decoder does not take it.
struct ReadArchive {
  bool accepted = false;
  int32_t version = 0;
  std::vector<ReadEntry> entries;
};

// The stream reads from this by-value copy and the decoder from the stream, so the decoder has to
// be destroyed before either goes out of scope.
ReadArchive readBack(Bytes bytes) {
  ReadArchive archive;
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  StatusContext* status = createStatusContext(0);
  PakDecoder* decoder = createPakDecoder("out.pak", stream.get(), kToEnd, nullptr, status);
  // Not taking an archive is no error: the decoder is then null while the status stays clear, and
  // the caller learns of it from `accepted`.
  EXPECT_FALSE(hasError(status)) << errorText(status);
  if (decoder != nullptr) {
    archive.accepted = true;
    archive.version = decoder->version();
    for (uint32_t i = 0; i < decoder->entryCount(); ++i) {
      ReadEntry entry;
      // The caller owns the returned name and releases it with memFree once it is copied. The null
      // check is needed because a std::string cannot be built from a null pointer.
      char* name = decoder->entryName(i);
      entry.name = name != nullptr ? name : "";
      memFree(name);
      entry.hasTime = decoder->entryTime(&entry.time, i) != 0;
      EntryData data;
      // If opening fails the data stays empty, which the callers notice when they compare it with
      // what was sent.
      if (decoder->openEntryData(i, &data, status)) {
        entry.data.resize(data.size);
        EXPECT_EQ(data.stream->read(entry.data.data(), static_cast<uint32_t>(data.size)),
                  data.size);
      }
      archive.entries.push_back(entry);
    }
    destroySource(decoder, status);
  }
  destroyStatusContext(status);
  return archive;
}

// What the reader must show for sampleEntries(): the empty entry dropped,
// the unnamed one called after its index, slashes as backslashes.
void expectSampleEntries(const ReadArchive& archive, int32_t version, const std::string& what) {
  // A fatal assertion in a helper leaves the helper alone; the calling test goes on with its next
  // statement.
  ASSERT_TRUE(archive.accepted) << what;
  EXPECT_EQ(archive.version, version) << what;
  const std::vector<Entry> sent = sampleEntries();
  const std::vector<std::string> names = {"a.txt",   "背景\\タイトル.grp", "表示.txt",
                                          kLongName, "noname00004",        "dir\\last.bin"};
  // Maps a position in the read archive to the entry sent. The empty entry 5 is missing from the
  // reader's list, so read position 5 is sent entry 6, while earlier positions agree.
  const std::vector<size_t> from = {0, 1, 2, 3, 4, 6};
  ASSERT_EQ(archive.entries.size(), names.size()) << what;
  for (size_t i = 0; i < names.size(); ++i) {
    const ReadEntry& entry = archive.entries[i];
    EXPECT_EQ(entry.name, names[i]) << what << ", entry " << i;
    EXPECT_TRUE(entry.data == sent[from[i]].data) << what << ", entry " << i;
    // Version-4 records carry no time; this top-level archive was given none.
    EXPECT_EQ(entry.hasTime, version == 5) << what << ", entry " << i;
    if (version == 5) {
      EXPECT_EQ(entry.time.ticks(), sent[from[i]].time.ticks()) << what << ", entry " << i;
    }
  }
}

std::string describe(const PakWriterOptions& o) {
  return "v" + std::to_string(o.version) + (o.packedIndex ? " packed" : " plain") + " key " +
         std::to_string(o.scrambleKey) + (o.dataFirst ? " data first" : " data last");
}

// Builds the full product of the options: 2 versions, 2 index forms, 5 keys and 2 orders make 40
// layouts. The key 0x100 is the one that does not fit in a byte.
std::vector<PakWriterOptions> everyLayout() {
  std::vector<PakWriterOptions> layouts;
  for (int32_t version : {4, 5}) {
    for (bool packed : {false, true}) {
      for (uint32_t key : {0u, 1u, 0x5Au, 0xFFu, 0x100u}) {
        for (bool dataFirst : {true, false}) {
          PakWriterOptions options;
          options.version = version;
          options.packedIndex = packed;
          options.scrambleKey = key;
          options.dataFirst = dataFirst;
          layouts.push_back(options);
        }
      }
    }
  }
  return layouts;
}

TEST(PakWriter, ArchivesInEveryLayoutReadBackWithTheirNamesTimesAndData) {
  for (const PakWriterOptions& options : everyLayout()) {
    const Written written = write(sampleEntries(), options);
    ASSERT_TRUE(written.ok) << describe(options) << ": " << written.error;
    expectSampleEntries(readBack(written.bytes), options.version, describe(options));

    // The header says what was asked for; the empty record is still there.
    const Bytes& bytes = written.bytes;
    // Compared as a full 32-bit value, so a key of 0x100 must not be cut to its low byte in the
    // header.
    EXPECT_EQ(testing::getU32(bytes, testing::kPakScrambleKeyField), options.scrambleKey);
    EXPECT_EQ(testing::getU32(bytes, testing::kPakFileCountField), 7u);
    // A packed size of zero marks a plain index, so the field must be nonzero exactly when packing
    // was asked for.
    EXPECT_EQ(testing::getU32(bytes, testing::kPakPackedIndexSizeField) != 0, options.packedIndex);
    EXPECT_EQ(testing::getU32(bytes, testing::kPakDataOffsetField) <
                  testing::getU32(bytes, testing::kPakIndexOffsetField),
              options.dataFirst)
        << describe(options);
  }
}

std::vector<testing::PakEntrySpec> builderSpecs(const std::vector<Entry>& entries) {
  std::vector<testing::PakEntrySpec> specs;
  for (const Entry& entry : entries) specs.emplace_back(entry.name, entry.data, entry.time);
  return specs;
}

TEST(PakWriter, PlainIndexArchivesEqualTheTestBuildersByteForByte) {
  for (const PakWriterOptions& options : everyLayout()) {
    // Packed tables are left to the next test: two compressors may code the same records
    // differently and both be right.
    if (options.packedIndex) continue;
    testing::PakOptions builder;
    builder.version = options.version;
    builder.index = testing::PakIndexStorage::unpacked;
    builder.scrambleKey = options.scrambleKey;
    builder.dataFirst = options.dataFirst;
    EXPECT_TRUE(write(sampleEntries(), options).bytes ==
                testing::buildPak(builderSpecs(sampleEntries()), builder))
        << describe(options);
  }
}

TEST(PakWriter, APackedIndexIsTheScrambledCompressedRecordTable) {
  // Packed, the archive differs from the builder's only in how the same
  // records are compressed: descrambled and expanded, they are the same.
  for (const PakWriterOptions& options : everyLayout()) {
    if (!options.packedIndex) continue;
    for (LzssMode mode : {LzssMode::optimal, LzssMode::fast}) {
      PakWriterOptions withMode = options;
      withMode.indexMode = mode;
      const Bytes bytes = write(sampleEntries(), withMode).bytes;
      const uint32_t packedSize = testing::getU32(bytes, testing::kPakPackedIndexSizeField);
      const uint32_t at = testing::getU32(bytes, testing::kPakIndexOffsetField);
      // Guards the iterators of the next line, which would run past the buffer on a wrong header.
      // The sum is made in size_t because two 32-bit fields could wrap.
      ASSERT_LE(size_t{at} + packedSize, bytes.size());
      Bytes stored(bytes.begin() + at, bytes.begin() + at + packedSize);
      // The writer compresses first and scrambles the result, so this undoes the scrambling first,
      // in place.
      descrambleBlock(stored.data(), stored.data(), packedSize, options.scrambleKey);
      const Bytes records =
          testing::buildPakRecords(builderSpecs(sampleEntries()), options.version);
      // Sized from the builder's table, so a decode that stops early returns a smaller count.
      // Together with `consumed` below this shows that the packed size field covers the compressed
      // block with nothing left over.
      Bytes expanded(records.size());
      uint32_t consumed = 0;
      EXPECT_EQ(lzssDecode(expanded.data(), static_cast<uint32_t>(expanded.size()), stored.data(),
                           packedSize, &consumed, nullptr),
                records.size());
      EXPECT_EQ(consumed, packedSize) << describe(options);
      EXPECT_TRUE(expanded == records) << describe(options);
    }
  }
}

TEST(PakWriter, AnArchiveWrittenIntoAnEntryIsReadAsANestedArchive) {
  PakWriterOptions inner;
  inner.version = 4;
  // Version 4 differs from the default version 5 of the outer archive, so mixing up the two
  // headers would show in the version check.
  const Bytes nested = write(sampleEntries(), inner).bytes;
  const std::vector<Entry> outer = {{"first.txt", filled(20, 9), fileTimeFromUnix(1000)},
                                    {"入れ子.pak", nested, fileTimeFromUnix(2000)}};
  const Written written = write(outer, PakWriterOptions{});
  ASSERT_TRUE(written.ok) << written.error;
  const ReadArchive archive = readBack(written.bytes);
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(archive.entries[1].name, "入れ子.pak");
  expectSampleEntries(readBack(archive.entries[1].data), 4, "nested");
}

TEST(PakWriter, LargeEntriesAreCopiedThroughAOneMegabyteBuffer) {
  // Entries above the decoder's 4 MiB threshold, read back through the
  // archive's own stream. Making every 1 MiB allocation fail shows that no
  // larger buffer is used for them.
  const std::vector<Entry> entries = {{"big.bin", filled(5u << 20, 1), {}},
                                      {"small.bin", filled(100, 2), {}},
                                      {"bigger.bin", filled((6u << 20) + 3, 3), {}}};
  // The sizes cover both ends of a copy loop: 5 MiB is a whole number of 1 MiB buffers, 6 MiB and
  // 3 bytes leaves a short tail, and the small entry between them fills a fraction of one.
  const Written written = write(entries, PakWriterOptions{});
  ASSERT_TRUE(written.ok) << written.error;
  const ReadArchive archive = readBack(written.bytes);
  ASSERT_EQ(archive.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(archive.entries[i].data == entries[i].data) << i;

  allocation_faults::reset();
  allocation_faults::failSize(1u << 20);
  const Written refused = write(entries, PakWriterOptions{});
  allocation_faults::reset();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error,
            "メモリの確保に失敗(用途: データ転送領域(PAK書き込み), size:1048576[Byte])");
  // The transfer buffer is obtained before the first write, so running out of memory for it leaves
  // the output untouched.
  EXPECT_EQ(refused.writes, 0u);
}

TEST(PakWriter, RecordTablesMustFitIn32Bits) {
  uint32_t size = 0;
  // The largest count that fits: 59652323 records of 72 bytes take 4294967256, and one more would
  // give 4294967328, above the 32-bit maximum of 4294967295. For version 5, 41297762 records of
  // 104 bytes take 4294967248.
  EXPECT_TRUE(pakRecordTableSize(4, 59652323, &size));
  EXPECT_EQ(size, 59652323u * 72);
  EXPECT_FALSE(pakRecordTableSize(4, 59652324, &size));
  EXPECT_TRUE(pakRecordTableSize(5, 41297762, &size));
  EXPECT_EQ(size, 41297762u * 104);
  EXPECT_FALSE(pakRecordTableSize(5, 41297763, &size));
  // A refusal also clears the result, so the size of the earlier successful call does not linger.
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(pakRecordTableSize(6, 1, &size));
}

struct RefusalCase {
  const char* what;
  std::vector<Entry> entries;
  int32_t version;
  const char* message;
  uint32_t failedEntry;
};

// The name limit counts bytes and not characters: 33 double-byte characters make 66 bytes and are
// refused, though 33 is well below 64.
TEST(PakWriter, RefusesWhatTheFormatCannotHoldBeforeWritingAnything) {
  const std::vector<RefusalCase> cases = {
      {"version 3", sampleEntries(), 3, "PAKのバージョンは4か5です(PAK書き込み)", kContainerItself},
      {"no entries", {}, 5, "書き込むファイルがありません(PAK書き込み)", kContainerItself},
      {"a name of 65 bytes",
       {{"ok", filled(3, 1), {}}, {std::string(65, 'x'), filled(3, 2), {}}},
       5,
       "ファイル名が64バイトを超えています(PAK書き込み)",
       1},
      {"a double-byte name of 66 bytes",
       {{repeated("表", 33), filled(3, 1), {}}},
       4,
       "ファイル名が64バイトを超えています(PAK書き込み)",
       0},
      {"only empty entries",
       {{"a", {}, {}}, {"b", {}, {}}},
       5,
       "サイズが0でないファイルがありません(PAK書き込み)",
       kContainerItself},
  };
  for (const RefusalCase& c : cases) {
    PakWriterOptions options;
    options.version = c.version;
    // Passed in place of the helper's own source so that `opened` can be inspected afterwards: a
    // refusal must come before an entry is requested.
    VectorSource source(c.entries);
    FakeStream out;
    const Written written = write(c.entries, options, &out, &source);
    EXPECT_FALSE(written.ok) << c.what;
    EXPECT_EQ(written.error, c.message) << c.what;
    EXPECT_EQ(written.failedEntry, c.failedEntry) << c.what;
    EXPECT_EQ(written.writes, 0u) << c.what;
    EXPECT_TRUE(source.opened.empty()) << c.what;
  }
}

// Declares sizes it does not hold: for archives too large to build.
class DeclaredOnlySource final : public PakEntrySource {
 public:
  StreamPtr openEntry(uint32_t, StatusContext*) override {
    ++opened;
    return nullptr;
  }
  int opened = 0;
};

TEST(PakWriter, RefusesAnArchiveOf4GiBOrMore) {
  // The reader takes no window of 4 GiB: header, data and index must stay
  // below, whichever way the index is stored.
  for (bool packed : {false, true}) {
    PakWriterOptions options;
    options.packedIndex = packed;
    // 2 GiB. With the first `second`, header and data make exactly 4 GiB, which a 32-bit sum would
    // wrap to 0. With the other they make 0xFFFFFFFF less 10, and two records do not fit in 10
    // bytes, packed or plain.
    const uint32_t first = 0x80000000u;
    // The data alone reaching 4 GiB, or leaving 10 bytes for the index.
    for (uint32_t second : {0x80000000u - pak_format::kHeaderSize, 0x7FFFFFFFu - pak_format::kHeaderSize - 10}) {
      const PakWriterEntry entries[] = {{"a", first, {}}, {"b", second, {}}};
      DeclaredOnlySource source;
      FakeStream out;
      StatusContext* status = createStatusContext(0);
      // Called directly because write() derives the sizes from real data, which would mean
      // allocating these gigabytes.
      EXPECT_FALSE(writePak(&out, options, entries, 2, source, status, nullptr));
      EXPECT_STREQ(errorText(status), "アーカイブが4GiB以上になります(PAK書き込み)");
      EXPECT_EQ(out.calls(StreamCall::write), 0u);
      EXPECT_EQ(source.opened, 0);
      destroyStatusContext(status);
    }
  }
}

TEST(PakWriter, AFailedWriteIsReportedWhereverItHappens) {
  for (bool dataFirst : {true, false}) {
    PakWriterOptions options;
    options.dataFirst = dataFirst;
    // A clean run counts the writes, and the loop then fails them one by one. This relies on the
    // writer making the same calls for the same input.
    const uint64_t writes = write(sampleEntries(), options).writes;
    ASSERT_GT(writes, 3u);
    for (uint64_t failing = 0; failing < writes; ++failing) {
      FakeStream out;
      // Counted from 0 on a fresh stream in each round, so the calls before the chosen one
      // succeed.
      out.failCall(StreamCall::write, static_cast<int64_t>(failing));
      const Written written = write(sampleEntries(), options, &out);
      EXPECT_FALSE(written.ok) << failing;
      EXPECT_EQ(written.error, "データ書き込みエラー(PAK書き込み)") << failing;
    }
  }
}

// Opens entries over data shorter than declared, or not at all.
class FaultySource final : public PakEntrySource {
 public:
  FaultySource(Bytes data, bool open, const char* message = nullptr)
      : data_(std::move(data)), open_(open), message_(message) {}
  StreamPtr openEntry(uint32_t index, StatusContext* status) override {
    // Entries other than 2 get a stream that is long enough. Its content does not matter, since
    // these archives are not read back.
    if (index != 2) return createMemoryStream(spare_.data(), spare_.size(), accessRead);
    // Reported before the null return, to show that the writer keeps the source's own reason and
    // does not replace it with its general message.
    if (message_ != nullptr) reportError(status, message_);
    if (!open_) return nullptr;
    return createMemoryStream(data_.data(), data_.size(), accessRead);
  }

 private:
  Bytes data_;
  bool open_;
  const char* message_;
  // As long as the largest sample entry, 5000 bytes. If it were shorter, that entry could fail as
  // well and confuse the index under test.
  Bytes spare_ = filled(5000, 0);
};

TEST(PakWriter, EntriesThatCannotBeReadFailTheArchiveAndNameTheEntry) {
  struct Case {
    const char* what;
    FaultySource source;
    const char* message;
  };
  // Entry 2 declares 33 bytes, so the 32 bytes of the last case fall one short and end in a read
  // error, while the first two cases fail on opening.
  Case cases[] = {
      {"an entry that cannot be opened", FaultySource({}, false),
       "データを開けません(PAK書き込み)"},
      {"an entry whose source gives its own reason", FaultySource({}, false, "開けない(テスト)"),
       "開けない(テスト)"},
      {"an entry shorter than its size", FaultySource(filled(32, 1), true),
       "データ読み込みエラー(PAK書き込み)"},
  };
  for (Case& c : cases) {
    FakeStream out;
    const Written written = write(sampleEntries(), PakWriterOptions{}, &out, &c.source);
    EXPECT_FALSE(written.ok) << c.what;
    EXPECT_EQ(written.error, c.message) << c.what;
    EXPECT_EQ(written.failedEntry, 2u) << c.what;
  }
}

TEST(PakWriter, RunningOutOfMemoryIsReported) {
  // Every allocation of a run made to fail in turn, the source's streams
  // included: the writer's own buffers fail before anything is written.
  for (int64_t fail = 0;; ++fail) {
    FakeStream out;
    const Written written = write(sampleEntries(), PakWriterOptions{}, &out, nullptr, fail);
    // Ends the loop: once `fail` passes the number of allocations in a run, the fault is not
    // reached and the archive must succeed.
    if (!written.allocationFailed) {
      EXPECT_TRUE(written.ok);
      break;
    }
    if (written.ok) {
      // Trimming a compressed block may fail without harm.
      expectSampleEntries(readBack(written.bytes), 5, "allocation " + std::to_string(fail));
      continue;
    }
    // Compares the start alone, because the rest of the message names the purpose and size of the
    // failed buffer.
    if (written.error.rfind("メモリの確保に失敗", 0) == 0) {
      EXPECT_EQ(written.writes, 0u) << fail << ": " << written.error;
    } else {
      // The failed allocation was then in the source's stream: it came back null without a
      // message, so the writer gives its general one. Writes may have happened by then and are not
      // checked.
      EXPECT_EQ(written.error, "データを開けません(PAK書き込み)") << fail;
    }
  }
}

}  // namespace
}  // namespace miroha
