// Unpack, then pack with the manifest, through the real program, for archives
// of every layout the test builder makes: the rebuilt archive lists and
// decodes as the original, unpacks and converts to the same trees, and with
// one file replaced differs in that entry alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "job/manifest.h"
#include "pack/pack_fixtures.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::buildGrp;
using testing::buildPak;
using testing::Bytes;
using testing::bytesOf;
using testing::DecodedArchive;
using testing::differenceBetween;
using testing::miroha;
using testing::PakEntrySpec;
using testing::PakIndexStorage;
using testing::PakOptions;
using testing::readTree;
using testing::samplePicture;
using testing::TempDir;
using testing::treeDifferences;

using Differences = std::vector<std::string>;

struct Layout {
  const char* what;
  int version;
  PakIndexStorage index;
  uint32_t key;
  bool dataFirst;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.what; }

// Every way the builder stores an archive: both versions, the index plain,
// as literals or compressed, scrambled with several keys (one whose low 8
// bits are zero, which scrambles nothing), the data before or after it.
const Layout kLayouts[] = {
    {"v5, compressed index, key 0x37, data first", 5, PakIndexStorage::compressed, 0x37, true},
    {"v5, compressed index, key 0xA5, data last", 5, PakIndexStorage::compressed, 0xA5, false},
    {"v5, literal index, no key, data first", 5, PakIndexStorage::literals, 0, true},
    {"v5, plain index, key stored, data last", 5, PakIndexStorage::unpacked, 0x42, false},
    {"v4, compressed index, key 0x5A, data first", 4, PakIndexStorage::compressed, 0x5A, true},
    {"v4, literal index, key 0x100, data last", 4, PakIndexStorage::literals, 0x100, false},
    {"v4, plain index, data first", 4, PakIndexStorage::unpacked, 0, true},
    {"v5, compressed index, key 0xFF, data last", 5, PakIndexStorage::compressed, 0xFF, false},
};

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A nested archive of the other version, with a picture in it.
Bytes innerArchive(int outerVersion) {
  return buildPak({{"voice.txt", bytesOf("voice"), fileTimeFromUnix(1500000000)},
                   {"face.grp", buildGrp(samplePicture(5, 3, 8, 2))},
                   {"表示/台詞.txt", bytesOf("serifu")}},
                  {.version = outerVersion == 5 ? 4 : 5, .scrambleKey = 0x21});
}

// Entries of every kind that matters for names and bytes: pictures, a nested
// archive, a record of size 0, an unnamed record, a name filling all 64
// bytes, double-byte names (表 has the trail byte 0x5C), a stored backslash
// and a stored slash, a name with a byte that is not CP932, and a name that
// appears twice.
std::vector<PakEntrySpec> sampleEntries(int version) {
  return {
      {"readme.txt", bytesOf("hello"), fileTimeFromUnix(1000000000)},
      {"bg/title.grp", buildGrp(samplePicture(7, 5, 24, 1)), fileTimeFromUnix(1000000100)},
      {"bg\\表示.grp", buildGrp(samplePicture(3, 4, 32, 3)), fileTimeFromUnix(1000000200)},
      {"empty.dat", {}, fileTimeFromUnix(1000000300)},
      {"inner.pak", innerArchive(version), fileTimeFromUnix(1000000400)},
      {"", bytesOf("no name"), fileTimeFromUnix(1000000500)},
      {"long/" + std::string(59, 'n'), bytesOf("sixty-four"), fileTimeFromUnix(1000000600)},
      {"音声\\波.snd", bytesOf("wave"), fileTimeFromUnix(1000000700)},
      {"\x80odd.bin", bytesOf("odd"), fileTimeFromUnix(1000000800)},
      {"readme.txt", bytesOf("again"), fileTimeFromUnix(1000000900)},
      {"sys/config.dat", bytesOf("a=1"), fileTimeFromUnix(1000001000)},
      // Names that begin with a separator (stored either way, or twice) and
      // names with "." and ".." parts, which are written where they resolve.
      {"\\lead.txt", bytesOf("lead"), fileTimeFromUnix(1000001100)},
      {"/slash.txt", bytesOf("slash"), fileTimeFromUnix(1000001200)},
      {"\\\\twice\\x.txt", bytesOf("twice"), fileTimeFromUnix(1000001300)},
      {".\\dot.txt", bytesOf("dot"), fileTimeFromUnix(1000001400)},
      {"up\\..\\..\\up.txt", bytesOf("up"), fileTimeFromUnix(1000001500)},
  };
}

