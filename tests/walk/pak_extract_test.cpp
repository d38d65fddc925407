// Unpacking whole archives: every entry offered to a nested archive, the
// picture decoder and the raw output, with the output tree, the progress
// counters, the log lines and the stacks checked afterwards.
#include "walk/source_extractor.h"
#include "walk/entry_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/reporting.h"
#include "formats/pak/pak.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/path_manager.h"
#include "support/bmp_builder.h"
#include "support/fake_streams.h"
#include "support/grp_builder.h"
#include "support/numbered_name.h"
#include "support/pak_builder.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::buildGrp;
using testing::buildPak;
using testing::listFiles;
using testing::numberedName;
using testing::PakEntrySpec;
using testing::readFile;

// The iterators of a string cannot turn into uint8_t, so the braces pick the range constructor and
// the result has one element per char, zero bytes included.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// One archive file unpacked as the job does it: the archive's directory
// pushed, its path as the bottom name.
class PakExtractTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body but still runs TearDown. The directory pushed for
  // data.pak comes out as data_pak below out, the prefix that the expected paths carry.
  void SetUp() override {
    status = createStatusContext(0);
    ASSERT_TRUE(pathManager.init());
    ASSERT_TRUE(pathManager.setBaseDirectory(dir.internal("out").c_str()));
    ASSERT_TRUE(pathManager.pushDirectory("data.pak"));
    archivePath = dir.internal("data.pak");
    // This name stays on the stack for the whole test, so a balanced walk ends with nameTop at 1,
    // not 0.
    ASSERT_TRUE(pushName(status, archivePath.c_str()));
  }
  void TearDown() override {
    // An armed fault would otherwise outlive a test whose assertion returned before its own reset,
    // and hit the next test's allocations.
    allocation_faults::reset();
    destroyStatusContext(status);
  }

  // Writes the archive to a file and unpacks it through a FileStream.
  int32_t unpack(const std::vector<uint8_t>& archive) {
    // The same file is addressed in two forms: the native path for the test helpers, the internal
    // one for the program's own stream.
    testing::writeFile(dir.native("data.pak"), archive);
    StreamPtr stream = createFileStream();
    EXPECT_TRUE(stream->open(archivePath.c_str(), accessRead, openExisting));
    return unpack(stream.get());
  }

  // The stream is only lent. The extractor is destroyed before this returns, while the caller's
  // stream is still open, because destroying it moves the stream back to its earlier position.
  int32_t unpack(Stream* stream) {
    ExtractorPtr extractor = createExtractor(standardFormat("PAK"), "data.pak", stream, kToEnd, nullptr, status);
    EXPECT_NE(extractor, nullptr) << errorText(status);
    // The ASSERT macros need a void function, so the null case is left by hand. -1 differs from
    // the 1 that the callers expect, so they fail too.
    if (extractor == nullptr) return -1;
    // The first null stands where a set of walk rules can go. Without one, archives are unpacked,
    // pictures are turned into bitmaps and other entries are written as stored.
    const int32_t result = extractor->extract(WalkContext{&pathManager, recorder.sink(), status, nullptr, nullptr});
    EXPECT_EQ(destroyExtractor(extractor, status), 1);
    return result;
  }

  std::vector<uint8_t> output(const std::string& relative) {
    return readFile(dir.native("out/" + relative));
  }
  std::vector<std::string> outputFiles() { return listFiles(dir.native("out")); }
  // The current name of a log line below this archive.
  std::string below(const std::string& name) { return archivePath + "/" + name; }

  // Members are destroyed in reverse order, so the directory, declared first, goes last, after the
  // path manager and the recorder.
  testing::TempDir dir;
  testing::RecordingSink recorder;
  // Owned by the fixture through a raw pointer: SetUp creates it and TearDown destroys it.
  StatusContext* status = nullptr;
  PathManager pathManager;
  std::string archivePath;
};

