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
#include "walk/entry_walk.h"
#include "walk/source_extractor.h"

namespace miroha {
namespace {

using testing::Bytes;

// The toy picture: "TOY1", width and height (one byte each), then the RGB
// bytes of its rows, top row first.
constexpr char kToyMagic[] = "TOY1";
constexpr uint32_t kToyHeader = 6;

Bytes toyPicture(uint8_t width, uint8_t height, uint8_t seed) {
  Bytes bytes{'T', 'O', 'Y', '1', width, height};
  for (uint32_t i = 0; i < uint32_t{width} * height * 3; ++i) {
    bytes.push_back(static_cast<uint8_t>(seed + i * 7));
  }
  return bytes;
}

// A source of one entry: the picture as a 24-bit bottom-up bitmap.
class ToySource final : public EntrySource {
 public:
  static const SourceTexts kTexts;
  ToySource() : EntrySource(kTexts) {}

  bool openEntryData(uint32_t index, EntryData* out, StatusContext* status) override {
    if (index != 0 || out == nullptr) return false;
    const uint32_t stride = (width_ * 3u + 3u) & ~3u;
    const uint32_t size = 54 + stride * height_;
    MemPtr<uint8_t> block = memAllocPtr(size);
    if (block == nullptr) {
      reportAllocFailure(status, MessageId::sourcePurposeDecoder, size, "TOY");
      return false;
    }
    std::memset(block.get(), 0, size);
    uint8_t* b = block.get();
    b[0] = 'B';
    b[1] = 'M';
    writeLe32(b + 2, size);
    writeLe32(b + 10, 54);
    writeLe32(b + 14, 40);
    writeLe32(b + 18, width_);
    writeLe32(b + 22, height_);
    writeLe16(b + 26, 1);
    writeLe16(b + 28, 24);
    if (!seekTo(sourceStream(), windowStart() + kToyHeader)) return false;
    for (uint32_t y = 0; y < height_; ++y) {
      uint8_t* row = b + 54 + (height_ - 1 - y) * stride;
      for (uint32_t x = 0; x < width_; ++x) {
        uint8_t rgb[3];
        if (!readExactly(sourceStream(), rgb, 3)) {
          // The window was shorter than its header says.
          reportError(status, MessageId::sourceDecodeFailed, "TOY");
          return false;
        }
        row[x * 3] = rgb[2];
        row[x * 3 + 1] = rgb[1];
        row[x * 3 + 2] = rgb[0];
      }
    }
    out->ownedStream = createMemoryStream(block.get(), size, accessRead);
    out->buffer = std::move(block);
    out->stream = out->ownedStream.get();
    out->size = size;
    return true;
  }
  char* entryName(uint32_t index) const override {
    return index == 0 || index == kContainerItself ? containerName() : nullptr;
  }
  uint32_t entryCount() const override { return 1; }
  bool entryTime(FileTime* outTime, uint32_t) const override { return containerTime(outTime); }

 protected:
  bool accept(StatusContext*) override {
    uint8_t header[kToyHeader];
    if (windowLength() < kToyHeader || !readExactly(sourceStream(), header, kToyHeader) ||
        std::memcmp(header, kToyMagic, 4) != 0 || header[4] == 0 || header[5] == 0) {
      return false;
    }
    width_ = header[4];
    height_ = header[5];
    return true;
  }

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

const SourceTexts ToySource::kTexts = labelledSourceTexts("TOY");

EntrySource* openToy(const char* name, Stream* stream, uint64_t length, const FileTime* time,
                     StatusContext* status) {
  return createSource<ToySource>(name, stream, length, time, status);
}

// A toy picture is worth a worker: its bitmap is three times its bytes.
WorkMemory toyMemory(const uint8_t* head, size_t available, uint64_t size) {
  if (available < 4 || std::memcmp(head, kToyMagic, 4) != 0) return {};
  return WorkMemory{size * 3, size * 3};
}

const WalkTexts kToyWalkTexts = labelledWalkTexts("TOY");

// The one row of the toy format.
const InputFormat kToyFormat = {.name = "TOY",
                                .kind = "toy",
                                .label = "TOY",
                                .role = FormatRole::picture,
                                .places = kArchiveEntry,
                                .createSource = openToy,
                                .walkTexts = &kToyWalkTexts,
                                .memoryEstimate = toyMemory};

// The standard formats with the toy among the pictures, after GRP.
std::vector<InputFormat> formatsWithToy() {
  std::vector<InputFormat> formats;
  for (const InputFormat& format : standardInputFormats()) {
    formats.push_back(format);
    if (std::strcmp(format.name, "GRP") == 0) formats.push_back(kToyFormat);
  }
  return formats;
}

// The toy encoder: a binary PPM (P6) of a 24-bit bitmap.
bool encodePpm(Stream* out, Stream* bitmap, uint64_t length, const OutputOptions&) {
  LoadedBitmap loaded;
  bool fault = false;
  if (!loadBitmap(bitmap, length, &loaded, &fault)) return false;
  seekTo(bitmap, loaded.savedPosition);
  const uint8_t* b = loaded.bytes;
  const int32_t width = static_cast<int32_t>(readLe32(b + 18));
  const int32_t height = static_cast<int32_t>(readLe32(b + 22));
  if (readLe16(b + 28) != 24 || width <= 0 || height <= 0) return false;
  const uint32_t stride = (static_cast<uint32_t>(width) * 3u + 3u) & ~3u;
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) +
                             "\n255\n";
  if (!writeExactly(out, header.data(), static_cast<uint32_t>(header.size()))) return false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = b + readLe32(b + 10) + static_cast<uint32_t>(height - 1 - y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t rgb[3] = {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
      if (!writeExactly(out, rgb, 3)) return false;
    }
  }
  return true;
}

// The one row of the toy encoder.
const ImageEncoder kPpmEncoder = {"ppm", "PPM", ".ppm", false, encodePpm};

// What the toy picture should become as a PPM file.
Bytes expectedPpm(const Bytes& toy) {
  const std::string header =
      "P6\n" + std::to_string(toy[4]) + " " + std::to_string(toy[5]) + "\n255\n";
  Bytes ppm(header.begin(), header.end());
  ppm.insert(ppm.end(), toy.begin() + kToyHeader, toy.end());
  return ppm;
}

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
    // Only the log is bound: the workers ask no question of this sink.
    SinkPtr sink(createProgressSink());
    std::vector<LogRecord> records;
    bindLogRecord(
        sink.get(),
        [](void* userData, const LogRecord& record) {
          auto* seen = static_cast<std::vector<std::pair<LogRecord, std::string>>*>(userData);
          seen->emplace_back(record, std::string(record.name != nullptr ? record.name : ""));
        },
        &seen);
    JobRequestPtr request = createJobRequest();
    request->status.reset(createStatusContext(0));
    request->sink = std::move(sink);
    request->baseDirectory.reset(memDuplicateText(dir.internal(out).c_str()));
    request->formats = formats;
    request->workers = workers;
    request->options.imageEncoder = &kPpmEncoder;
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

}  // namespace
}  // namespace miroha