class RoundTrip : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    const Layout& layout = GetParam();
    PakOptions options;
    options.version = layout.version;
    options.index = layout.index;
    options.scrambleKey = layout.key;
    options.dataFirst = layout.dataFirst;
    testing::writeFile(dir.native("orig/data.pak"),
                       buildPak(sampleEntries(layout.version), options));
  }

  testing::ProcessResult run(const std::vector<std::string>& arguments) {
    return miroha(arguments, dir.path());
  }

  // unpack ARCHIVE into UNPACKED (with `unpackOptions`), then pack the tree
  // with its manifest into OUT.
  void unpackAndPack(const std::string& archive, const std::string& unpacked,
                     const std::string& out, const std::vector<std::string>& unpackOptions = {}) {
    unpack(archive, unpacked, unpackOptions);
    pack(unpacked, out);
  }

  void unpack(const std::string& archive, const std::string& unpacked,
              const std::vector<std::string>& unpackOptions = {}) {
    std::vector<std::string> arguments{"unpack", "-q", "-o", unpacked};
    arguments.insert(arguments.end(), unpackOptions.begin(), unpackOptions.end());
    arguments.push_back(archive);
    const auto result = run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_EQ(result.err, "");
    ASSERT_TRUE(testing::exists(dir.native(unpacked + "/data_pak.manifest.json")));
  }

  void pack(const std::string& unpacked, const std::string& out) {
    std::filesystem::create_directories(std::filesystem::path(dir.native(out)).parent_path());
    const auto result = run({"pack", "--manifest", unpacked + "/data_pak.manifest.json", "-o", out,
                             unpacked + "/data_pak"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_EQ(result.err, "");
  }

  DecodedArchive decoded(const std::string& relative) {
    auto archive = testing::decodeArchiveFile(dir.native(relative));
    EXPECT_TRUE(archive.has_value()) << relative;
    return archive.value_or(DecodedArchive{});
  }

  Manifest manifestOf(const std::string& relative) {
    Manifest manifest;
    ManifestProblem problem;
    EXPECT_TRUE(
        manifestFromJson(textOf(testing::readFile(dir.native(relative))), &manifest, &problem))
        << relative << ": " << (problem.id != nullptr ? problem.id : "") << " " << problem.detail;
    return manifest;
  }

  std::string listing(const std::string& directory, const std::string& form) {
    const auto result = miroha({"list", form, "data.pak"}, dir.native(directory));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
  }

  std::vector<std::string> convertedDifferences(const std::string& a, const std::string& b) {
    for (const std::string* from : {&a, &b}) {
      const auto result = run({"convert", "-q", "-o", "c-" + *from, *from + "/data.pak"});
      EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
    return treeDifferences(readTree(dir.native("c-" + a)), readTree(dir.native("c-" + b)), false);
  }

  TempDir dir;
};

TEST_P(RoundTrip, PackWithTheManifestRebuildsWhatUnpackFound) {
  ASSERT_NO_FATAL_FAILURE(unpackAndPack("orig/data.pak", "u1", "re/data.pak"));

  // The same listing (every field of every entry, the nested archive's
  // included), and the same entry table as the decoder reads it.
  EXPECT_EQ(listing("re", "--json"), listing("orig", "--json"));
  EXPECT_EQ(differenceBetween(decoded("orig/data.pak"), decoded("re/data.pak"), false), "");

  // Unpacking the rebuilt archive gives the same files with the same times
  // (version 4 keeps none: its files have the time they were written), and a
  // manifest with the same entries.
  ASSERT_NO_FATAL_FAILURE(unpack("re/data.pak", "u2"));
  EXPECT_EQ(treeDifferences(readTree(dir.native("u1/data_pak")),
                            readTree(dir.native("u2/data_pak")), GetParam().version == 5),
            Differences{});
  const Manifest first = manifestOf("u1/data_pak.manifest.json");
  const Manifest second = manifestOf("u2/data_pak.manifest.json");
  ASSERT_EQ(first.archive.entries.size(), second.archive.entries.size());
  for (size_t i = 0; i < first.archive.entries.size(); ++i) {
    const ManifestEntry& a = first.archive.entries[i];
    const ManifestEntry& b = second.archive.entries[i];
    EXPECT_EQ(a.storedName, b.storedName) << i;
    EXPECT_EQ(a.path, b.path) << i;
    EXPECT_EQ(a.size, b.size) << i;
    EXPECT_EQ(a.time.has_value() ? a.time->ticks() : 0, b.time.has_value() ? b.time->ticks() : 0);
  }
  // Nothing was edited: the archive comes back byte for byte, the record of
  // size 0 (which no reader sees) and the nested archive with it.
  EXPECT_EQ(first.archive.droppedEmptyRecords, 1u);
  EXPECT_EQ(second.archive.droppedEmptyRecords, 1u);
  EXPECT_EQ(testing::readFile(dir.native("re/data.pak")),
            testing::readFile(dir.native("orig/data.pak")));

  // Converting either archive gives the same tree.
  EXPECT_EQ(convertedDifferences("orig", "re"), Differences{});
}

TEST_P(RoundTrip, AReplacedFileChangesItsEntryAlone) {
  ASSERT_NO_FATAL_FAILURE(unpack("orig/data.pak", "u1"));
  const Bytes replacement = bytesOf("a=2, and much longer than before");
  testing::writeFile(dir.native("u1/data_pak/sys/config.dat"), replacement);
  ASSERT_NO_FATAL_FAILURE(pack("u1", "re/data.pak"));

  const DecodedArchive original = decoded("orig/data.pak");
  DecodedArchive rebuilt = decoded("re/data.pak");
  ASSERT_EQ(rebuilt.entries.size(), original.entries.size());
  const auto found =
      std::find_if(rebuilt.entries.begin(), rebuilt.entries.end(),
                   [](const testing::DecodedEntry& entry) { return entry.storedName == "sys/config.dat"; });
  ASSERT_NE(found, rebuilt.entries.end());
  const size_t replaced = static_cast<size_t>(found - rebuilt.entries.begin());
  EXPECT_EQ(rebuilt.entries[replaced].data, replacement);
  EXPECT_NE(original.entries[replaced].data, replacement);
  // Put the old bytes back: then nothing else may differ, its name and time
  // included.
  rebuilt.entries[replaced].data = original.entries[replaced].data;
  EXPECT_EQ(differenceBetween(original, rebuilt, false), "");
}

TEST_P(RoundTrip, NestedArchivesUnpackedIntoDirectoriesAreBuiltAgain) {
  ASSERT_NO_FATAL_FAILURE(unpackAndPack("orig/data.pak", "u1", "re/data.pak", {"--nested"}));
  EXPECT_TRUE(testing::exists(dir.native(u8"u1/data_pak/inner_pak/表示/台詞.txt")));
  EXPECT_FALSE(testing::exists(dir.native("u1/data_pak/inner.pak")));

  // Nothing was edited: the nested archive is its stored bytes again, and so
  // the archive around it.
  EXPECT_EQ(listing("re", "--recursive"), listing("orig", "--recursive"));
  EXPECT_EQ(testing::readFile(dir.native("re/data.pak")),
            testing::readFile(dir.native("orig/data.pak")));
  EXPECT_EQ(convertedDifferences("orig", "re"), Differences{});
}

// Where the bytes of two archives differ: the first and last differing
// offsets, or none.
std::optional<std::pair<size_t, size_t>> differingSpan(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return std::make_pair(size_t{0}, std::max(a.size(), b.size()));
  std::optional<std::pair<size_t, size_t>> span;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!span) span = std::make_pair(i, i);
    span->second = i;
  }
  return span;
}