TEST_F(PakExtractTest, PlainEntriesAreWrittenInTheArchivesDirectory) {
  // In CP932 the second byte of 表 is 0x5C, the code of the backslash. Splitting the name byte by
  // byte would take half a character for a separator and create a stray directory.
  const auto archive = buildPak({{"a.txt", bytesOf("alpha")},
                                 {"sub/b.dat", bytesOf("beta")},
                                 {"表示.txt", bytesOf("gamma")}});  // a CP932 name
  EXPECT_EQ(unpack(archive), 1);
  const std::vector<std::string> expected{"data_pak/sub/b.dat", "data_pak/a.txt",
                                          u8"data_pak/表示.txt"};
  auto files = outputFiles();
  // The comparison depends on order and the list above is not in it: by bytes, a.txt comes first,
  // then sub/b.dat, then the multibyte name.
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(files, sorted);
  EXPECT_EQ(output("data_pak/sub/b.dat"), bytesOf("beta"));
  EXPECT_EQ(recorder.sink()->totalEntries, 3u);
  EXPECT_EQ(recorder.sink()->doneEntries, 3u);
  EXPECT_EQ(recorder.sink()->written, 3u);
  EXPECT_TRUE(recorder.logs().empty());
  EXPECT_EQ(hasError(status), 0);
}

TEST_F(PakExtractTest, NestedArchiveGoesIntoASubdirectoryNamedAfterItsEntry) {
  // The inner archive has format version 4 while the outer one keeps the builder's default, so the
  // two levels differ in version.
  const auto inner =
      buildPak({{"one.txt", bytesOf("1")}, {"two.txt", bytesOf("2")}}, {.version = 4});
  EXPECT_EQ(unpack(buildPak({{"inner.pak", inner}})), 1);
  const std::vector<std::string> expected{"data_pak/inner_pak/one.txt",
                                          "data_pak/inner_pak/two.txt"};
  EXPECT_EQ(outputFiles(), expected);
  // The total grows by 1 when the walk starts and by 2 when the inner one does.
  const auto& events = recorder.events();
  EXPECT_NE(std::find(events.begin(), events.end(), "entryProgress:0,0/1"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "entryProgress:0,0/3"), events.end());
  // The nested archive counts as an entry itself: inner.pak plus one.txt and two.txt make 3.
  EXPECT_EQ(recorder.sink()->doneEntries, 3u);
  // Each directory and name pushed for the inner archive must be popped again. A leftover would
  // shift the paths of every later entry.
  EXPECT_EQ(pathManager.nestingDepth(), 0u);
  EXPECT_EQ(status->nameTop, 1u);
  EXPECT_TRUE(recorder.logs().empty());
}

TEST_F(PakExtractTest, PicturesAreWrittenInTheArchivesDirectoryNotASubdirectory) {
  // The bg part of the expected path comes from the entry's name. Decoding adds no directory of
  // its own and only replaces the extension .grp with .bmp.
  const auto picture = buildGrp(testing::samplePicture(8, 4, 24));
  EXPECT_EQ(unpack(buildPak({{"bg/title.grp", picture}})), 1);
  const std::vector<std::string> expected{"data_pak/bg/title.bmp"};
  EXPECT_EQ(outputFiles(), expected);
  EXPECT_TRUE(recorder.logs().empty());
}

TEST_F(PakExtractTest, ArchiveEntryWhoseIndexFailsIsLoggedAndNotWrittenRaw) {
  // The index keeps 20 bytes a record: 37 records take 740 bytes, a size
  // nothing else allocates.
  std::vector<PakEntrySpec> records;
  for (int i = 0; i < 37; ++i) records.push_back({numberedName("r", i), bytesOf("x")});
  const auto inner = buildPak(records);
  // Armed after the inner archive has been built, so building it cannot trip the fault.
  allocation_faults::failSize(37 * 20);
  EXPECT_EQ(unpack(buildPak({{"inner.pak", inner}, {"next.txt", bytesOf("n")}})), 1);
  allocation_faults::reset();
  ASSERT_EQ(recorder.logs().size(), 1u);
  EXPECT_EQ(
      recorder.logs()[0].message,
      "メモリの確保に失敗(用途: インデックス領域(PAKV5インデックス読み込み), size:740[Byte])");
  EXPECT_EQ(recorder.logs()[0].name, below("inner.pak"));
  const std::vector<std::string> expected{"data_pak/next.txt"};
  EXPECT_EQ(outputFiles(), expected);
  // Logging the failure also clears it from the status, so a failed entry does not make the whole
  // run look failed.
  EXPECT_EQ(hasError(status), 0);
}

