// The format tables are the only place a format is known: a picture format
// and an image encoder defined here, one row each, take part in a real
// conversion through the walk as the built-in ones do — recognised inside an
// archive, named, logged with their label, kept as stored when damaged,
// handed to workers, and identified for listing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/bmp/bitmap_header.h"
#include "formats/entry_source.h"
#include "formats/input_format.h"
#include "io/byte_order.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/path_manager.h"
#include "io/stream_window.h"
#include "job/job.h"
#include "output/image_encoders.h"
#include "support/pak_builder.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/toy_format.h"
#include "walk/entry_walk.h"
#include "walk/recognition_ahead.h"
#include "walk/source_extractor.h"

namespace miroha {
namespace {

using testing::Bytes;

using testing::expectedPpm;
using testing::formatsWithToy;
using testing::toyPicture;

const WalkTexts kToyWalkTexts = labelledWalkTexts("TOY");

struct ToyArchive : ::testing::Test {
  void SetUp() override {
    picture = toyPicture(5, 3, 1);
    // Cut short: its header promises more rows than it holds.
    damaged = toyPicture(4, 4, 9);
    damaged.resize(damaged.size() - 10);
    testing::writeFile(dir.native("data.pak"),
                       testing::buildPak({{"cg\\a.toy", picture},
                                          {"cg\\b.toy", damaged},
                                          {"readme.txt", testing::bytesOf("hello")},
                                          {"cg\\c.toy", toyPicture(2, 2, 40)}}));
    formats = formatsWithToy();
  }

  // Converts data.pak with the toy format and encoder, `workers` at a time;
  // the log records as the job reported them.
  std::vector<LogRecord> convert(const std::string& out, uint32_t workers) {
    // Only the log is heard: the workers' questions get the defaults.
    struct Listener : ProgressSink {
      explicit Listener(std::vector<std::pair<LogRecord, std::string>>* seen) : seen(seen) {}
      void log(const LogRecord& record) override {
        seen->emplace_back(record, std::string(record.name != nullptr ? record.name : ""));
      }
      std::vector<std::pair<LogRecord, std::string>>* seen;
    } listener(&seen);
    std::vector<LogRecord> records;
    JobRequestPtr request = createJobRequest();
    request->status.reset(createStatusContext(0));
    request->sink = &listener;
    request->baseDirectory.reset(memDuplicateText(dir.internal(out).c_str()));
    request->formats = formats;
    request->workers = workers;
    request->options.imageEncoder = &testing::ppmEncoder();
    const std::string path = dir.internal("data.pak");
    const char* paths[] = {path.c_str()};
    EXPECT_TRUE(fileListFromPaths(&request->files, paths, 1));
    runConversionJob(std::move(request));
    for (const auto& [record, name] : seen) {
      LogRecord kept = record;
      kept.name = nullptr;
      kept.text = nullptr;
      kept.argument = nullptr;
      records.push_back(kept);
      names.push_back(name);
    }
    seen.clear();
    return records;
  }