TEST_P(RoundTrip, ANestedEntryEditedWithinItsSizeChangesOnlyItsBytesAtEveryDepth) {
  ASSERT_NO_FATAL_FAILURE(unpack("orig/data.pak", "u1", {"--nested"}));
  testing::writeFile(dir.native("u1/data_pak/inner_pak/voice.txt"), bytesOf("VOICE"));
  ASSERT_NO_FATAL_FAILURE(pack("u1", "re/data.pak"));
  const Bytes original = testing::readFile(dir.native("orig/data.pak"));
  const Bytes rebuilt = testing::readFile(dir.native("re/data.pak"));
  // The five bytes of the entry, where they lay in the nested archive, in
  // the archive: nothing else moved.
  const auto span = differingSpan(original, rebuilt);
  ASSERT_TRUE(span);
  EXPECT_EQ(std::string(original.begin() + span->first, original.begin() + span->second + 1),
            "voice");
  EXPECT_EQ(std::string(rebuilt.begin() + span->first, rebuilt.begin() + span->second + 1),
            "VOICE");
}

TEST_P(RoundTrip, ANestedArchiveWhoseEntriesChangedInSizeIsLaidOutAgainInItsOwnStorage) {
  ASSERT_NO_FATAL_FAILURE(unpack("orig/data.pak", "u1", {"--nested"}));
  testing::writeFile(dir.native("u1/data_pak/inner_pak/voice.txt"), bytesOf("a longer voice"));
  ASSERT_NO_FATAL_FAILURE(pack("u1", "re/data.pak"));
  DecodedArchive original = decoded("orig/data.pak");
  DecodedArchive rebuilt = decoded("re/data.pak");
  const auto inner = std::find_if(rebuilt.entries.begin(), rebuilt.entries.end(),
                                  [](const auto& e) { return e.storedName == "inner.pak"; });
  ASSERT_NE(inner, rebuilt.entries.end());
  ASSERT_TRUE(inner->nested);
  const auto innerBefore = std::find_if(original.entries.begin(), original.entries.end(),
                                        [](const auto& e) { return e.storedName == "inner.pak"; });
  // Its version, key and index form, and every other entry, as they were.
  EXPECT_EQ(inner->nested->version, innerBefore->nested->version);
  EXPECT_EQ(inner->nested->storage.scrambleKey, innerBefore->nested->storage.scrambleKey);
  EXPECT_EQ(inner->nested->storage.packedIndexSize != 0,
            innerBefore->nested->storage.packedIndexSize != 0);
  EXPECT_EQ(textOf(inner->nested->entries[0].data), "a longer voice");
  inner->nested->entries[0].data = innerBefore->nested->entries[0].data;
  EXPECT_EQ(differenceBetween(original, rebuilt, true), "");
}

