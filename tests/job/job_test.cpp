/*
 * Runs conversion jobs and checks which decoders are offered each file, where output is directed,
 * and what is logged. Most tests swap in a fake format table whose decoders follow a script and
 * write down their calls, while a recording sink collects events and log lines. The fixture's
 * run() builds the request, hands it to the job and returns when the job is over, so results can
 * be read straight away. A last test checks the base directory taken from the running program.
 */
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

#include "io/path_manager.h"
#include "walk/entry_walk.h"
#include "io/stream.h"
#include "platform/encoding.h"
#include "support/file_access.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::RecordingSink;
using testing::TempDir;

// What the fake decoders do, set by each test. Decoder constructors are plain
// function pointers, so the script is reached through a global.
struct FakeScript {
  // Per decoder, keyed by the file name it is offered: "take" (extract and
  // succeed), "fail" (record an error at creation), anything else declines.
  std::string pakAction = "decline";
  // Takes the same words as pakAction, but applies to every file, as there is no override by name.
  std::string grpAction = "decline";
  std::map<std::string, std::string> pakActionByName;  // overrides pakAction
  std::vector<std::string> calls;  // "pak:<name>" / "grp:<name>" / "extract:<dir>"
  std::function<void()> duringExtract;
};
// Points at the running fixture's script from SetUp to TearDown. The fakes use it without a null
// check, so they may only run in between.
FakeScript* script = nullptr;

class FakeExtractor final : public Extractor {
 public:
  using Extractor::extract;
  // Writes no output. It records the top of the directory stack at the moment of extraction, which
  // is how the tests see where files would have gone. The total is raised before the done count,
  // so done does not run ahead of it.
  bool extract(const WalkContext& context) override {
    PathManager* pathManager = context.pathManager;
    ProgressSink* sink = context.sink;
    const char* top = pathManager->currentDirectory();
    script->calls.push_back(std::string("extract:") + (top != nullptr ? top : "(none)"));
    addTotalEntries(sink, 1);
    addDoneEntries(sink, 1);
    if (script->duringExtract) script->duringExtract();
    return 1;
  }
  bool destroy(StatusContext*) override { return true; }
};

// Shared body of both fakes. It checks that a decoder is offered the stream at its start, with an
// open-ended length and no file time, then acts on the scripted word.
ExtractorPtr fakeConstructor(const std::string& kind, const std::string& action, const char* name,
                             Stream* stream, uint64_t length, const FileTime* time,
                             StatusContext* status) {
  // Starts at a wrong value so that a tell() that stores nothing fails the check for 0.
  uint64_t position = 99;
  stream->tell(&position);
  script->calls.push_back(kind + ":" + name);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(length, kToEnd);
  EXPECT_EQ(time, nullptr);
  if (action == "take") return ExtractorPtr(new (std::nothrow) FakeExtractor());
  // Falls through to the null return. A failure and a refusal both give null; only the error
  // recorded in the status tells them apart.
  if (action == "fail") reportError(status, (kind + " broken").c_str());
  return nullptr;
}

ExtractorPtr fakePak(const char* name, Stream* stream, uint64_t length, const FileTime* time,
                     StatusContext* status) {
  // A name listed in the map wins over the general action, so one run can mix a broken file with
  // files that are merely declined.
  const auto found = script->pakActionByName.find(name);
  const std::string& action =
      found != script->pakActionByName.end() ? found->second : script->pakAction;
  return fakeConstructor("pak", action, name, stream, length, time, status);
}

ExtractorPtr fakeGrp(const char* name, Stream* stream, uint64_t length, const FileTime* time,
                     StatusContext* status) {
  return fakeConstructor("grp", script->grpAction, name, stream, length, time, status);
}

// The order of the rows is the order in which decoders are offered a file. Only GRP sets
// fileDirectory, so its output goes below convert, while PAK output goes below a directory named
// after the file.
const InputFormat kFakeFormats[] = {
    {.name = "PAK",
     .kind = "archive",
     .role = FormatRole::container,
     .places = kGivenFile,
     .createExtractor = fakePak},
    {.name = "GRP",
     .kind = "grp",
     .role = FormatRole::picture,
     .places = kGivenFile,
     .fileDirectory = "convert",
     .createExtractor = fakeGrp},
};

// GoogleTest builds a new fixture object for each test, so the directory, script and recorder
// start fresh every time.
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

  // Runs a job over `paths` with the fake decoders, on this thread.
  void run(const std::vector<std::string>& paths, bool fakeDecoders = true) {
    JobRequestPtr request = createJobRequest();
    // A failed ASSERT leaves only run(), not the test that called it.
    ASSERT_NE(request, nullptr);
    request->status.reset(createStatusContext(0));
    // Ownership of the sink passes to the request and then to the job. The recorder stays with the
    // fixture, so its events can still be read afterwards.
    request->sink.reset(recorder.releaseSink());
    request->baseDirectory.reset(memDuplicateText(dir.internal("out").c_str()));
    // When this is skipped, the request keeps the format table that createJobRequest() gave it.
    if (fakeDecoders) request->formats = kFakeFormats;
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
  // Once PAK has taken the file, GRP is not offered it. The dot in data.pak becomes an underscore
  // in the directory name.
  const std::vector<std::string> calls{"pak:data.pak", "extract:data_pak\\"};
  EXPECT_EQ(fake.calls, calls);
  EXPECT_TRUE(recorder.logs().empty());
}

