#include "job/job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "formats/entry_source.h"
#include "io/path_manager.h"
#include "io/stream.h"
#include "platform/encoding.h"
#include "support/bmp_builder.h"
#include "support/bytes.h"
#include "support/entry_bytes.h"
#include "support/file_access.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "walk/source_extractor.h"

namespace miroha {
namespace {

using testing::RecordingSink;
using testing::TempDir;

// What the fake formats do, set by each test. Source constructors are plain
// function pointers, so the script is reached through a global.
struct FakeScript {
  // Per format, keyed by the file name it is offered: "take" (the file is
  // the format's, and its one entry is walked), "fail" (record an error at
  // creation), anything else declines.
  std::string pakAction = "decline";
  std::string grpAction = "decline";
  std::map<std::string, std::string> pakActionByName;  // overrides pakAction
  // "pak:<name>" / "grp:<name>" when a format is offered a file, and
  // "open:<name>" when the walk opens the entry of a file a format took.
  std::vector<std::string> calls;
  // Runs while the walk opens an entry.
  std::function<void()> duringExtract;

  const std::string& actionFor(const std::string& kind, const std::string& name) const {
    if (kind == "grp") return grpAction;
    const auto found = pakActionByName.find(name);
    return found != pakActionByName.end() ? found->second : pakAction;
  }
};
// Points at the running fixture's script from SetUp to TearDown. The fakes use it without a null
// check, so they may only run in between.
FakeScript* script = nullptr;

// A source of one entry that takes the file when the script says so, walked
// by the real walk: the archive's entry is a line of text, "inside.txt",
// written as it is; the picture's is a bitmap named after the picture, which
// the bitmap row of the table sends to the image output.
class FakeSource : public EntrySource {
 public:
  bool openEntryData(uint32_t index, EntryData* out, StatusContext* status) override {
    if (index != 0 || out == nullptr) return false;
    script->calls.push_back("open:" + std::string(sourceName()));
    if (script->duringExtract) script->duringExtract();
    const testing::Bytes bytes =
        kind_ == "pak" ? testing::bytesOf("inside " + std::string(sourceName())) : bitmap();
    return testing::holdEntryBytes(bytes.data(), bytes.size(), out, status);
  }
  char* entryName(uint32_t index) const override {
    if (index == kContainerItself || (index == 0 && kind_ == "grp")) return containerName();
    return index == 0 ? memDuplicateText("inside.txt") : nullptr;
  }
  uint32_t entryCount() const override { return 1; }
  bool entryTime(FileTime* outTime, uint32_t) const override { return containerTime(outTime); }

 protected:
  FakeSource(const SourceTexts& texts, const char* kind) : EntrySource(texts), kind_(kind) {}

  bool accept(StatusContext* status) override {
    const std::string& action = script->actionFor(kind_, sourceName());
    if (action == "fail") reportError(status, (kind_ + " broken").c_str());
    return action == "take";
  }

 private:
  static testing::Bytes bitmap() {
    testing::BitmapShape shape;
    shape.pixels = {0x10, 0x20, 0x30, 0};
    return testing::buildBitmap(shape);
  }