  testing::TempDir dir;
  Bytes picture, damaged;
  std::vector<InputFormat> formats;
  std::vector<std::pair<LogRecord, std::string>> seen;
  std::vector<std::string> names;
};

TEST_F(ToyArchive, ConvertsThroughTheRealWalkAsTheBuiltInFormatsDo) {
  for (const uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    names.clear();
    const std::string out = "out" + std::to_string(workers);
    const std::vector<LogRecord> records = convert(out, workers);
    // The pictures through the toy encoder, named after their entries; the
    // damaged one kept as it is stored, beside its one log line.
    EXPECT_EQ(testing::listFiles(dir.native(out)),
              (std::vector<std::string>{"data_pak/cg/a.ppm", "data_pak/cg/b.toy",
                                        "data_pak/cg/c.ppm", "data_pak/readme.txt"}));
    EXPECT_EQ(testing::readFile(dir.native(out + "/data_pak/cg/a.ppm")), expectedPpm(picture));
    EXPECT_EQ(testing::readFile(dir.native(out + "/data_pak/cg/b.toy")), damaged);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, MessageId::sourceDecodeFailed);
    ASSERT_EQ(names.size(), 1u);
    // The picture's own walk names it once more, as a GRP picture's does.
    EXPECT_EQ(names[0], dir.internal("data.pak") + "/cg\\b.toy/cg\\b.toy");
  }
}

TEST_F(ToyArchive, LogLinesNameTheFormatByItsLabel) {
  StatusContext* status = createStatusContext(0);
  reportError(status, kToyWalkTexts.noName, kToyWalkTexts.label);
  EXPECT_STREQ(errorText(status), "ファイル名が取得できません(TOY展開)");
  destroyStatusContext(status);
}

// What the observer of a listing walk hears: each entry's kind.
class Kinds final : public WalkObserver {
 public:
  void sourceEntered(const EntrySource&, const WalkContext&) override {}
  void entryWalked(const WalkedEntry& entry) override {
    kinds.push_back(std::string(entry.name) + "=" + (entry.kind != nullptr ? entry.kind : ""));
  }
  void sourceLeft(const EntrySource&) override {}
  std::vector<std::string> kinds;
};

TEST_F(ToyArchive, ListingIdentifiesItsEntriesByTheRowsKind) {
  constexpr ContentStep kIdentify[] = {ContentStep::identify};
  Kinds observer;
  const WalkRules rules{{kIdentify, 1, false, true}, {kIdentify, 1, false}, &observer};
  StreamPtr stream = createFileStream();
  ASSERT_TRUE(stream->open(dir.internal("data.pak").c_str(), accessRead, openExisting));
  StatusContext* status = createStatusContext(0);
  testing::RecordingSink recorder;
  PathManager paths;
  ASSERT_TRUE(paths.init());
  ASSERT_TRUE(paths.setBaseDirectory(dir.internal("unused").c_str()));
  ASSERT_TRUE(paths.pushDirectory("data.pak"));
  ExtractorPtr archive =
      createExtractor(formats[0], "data.pak", stream.get(), kToEnd, nullptr, status);
  ASSERT_NE(archive, nullptr);
  WalkContext context{&paths, recorder.sink(), status, &rules, nullptr};
  context.formats = formats;
  EXPECT_TRUE(archive->extract(context));
  destroyExtractor(archive, status);
  destroyStatusContext(status);
  EXPECT_EQ(observer.kinds, (std::vector<std::string>{"cg\\a.toy=toy", "cg\\b.toy=toy",
                                                      "readme.txt=data", "cg\\c.toy=toy"}));
  EXPECT_FALSE(testing::exists(dir.native("unused")));
}

// Entries large enough to be told apart on workers ahead of the walk, among
// small ones the walk tells itself and a damaged one: the observer hears
// the same kinds in the same order as from the walk alone.
TEST_F(ToyArchive, ListingWithWorkersIdentifiesInWalkOrder) {
  std::vector<testing::PakEntrySpec> entries;
  std::vector<std::string> expected;
  for (uint8_t i = 0; i < 20; ++i) {
    const std::string name = "e" + std::to_string(i);
    if (i % 4 == 3) {
      entries.push_back({name + ".txt", testing::bytesOf("small " + name)});
      expected.push_back(name + ".txt=data");
      continue;
    }
    Bytes toy = toyPicture(static_cast<uint8_t>(90 + i), 80, i);
    ASSERT_GE(toy.size(), 16u * 1024);
    // Not a toy picture once its signature is gone.
    if (i % 5 == 1) toy[0] ^= 0xFF;
    entries.push_back({name + ".toy", toy});
    expected.push_back(name + ".toy=" + (i % 5 == 1 ? "data" : "toy"));
  }
  testing::writeFile(dir.native("big.pak"), testing::buildPak(entries));
  constexpr ContentStep kIdentify[] = {ContentStep::identify};
  for (const uint32_t workers : {0u, 1u, 3u}) {
    SCOPED_TRACE(workers);
    std::unique_ptr<EntryRecognisers> recognisers;
    if (workers != 0) recognisers = std::make_unique<EntryRecognisers>(workers, 64 * 1024);
    Kinds observer;
    WalkRules rules{{kIdentify, 1, false, true}, {kIdentify, 1, false}, &observer};
    rules.recognisers = recognisers.get();
    StreamPtr stream = createFileStream();
    ASSERT_TRUE(stream->open(dir.internal("big.pak").c_str(), accessRead, openExisting));
    StatusPtr status(createStatusContext(0));
    testing::RecordingSink recorder;
    PathManager paths;
    ASSERT_TRUE(paths.init());
    ASSERT_TRUE(paths.setBaseDirectory(dir.internal("unused").c_str()));
    ASSERT_TRUE(paths.pushDirectory("big.pak"));
    ExtractorPtr archive =
        createExtractor(formats[0], "big.pak", stream.get(), kToEnd, nullptr, status.get());
    ASSERT_NE(archive, nullptr);
    WalkContext context{&paths, recorder.sink(), status.get(), &rules, nullptr};
    context.formats = formats;
    EXPECT_TRUE(archive->extract(context));
    destroyExtractor(archive, status.get());
    EXPECT_EQ(observer.kinds, expected);
  }
}

}  // namespace
}  // namespace miroha
