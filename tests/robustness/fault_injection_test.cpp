// Faults injected across the whole pipeline: during the conversion of a small
// archive with every kind of entry, each allocation in turn, and each file
// read, seek and write in turn, is made to fail. Every run must end cleanly
// (the sanitizer build also checks for leaks), log what went wrong, and still
// convert the files that follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "job/job.h"
#include "output/image_encoders.h"
#include "platform/file_system.h"
#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::buildGrp;
using testing::buildPak;
using testing::bytesOf;
using testing::GrpStorage;
using testing::PakEntrySpec;
using testing::samplePicture;

std::vector<uint8_t> fileBytes(const std::string& path) { return testing::readFile(path); }

// An archive with an entry of every kind, ending in a plain one.
std::vector<uint8_t> everyKind() {
  const auto bitmap = testing::buildBitmap(samplePicture(9, 5, 24));
  const auto inner = buildPak(
      {{"inner.txt", bytesOf("inner"), {}}, {"inner.grp", buildGrp(samplePicture(5, 4, 8)), {}}},
      {.version = 4});
  const std::vector<PakEntrySpec> entries{
      {"text.txt", bytesOf("plain text"), {}},
      {"image.dat", testing::pngFromBmp(bitmap, 6), {}},
      {"sound.ogg", fileBytes("/usr/share/sounds/freedesktop/stereo/bell.oga"), {}},
      {"voice.snd", fileBytes("/usr/share/sounds/alsa/Front_Center.wav"), {}},
      {"picture.bmp", bitmap, {}},
      {"p8.grp", buildGrp(samplePicture(7, 3, 8)), {}},
      {"p24.grp", buildGrp(samplePicture(7, 3, 24), {.storage = GrpStorage::unpacked}), {}},
      {"p32.grp", buildGrp(samplePicture(7, 3, 32)), {}},
      {"nested.pak", inner, {}},
      {"last.txt", bytesOf("last"), {}},
  };
  return buildPak(entries, {.scrambleKey = 0x21});
}

struct Outcome {
  std::vector<testing::LogLine> logs;
  std::vector<std::string> files;
};

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(dir.native("first.pak"), everyKind());
    testing::writeFile(dir.native("second.pak"), everyKind());
  }
  void TearDown() override {
    allocation_faults::reset();
    platform::setFileFaultHook(nullptr, nullptr);
  }

  // Converts first.pak then second.pak into a fresh output directory; `arm`
  // plans the fault once the request is ready, so that only the job meets it.
  Outcome convert(const std::function<void()>& arm = {}) {
    std::filesystem::remove_all(dir.native("out"));
    testing::RecordingSink recorder;
    JobRequestPtr request = createJobRequest();
    if (request == nullptr) return {};
    chooseImageFormat("png-alpha", &request->options);
    request->status.reset(createStatusContext(0));
    request->sink = &recorder;
    request->baseDirectory.reset(memDuplicateText(dir.internal("out").c_str()));
    const std::string first = dir.internal("first.pak");
    const std::string second = dir.internal("second.pak");
    const char* paths[] = {first.c_str(), second.c_str()};
    if (request->status == nullptr || request->baseDirectory == nullptr ||
        !fileListFromPaths(&request->files, paths, 2)) {
      return {};
    }
    if (arm) arm();
    runConversionJob(std::move(request));
    allocation_faults::failAt(-1);
    platform::setFileFaultHook(nullptr, nullptr);
    return Outcome{recorder.logs(), testing::listFiles(dir.native("out"))};
  }

  static std::vector<std::string> below(const std::vector<std::string>& files,
                                        const std::string& prefix) {
    std::vector<std::string> selected;
    for (const auto& file : files) {
      if (file.rfind(prefix, 0) == 0) selected.push_back(file.substr(prefix.size()));
    }
    return selected;
  }

  // The same files, except that some may have taken a variant of their name
  // ("_x" beside "x").
  static bool sameUpToNameVariants(const std::vector<std::string>& files,
                                   const std::vector<std::string>& expected) {
    if (files.size() != expected.size()) return false;
    for (const std::string& file : files) {
      if (std::find(expected.begin(), expected.end(), file) != expected.end()) continue;
      const size_t slash = file.find_last_of('/');
      const size_t start = slash == std::string::npos ? 0 : slash + 1;
      if (file.compare(start, 1, "_") != 0) return false;
      const std::string plain = file.substr(0, start) + file.substr(start + 1);
      if (std::find(expected.begin(), expected.end(), plain) == expected.end()) return false;
    }
    return true;
  }

  // A fault must be logged, and the other input file converted completely,
  // unless the job itself could not go on (then it says so).
  void expectContained(const Outcome& run, const Outcome& baseline, const std::string& what) {
    ASSERT_FALSE(run.logs.empty()) << what << ": the fault was not reported";
    const bool jobEnded = std::any_of(run.logs.begin(), run.logs.end(), [](const auto& line) {
      return line.message.find("(抽出スレッド最上位)") != std::string::npos;
    });
    if (jobEnded) return;
    const std::string first = dir.internal("first.pak");
    const bool inFirst = run.logs.front().name.rfind(first, 0) == 0;
    const std::string other = inFirst ? "second_pak/" : "first_pak/";
    EXPECT_EQ(below(run.files, other), below(baseline.files, other)) << what;
  }

  testing::TempDir dir;
};