TEST_F(PakExtractTest, PictureThatFailsToDecodeIsLoggedWithItsNameTwice) {
  // 4 x 4 at 24 bits: a bitmap of 54 + 48 bytes.
  const auto picture = buildGrp(testing::samplePicture(4, 4, 24));
  allocation_faults::failSize(102);
  EXPECT_EQ(unpack(buildPak({{"bg/p.grp", picture}})), 1);
  allocation_faults::reset();
  ASSERT_EQ(recorder.logs().size(), 1u);
  // The archive path is followed by the entry's name twice, and the slash given to the builder
  // shows up as a backslash in both.
  EXPECT_EQ(recorder.logs()[0].name, below("bg\\p.grp") + "/bg\\p.grp");
  // A picture that fails to decode is not written in its stored form instead.
  EXPECT_TRUE(outputFiles().empty());
}

TEST_F(PakExtractTest, EveryFailedEntryGivesOneLineAndTheWalkGoesOn) {
  const auto picture = buildGrp(testing::samplePicture(4, 4, 24));
  // The fault hits every allocation of this size, not just the first, so both pictures fail. The
  // text entry between them shows that the walk resumes after a failure.
  allocation_faults::failSize(102);
  EXPECT_EQ(unpack(buildPak({{"a.grp", picture}, {"ok.txt", bytesOf("ok")}, {"b.grp", picture}})),
            1);
  allocation_faults::reset();
  ASSERT_EQ(recorder.logs().size(), 2u);
  EXPECT_EQ(recorder.logs()[0].name, below("a.grp") + "/a.grp");
  EXPECT_EQ(recorder.logs()[1].name, below("b.grp") + "/b.grp");
  EXPECT_EQ(outputFiles(), std::vector<std::string>{"data_pak/ok.txt"});
  // Every entry counts once, a picture's bitmap not again.
  EXPECT_EQ(recorder.sink()->doneEntries, 3u);
  EXPECT_EQ(recorder.sink()->totalEntries, 3u);
  EXPECT_EQ(hasError(status), 0);
}

TEST_F(PakExtractTest, AbortBeforeEntryFiveCountsAllTenAndWritesNoMore) {
  std::vector<PakEntrySpec> entries;
  for (int i = 0; i < 10; ++i) entries.push_back({numberedName("e", i, ".txt"), bytesOf("x")});
  int checks = 0;
  // The check before entry 0 is the first, so the sixth comes before entry 5. The lambda answers
  // true only that once, so a single yes has to end the walk.
  recorder.cancelWhen = [&] { return ++checks == 6; };  // the check before entry 5
  EXPECT_EQ(unpack(buildPak(entries)), 1);
  // Entries 0 to 4 are written. The abort then counts the 5 left over as done, which brings the
  // progress to 10 of 10 although only 5 files exist.
  EXPECT_EQ(recorder.sink()->doneEntries, 10u);
  EXPECT_EQ(recorder.sink()->written, 5u);
  EXPECT_EQ(outputFiles().size(), 5u);
  EXPECT_TRUE(testing::exists(dir.native("out/data_pak/e4.txt")));
  EXPECT_FALSE(testing::exists(dir.native("out/data_pak/e5.txt")));
  const auto& events = recorder.events();
  EXPECT_NE(std::find(events.begin(), events.end(), "entryProgress:5,10/10"), events.end());
}

TEST_F(PakExtractTest, HostileNamesStayInsideTheOutputDirectory) {
  // The names climb with either separator, start at a root or a drive, or climb after a first
  // component. In CP932 0x81 is a lead byte: one name ends on it with no second byte, and in the
  // last it takes the following backslash as its second byte.
  const auto archive = buildPak({{"..\\..\\escape.txt", bytesOf("1")},
                                 {"\\rooted.txt", bytesOf("2")},
                                 {"C:\\drive.txt", bytesOf("3")},
                                 {"../../../slashes.txt", bytesOf("4")},
                                 {"a\\..\\..\\..\\b.txt", bytesOf("5")},
                                 {std::string("lone\x81"), bytesOf("6")},
                                 {std::string("\x81\\..\\..\\x.txt"), bytesOf("7")}});
  EXPECT_EQ(unpack(archive), 1);
  // All 7 are written, so such a name is redirected below the archive's directory and not refused.
  EXPECT_EQ(recorder.sink()->written, 7u);
  // Nothing but the output directory appeared beside the archive.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "out" || name == "data.pak") << name;
  }
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  for (const std::string& file : outputFiles()) EXPECT_EQ(file.rfind("data_pak/", 0), 0u) << file;
}