  std::string kind_;
};

class FakePak final : public FakeSource {
 public:
  static const SourceTexts kTexts;
  FakePak() : FakeSource(kTexts, "pak") {}
};
const SourceTexts FakePak::kTexts = labelledSourceTexts("PAK");

class FakeGrp final : public FakeSource {
 public:
  static const SourceTexts kTexts;
  FakeGrp() : FakeSource(kTexts, "grp") {}
};
const SourceTexts FakeGrp::kTexts = labelledSourceTexts("GRP");

// Records the offer and checks what the job hands over: the whole file from
// its first byte, without a time.
template <typename Source>
EntrySource* offerTo(const char* kind, const char* name, Stream* stream, uint64_t length,
                     const FileTime* time, StatusContext* status) {
  uint64_t position = 99;
  stream->tell(&position);
  script->calls.push_back(std::string(kind) + ":" + name);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(length, kToEnd);
  EXPECT_EQ(time, nullptr);
  return createSource<Source>(name, stream, length, time, status);
}

EntrySource* fakePak(const char* name, Stream* stream, uint64_t length, const FileTime* time,
                     StatusContext* status) {
  return offerTo<FakePak>("pak", name, stream, length, time, status);
}

EntrySource* fakeGrp(const char* name, Stream* stream, uint64_t length, const FileTime* time,
                     StatusContext* status) {
  return offerTo<FakeGrp>("grp", name, stream, length, time, status);
}

const WalkTexts kPakWalkTexts = labelledWalkTexts("PAK");
const WalkTexts kGrpWalkTexts = labelledWalkTexts("GRP");

// The two fakes for files given directly, and the standard bitmap row for the
// picture's entry.
InputFormatTable fakeFormats() {
  static const InputFormat table[] = {
      {.name = "PAK",
       .kind = "archive",
       .label = "PAK",
       .role = FormatRole::container,
       .places = kGivenFile,
       .createSource = fakePak,
       .walkTexts = &kPakWalkTexts},
      {.name = "GRP",
       .kind = "grp",
       .label = "GRP",
       .role = FormatRole::picture,
       .places = kGivenFile,
       .createSource = fakeGrp,
       .walkTexts = &kGrpWalkTexts,
       .fileDirectory = "convert"},
      standardFormat("BMP"),
  };
  return table;
}

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override { script = &fake; }
  void TearDown() override { script = nullptr; }

  // Creates the file through its native path but returns the internal form, which is what the job
  // is given. The fakes ignore the content.
  std::string input(const std::string& name) {
    testing::writeFile(dir.native(name), std::string("some bytes"));
    return dir.internal(name);
  }

  // The files the job wrote, relative to its output directory.
  std::vector<std::string> outputs() const { return testing::listFiles(dir.native("out")); }

  // Runs a job over `paths` with the fake formats, on this thread.
  void run(const std::vector<std::string>& paths, bool fakeDecoders = true) {
    JobRequestPtr request = createJobRequest();
    ASSERT_NE(request, nullptr);
    request->status.reset(createStatusContext(0));
    request->sink = &recorder;
    request->baseDirectory.reset(memDuplicateText(dir.internal("out").c_str()));
    if (fakeDecoders) request->formats = fakeFormats();
    std::vector<const char*> texts;
    for (const std::string& path : paths) texts.push_back(path.c_str());
    ASSERT_TRUE(
        fileListFromPaths(&request->files, texts.data(), static_cast<uint32_t>(texts.size())));
    runConversionJob(std::move(request));
  }

  TempDir dir;
  FakeScript fake;
  RecordingSink recorder;
};

// The exact event list matters here: with no files there is no pause check and no source shown,
// only the zero counters and the end.
TEST_F(JobTest, EmptySelectionShowsZeroOfZeroAndFinishes) {
  run({});
  const std::vector<std::string> expected{"fileProgress:0/0", "entryProgress:0,0/0", "finished"};
  EXPECT_EQ(recorder.events(), expected);
  EXPECT_TRUE(recorder.logs().empty());
}

// Decoders receive the bare file name, while the log line carries the full path. Neither fake
// records an error, so the message comes from the job itself.
TEST_F(JobTest, OffersEachFileToPakThenGrpAndLogsWhatNeitherTakes) {
  const std::string path = input("notes.txt");
  run({path});
  const std::vector<std::string> calls{"pak:notes.txt", "grp:notes.txt"};
  EXPECT_EQ(fake.calls, calls);
  ASSERT_EQ(recorder.logs().size(), 1u);
  EXPECT_EQ(recorder.logs()[0], (testing::LogLine{"対応していないファイルです", true, path}));
  EXPECT_EQ(recorder.events().back(), "finished");
}

TEST_F(JobTest, ArchiveGoesBelowADirectoryNamedAfterTheFile) {
  fake.pakAction = "take";
  run({input("data.pak")});
  const std::vector<std::string> calls{"pak:data.pak", "open:data.pak"};
  EXPECT_EQ(fake.calls, calls);
  EXPECT_EQ(outputs(), std::vector<std::string>{"data_pak/inside.txt"});
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/inside.txt")),
            testing::bytesOf("inside data.pak"));
  EXPECT_TRUE(recorder.logs().empty());
}