TEST_F(FaultInjection, EveryAllocationFailureIsReportedAndContained) {
  const Outcome baseline = convert([] { allocation_faults::reset(); });
  ASSERT_TRUE(baseline.logs.empty()) << baseline.logs[0].message;
  ASSERT_GE(baseline.files.size(), 22u);
  const uint64_t allocations = allocation_faults::count();
  ASSERT_GT(allocations, 100u);
  for (uint64_t i = 0; i < allocations; ++i) {
    const Outcome run = convert([i] {
      allocation_faults::reset();
      allocation_faults::failAt(static_cast<int64_t>(i));
    });
    const bool failed = allocation_faults::failures() == 1;
    allocation_faults::reset();
    if (!failed) continue;  // the run took another path and never got there
    if (run.logs.empty()) {
      // Without a log line nothing may be lost: a failed name probe only
      // makes the file take the next free name.
      EXPECT_TRUE(sameUpToNameVariants(run.files, baseline.files)) << "allocation " << i;
      continue;
    }
    expectContained(run, baseline, "allocation " + std::to_string(i));
  }
}

// Counts file operations of one kind and fails the chosen one.
struct FileFaultPlan {
  platform::FileOperation operation;
  std::atomic<int64_t> seen{0};
  int64_t failAt = -1;
  std::atomic<bool> fired{false};
};

bool planHook(platform::FileOperation operation, void* context) {
  auto* plan = static_cast<FileFaultPlan*>(context);
  if (operation != plan->operation) return false;
  const int64_t index = plan->seen.fetch_add(1);
  if (index != plan->failAt) return false;
  plan->fired = true;
  return true;
}

TEST_F(FaultInjection, EveryFileReadSeekWriteAndPublishFailureIsReportedAndContained) {
  const Outcome baseline = convert();
  ASSERT_TRUE(baseline.logs.empty());
  for (platform::FileOperation operation :
       {platform::FileOperation::read, platform::FileOperation::seek,
        platform::FileOperation::write, platform::FileOperation::publish}) {
    FileFaultPlan counting;
    counting.operation = operation;
    convert([&] { platform::setFileFaultHook(planHook, &counting); });
    const int64_t calls = counting.seen.load();
    ASSERT_GT(calls, 0);
    for (int64_t i = 0; i < calls; ++i) {
      FileFaultPlan plan;
      plan.operation = operation;
      plan.failAt = i;
      const Outcome run = convert([&] { platform::setFileFaultHook(planHook, &plan); });
      if (!plan.fired) continue;
      expectContained(run, baseline,
                      "file operation " + std::to_string(static_cast<int>(operation)) + " #" +
                          std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace miroha