TEST_F(JobTest, PictureNotTakenAsArchiveGoesBelowConvert) {
  fake.grpAction = "take";
  run({input("title.grp")});
  const std::vector<std::string> calls{"pak:title.grp", "grp:title.grp", "extract:convert\\"};
  EXPECT_EQ(fake.calls, calls);
  EXPECT_TRUE(recorder.logs().empty());
}

// GRP would take both files, so its missing call for broken.pak shows that a recorded error ends
// the offers for that file. The second file still reaches GRP and logs nothing, so the error does
// not carry over.
TEST_F(JobTest, ArchiveErrorIsLoggedWithThePathAndSkipsThePictureAttempt) {
  fake.pakActionByName["broken.pak"] = "fail";
  fake.grpAction = "take";
  const std::string broken = input("broken.pak");
  const std::string next = input("next.pak");
  run({broken, next});
  const std::vector<std::string> calls{"pak:broken.pak", "pak:next.pak", "grp:next.pak",
                                       "extract:convert\\"};
  EXPECT_EQ(fake.calls, calls);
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
  // The callback is a plain function pointer and cannot capture, so the vector travels as the self
  // argument. The name is copied into a string, with null turned into an empty one.
  bindLogRecord(
      recorder.sink(),
      [](void* self, const LogRecord& record) {
        static_cast<std::vector<Line>*>(self)->push_back(
            {record.message, record.name != nullptr ? record.name : "", record.reason});
      },
      &lines);
  const std::string first = input("a.pak");
  const std::string unreadable = input("locked.pak");
  // Sets up three different reasons: no permission gives EACCES, a directory in place of a file
  // gives EISDIR, and gone.pak is never created, which gives ENOENT.
  ASSERT_EQ(chmod(dir.native("locked.pak").c_str(), 0), 0);
  ASSERT_EQ(mkdir(dir.native("folder.pak").c_str(), 0700), 0);
  const std::string missing = dir.internal("gone.pak");
  const std::string folder = dir.internal("folder.pak");
  const std::string last = input("z.pak");
  {
    // As root the mode alone would not stop the job's open.
    testing::WithoutFileAccessOverride asUser;
    // Good files stand at both ends, so the job has to get past three failures in a row to reach
    // z.pak.
    run({first, missing, unreadable, folder, last});
  }
  chmod(dir.native("locked.pak").c_str(), 0600);

  // Stops here on a wrong count, because the loop below indexes three lines.
  ASSERT_EQ(lines.size(), 3u);
  const std::pair<std::string, int32_t> expected[] = {
      {missing, ENOENT}, {unreadable, EACCES}, {folder, EISDIR}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].message, MessageId::jobOpenFailed) << i;
    EXPECT_EQ(lines[i].name, expected[i].first) << i;
    EXPECT_EQ(lines[i].reason, expected[i].second) << i;
  }
  const std::vector<std::string> calls{"pak:a.pak", "extract:a_pak\\", "pak:z.pak",
                                       "extract:z_pak\\"};
  EXPECT_EQ(fake.calls, calls);
  // Every file counts as done, so the counter reaches the total.
  const auto& events = recorder.events();
  // If failures were not counted, the two converted files would bring the counter only to 2/5.
  for (const char* progress : {"fileProgress:1/5", "fileProgress:4/5", "fileProgress:5/5"}) {
    EXPECT_EQ(std::count(events.begin(), events.end(), progress), 1) << progress;
  }
  EXPECT_EQ(events.back(), "finished");
}

TEST_F(JobTest, AbortIsLoggedOnceAndSkipsTheRemainingFiles) {
  fake.pakAction = "take";
  // The first cancel question answers no and the second yes, so a.pak is converted. Two files are
  // skipped, yet only one line is logged.
  int checks = 0;
  recorder.cancelWhen = [&] { return ++checks >= 2; };  // abort before the second file
  run({input("a.pak"), input("b.pak"), input("c.pak")});
  ASSERT_EQ(recorder.logs().size(), 1u);
  EXPECT_EQ(recorder.logs()[0], (testing::LogLine{"ユーザによる中断が発生しました", false, ""}));
  const std::vector<std::string> calls{"pak:a.pak", "extract:a_pak\\"};
  EXPECT_EQ(fake.calls, calls);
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