TEST_F(JobTest, PictureNotTakenAsArchiveGoesBelowConvert) {
  fake.grpAction = "take";
  run({input("title.grp")});
  const std::vector<std::string> calls{"pak:title.grp", "grp:title.grp", "open:title.grp"};
  EXPECT_EQ(fake.calls, calls);
  EXPECT_EQ(outputs(), std::vector<std::string>{"convert/title.bmp"});
  EXPECT_TRUE(recorder.logs().empty());
}

TEST_F(JobTest, ArchiveErrorIsLoggedWithThePathAndSkipsThePictureAttempt) {
  fake.pakActionByName["broken.pak"] = "fail";
  fake.grpAction = "take";
  const std::string broken = input("broken.pak");
  const std::string next = input("next.pak");
  run({broken, next});
  const std::vector<std::string> calls{"pak:broken.pak", "pak:next.pak", "grp:next.pak",
                                       "open:next.pak"};
  EXPECT_EQ(fake.calls, calls);
  EXPECT_EQ(outputs(), std::vector<std::string>{"convert/next.bmp"});
  ASSERT_EQ(recorder.logs().size(), 1u);
  EXPECT_EQ(recorder.logs()[0], (testing::LogLine{"pak broken", true, broken}));
  EXPECT_EQ(recorder.events().back(), "finished");
}

// A file that cannot be opened used to end the job there, without saying
// which file or why, and the files after it were never tried. Each such file
// now gets one line with its path and the system's reason, counts as done,
// and the others convert.
TEST_F(JobTest, FilesThatCannotBeOpenedAreLoggedWithPathAndReasonAndTheOthersConvert) {
  fake.pakAction = "take";
  struct Line {
    MessageId message;
    std::string name;
    int32_t reason;
  };
  std::vector<Line> lines;
  recorder.onLog = [&lines](const LogRecord& record) {
    lines.push_back({record.message, record.name != nullptr ? record.name : "", record.reason});
  };
  const std::string first = input("a.pak");
  const std::string unreadable = input("locked.pak");
  ASSERT_EQ(chmod(dir.native("locked.pak").c_str(), 0), 0);
  ASSERT_EQ(mkdir(dir.native("folder.pak").c_str(), 0700), 0);
  const std::string missing = dir.internal("gone.pak");
  const std::string folder = dir.internal("folder.pak");
  const std::string last = input("z.pak");
  {
    // As root the mode alone would not stop the job's open.
    testing::WithoutFileAccessOverride asUser;
    run({first, missing, unreadable, folder, last});
  }
  chmod(dir.native("locked.pak").c_str(), 0600);

  ASSERT_EQ(lines.size(), 3u);
  const std::pair<std::string, int32_t> expected[] = {
      {missing, ENOENT}, {unreadable, EACCES}, {folder, EISDIR}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].message, MessageId::jobOpenFailed) << i;
    EXPECT_EQ(lines[i].name, expected[i].first) << i;
    EXPECT_EQ(lines[i].reason, expected[i].second) << i;
  }
  const std::vector<std::string> calls{"pak:a.pak", "open:a.pak", "pak:z.pak", "open:z.pak"};
  EXPECT_EQ(fake.calls, calls);
  EXPECT_EQ(outputs(), (std::vector<std::string>{"a_pak/inside.txt", "z_pak/inside.txt"}));
  // Every file counts as done, so the counter reaches the total.
  const auto& events = recorder.events();
  for (const char* progress : {"fileProgress:1/5", "fileProgress:4/5", "fileProgress:5/5"}) {
    EXPECT_EQ(std::count(events.begin(), events.end(), progress), 1) << progress;
  }
  EXPECT_EQ(events.back(), "finished");
}