TEST_F(PakExtractTest, NestingIsBoundedAndDeeperArchivesAreLoggedAndKeptWhole) {
  // levels[k] holds k + 1 archives, one inside the other.
  std::vector<std::vector<uint8_t>> levels{buildPak({{"leaf.txt", bytesOf("leaf")}})};
  // With N for the bound, this leaves N + 4 levels. The outermost is index N + 3, and each step
  // inwards lowers the index by one.
  for (uint32_t level = 0; level < kMaxArchiveNesting + 3; ++level) {
    // The inner bytes are packed into a new archive before push_back runs, so a reallocation of
    // the vector cannot disturb them.
    levels.push_back(
        buildPak({{"n.pak", levels.back()}, {numberedName("f", level, ".txt"), bytesOf("f")}}));
  }
  EXPECT_EQ(unpack(levels.back()), 1);
  ASSERT_EQ(recorder.logs().size(), 1u);
  EXPECT_EQ(recorder.logs()[0].message, "アーカイブの入れ子が深すぎます(PAK展開)");
  // Every level down to the bound is unpacked, its plain entries written; the
  // archive past the bound is written as it is stored, beside them.
  EXPECT_EQ(recorder.sink()->written, kMaxArchiveNesting + 2);
  std::string deepest = "data_pak/";
  for (uint32_t level = 0; level < kMaxArchiveNesting; ++level) deepest += "n_pak/";
  // N directories down, the archive being unpacked is levels[3]. The n.pak inside it is levels[2],
  // which is what N + 4 - 2 - N gives.
  EXPECT_EQ(output(deepest + "n.pak"), levels[levels.size() - 2 - kMaxArchiveNesting]);
  EXPECT_EQ(pathManager.nestingDepth(), 0u);
  EXPECT_EQ(status->nameTop, 1u);
}

// What an observer of the walk hears, one line per call; written paths
// relative to the output directory.
class ObserverLog final : public WalkObserver {
 public:
  // The base must end with a separator, since it is cut off as plain text and the rest should
  // start with data_pak.
  explicit ObserverLog(std::string base) : base_(std::move(base)) {}
  void sourceEntered(const EntrySource& source, const WalkContext&) override {
    lines.push_back(std::string("enter ") + source.sourceName());
  }
  // Everything is copied into the line at once, so no pointer from the entry is kept after the
  // call.
  void entryWalked(const WalkedEntry& entry) override {
    std::string line = "entry " + std::to_string(entry.index) + " " +
                       (entry.name != nullptr ? entry.name : "?") + " size " +
                       std::to_string(entry.size);
    if (entry.written != nullptr) {
      const std::string written = entry.written;
      // A path outside the base is kept in full, so a misplaced file shows up as a mismatch in the
      // expected lines.
      line += " written " + (written.rfind(base_, 0) == 0 ? written.substr(base_.size()) : written);
    }
    if (entry.walkedAsArchive) line += " archive";
    if (entry.failed) line += " failed";
    lines.push_back(line);
  }
  void sourceLeft(const EntrySource& source) override {
    lines.push_back(std::string("leave ") + source.sourceName());
  }
  std::vector<std::string> lines;

 private:
  std::string base_;
};