TEST_P(RoundTrip, AManifestEditedOrAFileAddedLaysTheArchiveOutAgain) {
  ASSERT_NO_FATAL_FAILURE(unpack("orig/data.pak", "u1", {"--nested"}));
  testing::writeFile(dir.native("u1/data_pak/inner_pak/added.txt"), bytesOf("added"));
  ASSERT_NO_FATAL_FAILURE(pack("u1", "re/data.pak"));
  const DecodedArchive added = decoded("re/data.pak");
  const auto inner = std::find_if(added.entries.begin(), added.entries.end(),
                                  [](const auto& e) { return e.storedName == "inner.pak"; });
  ASSERT_NE(inner, added.entries.end());
  ASSERT_TRUE(inner->nested);
  EXPECT_EQ(inner->nested->entries.back().storedName, "added.txt");

  // A time changed in the manifest is a time changed in the archive.
  std::filesystem::remove(dir.native("u1/data_pak/inner_pak/added.txt"));
  if (GetParam().version != 5) return;  // version 4 keeps no times
  const std::string path = dir.native("u1/data_pak.manifest.json");
  std::string manifest = textOf(testing::readFile(path));
  const std::string was = "\"time\": " + std::to_string(fileTimeFromUnix(1000000000).ticks());
  ASSERT_NE(manifest.find(was), std::string::npos);
  manifest.replace(manifest.find(was), was.size(),
                   "\"time\": " + std::to_string(fileTimeFromUnix(1200000000).ticks()));
  testing::writeFile(path, bytesOf(manifest));
  ASSERT_NO_FATAL_FAILURE(pack("u1", "re2/data.pak"));
  const DecodedArchive edited = decoded("re2/data.pak");
  EXPECT_EQ(edited.entries[0].time, fileTimeFromUnix(1200000000).ticks());
}

INSTANTIATE_TEST_SUITE_P(Layouts, RoundTrip, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           return "Layout" + std::to_string(info.index);
                         });

class ByteForByte : public ::testing::Test {
 protected:
  TempDir dir;
};

// The builder's plain-index layout is the writer's, so an archive in it
// without records of size 0 comes back as it was, byte for byte.
TEST_F(ByteForByte, APlainIndexArchiveOfTheBuilderIsRebuiltExactly) {
  for (const bool dataFirst : {true, false}) {
    SCOPED_TRACE(dataFirst ? "data first" : "data last");
    std::vector<PakEntrySpec> entries = sampleEntries(5);
    std::erase_if(entries, [](const PakEntrySpec& entry) { return entry.data.empty(); });
    const Bytes original = buildPak(
        entries, {.index = PakIndexStorage::unpacked, .scrambleKey = 9, .dataFirst = dataFirst});
    testing::writeFile(dir.native("data.pak"), original);
    std::filesystem::remove_all(dir.native("u"));
    ASSERT_EQ(miroha({"unpack", "-q", "-o", "u", "data.pak"}, dir.path()).exitStatus, 0);
    const auto pack = miroha(
        {"pack", "--force", "--manifest", "u/data_pak.manifest.json", "-o", "re.pak", "u/data_pak"},
        dir.path());
    ASSERT_EQ(pack.exitStatus, 0) << pack.err;
    EXPECT_TRUE(testing::readFile(dir.native("re.pak")) == original);
  }
}

// The compressor is deterministic: an archive that pack wrote is written
// again byte for byte from its manifest, packed index, key and all.
TEST_F(ByteForByte, AnArchiveOfPackIsRebuiltExactly) {
  testing::writeFile(dir.native(u8"tree/背景/タイトル.grp"),
                     buildGrp(samplePicture(33, 17, 24, 4)));
  testing::writeFile(dir.native("tree/readme.txt"), std::string("read me"));
  const auto first = miroha({"pack", "--key", "0x5C", "--version", "4", "tree"}, dir.path());
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  ASSERT_EQ(miroha({"unpack", "-q", "-o", "u", "tree.pak"}, dir.path()).exitStatus, 0);
  const auto again =
      miroha({"pack", "--manifest", "u/tree_pak.manifest.json", "-o", "again.pak", "u/tree_pak"},
             dir.path());
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_TRUE(testing::readFile(dir.native("again.pak")) ==
              testing::readFile(dir.native("tree.pak")));
}

}  // namespace
}  // namespace miroha