TEST_F(JobTest, AbortIsLoggedOnceAndSkipsTheRemainingFiles) {
  fake.pakAction = "take";
  // The user aborts while the first file's entry is being converted: that
  // entry is finished, and the job stops before the second file.
  bool aborted = false;
  fake.duringExtract = [&] { aborted = true; };
  recorder.cancelWhen = [&] { return aborted; };
  run({input("a.pak"), input("b.pak"), input("c.pak")});
  ASSERT_EQ(recorder.logs().size(), 1u);
  EXPECT_EQ(recorder.logs()[0], (testing::LogLine{"ユーザによる中断が発生しました", false, ""}));
  const std::vector<std::string> calls{"pak:a.pak", "open:a.pak"};
  EXPECT_EQ(fake.calls, calls);
  EXPECT_EQ(outputs(), std::vector<std::string>{"a_pak/inside.txt"});
}

TEST_F(JobTest, WaitsWhilePausedBeforeEveryFile) {
  std::vector<std::string> paths{input("a.txt"), input("b.txt")};
  run(paths);
  std::vector<std::string> order;
  for (const std::string& event : recorder.events()) {
    // rfind with position 0 matches only at the start of the text, so this keeps pause checks and
    // source lines and drops the progress events.
    if (event == "waitWhilePaused" || event.rfind("showSource:", 0) == 0) order.push_back(event);
  }
  const std::vector<std::string> expected{"waitWhilePaused", "showSource:" + paths[0],
                                          "waitWhilePaused", "showSource:" + paths[1]};
  EXPECT_EQ(order, expected);
}

// Runs the job on a second thread and holds it inside the pause callback. Both flags are atomic
// because the two threads share them.
TEST_F(JobTest, PauseHoldsTheJobBeforeItsFirstFile) {
  std::atomic<bool> paused{true};
  std::atomic<bool> sawPause{false};
  recorder.onWaitWhilePaused = [&] {
    // Tells the test that the job has arrived; without it the waiting loop below would not end.
    sawPause = true;
    while (paused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const std::string path = input("a.txt");
  std::thread job([&] { run({path}); });
  while (!sawPause) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Gives a job that ignored the pause time to reach a decoder, which would then show up in the
  // calls.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fake.calls.empty());
  // Must come before join(), as the job thread cannot finish while the flag is set.
  paused = false;
  job.join();
  // The two calls are PAK and then GRP, both declining a.txt.
  EXPECT_EQ(fake.calls.size(), 2u);
}

TEST_F(JobTest, NamesOnlyThePathWhenTheStandardDecodersTakeNothing) {
  // With no decoder taking the file, the real table reports it unsupported.
  const std::string path = input("plain.txt");
  run({path}, false);
  ASSERT_EQ(recorder.logs().size(), 1u);
  EXPECT_EQ(recorder.logs()[0], (testing::LogLine{"対応していないファイルです", true, path}));
}

TEST(ExeDirectory, BaseDirectoryIsTheDirectoryOfThisProgram) {
  PathManager pathManager;
  ASSERT_TRUE(pathManager.init());
  ASSERT_TRUE(setBaseToExeDirectory(&pathManager));
  const std::string base = pathManager.baseDirectory();
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(base.back(), '\\');
  // The program's own file name must be cut off, leaving just its directory.
  EXPECT_EQ(base.find("core_tests"), std::string::npos);
  const char* binaryDir = std::getenv("MIROHA_BINARY_DIR");
  // The exact location is compared only when the environment names the build directory. The
  // internal path is converted first, because its backslashes would not match the native slashes.
  if (binaryDir != nullptr) {
    EXPECT_EQ(platform::toNative(base.c_str()), std::string(binaryDir) + "/bin/");
  }
}

}  // namespace
}  // namespace miroha