// The rules unpacking walks by: entries that are archives unpacked below
// their subdirectory, everything else written exactly as stored.
TEST_F(PakExtractTest, StoredEntriesAreWrittenAsTheyAreAndObservedInWalkOrder) {
  const auto picture = buildGrp(testing::samplePicture(5, 3, 24));
  const auto bitmap = testing::buildBitmap(testing::samplePicture(3, 3, 8));
  const auto png = testing::pngFromBmp(testing::buildBitmap(testing::samplePicture(2, 2, 24)), 9);
  const auto inner = buildPak({{"one.txt", bytesOf("1")}});
  // The last record's offset keeps it inside the archive's length, but
  // counted from the data area it ends past the end: it cannot be read.
  std::vector<PakEntrySpec> entries{{"pic.grp", picture},
                                    {"win.bmp", bitmap},
                                    {"icon.dat", png},
                                    {"inner.pak", inner},
                                    {"cut.bin", bytesOf("12345678")}};
  testing::PakOptions options;
  options.dataFirst = false;
  options.unclaimedBytes = 20;
  testing::PakLayout layout;
  // This first build serves only to learn where the entries land, and its bytes are dropped. The
  // second build must use the same options, or the offset would not match.
  buildPak(entries, options, &layout);
  entries.back().offset = layout.entryOffsets.back() + 200;
  const auto archive = buildPak(entries, options);

  // The nested archive step comes first and the stored entry step takes what is not an archive.
  // Neither list holds a picture decoding step, so pic.grp keeps its bytes and its name.
  static constexpr ContentStep kArchiveSteps[] = {ContentStep::nestedArchive,
                                                  ContentStep::storedEntry};
  static constexpr ContentStep kPictureSteps[] = {ContentStep::storedEntry};
  ObserverLog observer(dir.internal("out") + "\\");
  // The 2 and the 1 are the lengths of the two arrays, which the rules refer to and do not own.
  const WalkRules rules{{kArchiveSteps, 2, true}, {kPictureSteps, 1, false}, &observer};
  testing::writeFile(dir.native("data.pak"), archive);
  StreamPtr stream = createFileStream();
  ASSERT_TRUE(stream->open(archivePath.c_str(), accessRead, openExisting));
  ExtractorPtr extractor = createExtractor(standardFormat("PAK"), "data.pak", stream.get(), kToEnd, nullptr, status);
  ASSERT_NE(extractor, nullptr);
  EXPECT_TRUE(
      extractor->extract(WalkContext{&pathManager, recorder.sink(), status, &rules, nullptr}));
  destroyExtractor(extractor, status);

  // Nothing was converted, renamed or identified.
  EXPECT_EQ(output("data_pak/pic.grp"), picture);
  EXPECT_EQ(output("data_pak/win.bmp"), bitmap);
  EXPECT_EQ(output("data_pak/icon.dat"), png);
  EXPECT_EQ(output("data_pak/inner_pak/one.txt"), bytesOf("1"));
  // Three entries written as stored and one.txt make 4. Neither inner.pak nor the unreadable
  // cut.bin leaves a file.
  EXPECT_EQ(outputFiles().size(), 4u);
  ASSERT_EQ(recorder.logs().size(), 1u);
  EXPECT_EQ(recorder.logs()[0].name, below("cut.bin"));
  // An entry is reported once its handling is over, so the line for inner.pak follows everything
  // inside it. Indexes start again at 0 in the nested archive, and cut.bin shows size 0 although 8
  // bytes were packed.
  const std::vector<std::string> expected{
      "enter data.pak",
      "entry 0 pic.grp size " + std::to_string(picture.size()) + " written data_pak\\pic.grp",
      "entry 1 win.bmp size " + std::to_string(bitmap.size()) + " written data_pak\\win.bmp",
      "entry 2 icon.dat size " + std::to_string(png.size()) + " written data_pak\\icon.dat",
      "enter inner.pak",
      "entry 0 one.txt size 1 written data_pak\\inner_pak\\one.txt",
      "leave inner.pak",
      "entry 3 inner.pak size " + std::to_string(inner.size()) + " archive",
      "entry 4 cut.bin size 0 failed",
      "leave data.pak",
  };
  EXPECT_EQ(observer.lines, expected);
}

// The extractor is destroyed by hand here because the unpack helper expects that step to succeed.
TEST_F(PakExtractTest, DestroyThatCannotPutTheStreamBackReportsIt) {
  testing::FakeStream stream(buildPak({{"a.txt", bytesOf("a")}}));
  ExtractorPtr extractor = createExtractor(standardFormat("PAK"), "data.pak", &stream, kToEnd, nullptr, status);
  ASSERT_NE(extractor, nullptr);
  EXPECT_EQ(extractor->extract(WalkContext{&pathManager, recorder.sink(), status, nullptr, nullptr}), 1);
  // Calls are numbered from 0, so the count so far is the number of the next one. After 7 seeks,
  // number 7 fails, which is the seek that restores the position.
  stream.failCall(testing::StreamCall::seek,
                  static_cast<int64_t>(stream.calls(testing::StreamCall::seek)));
  EXPECT_EQ(destroyExtractor(extractor, status), 0);
  EXPECT_STREQ(errorText(status), "ストリーム位置の復元に失敗(PAKデコーダ削除)");
}

}  // namespace
}  // namespace miroha
