// Inputs the fuzzers found troublesome, kept as files in regressions/: each
// goes through every path a fuzz target takes (the whole extraction as an
// archive or a picture, the bitmap writers, the content checks) and must come
// through without a crash, leaving nothing outside the output directory.
//
// bitmap-rle8-*: run-length bitmaps of a few hundred bytes whose headers claim
// gigabytes of pixels. They used to be expanded in full, taking seconds and
// gigabytes each; such blocks are now refused as out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "io/memory_stream.h"
#include "formats/ogg/ogg_check.h"
#include "formats/png/png_check.h"
#include "formats/wave/wave_check.h"
#include "job/job.h"
#include "output/image_encoders.h"
#include "formats/bmp/bitmap.h"
#include "formats/png/png_encoder.h"
#include "output/raw_output.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

std::vector<std::filesystem::path> regressionInputs() {
  std::vector<std::filesystem::path> inputs;
  const std::filesystem::path directory = MIROHA_REGRESSIONS_DIR;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

TEST(FuzzRegressions, EveryKeptInputConvertsOrFailsCleanly) {
  const auto inputs = regressionInputs();
  ASSERT_FALSE(inputs.empty());
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    testing::TempDir dir;
    std::vector<uint8_t> bytes = testing::readFile(input.string());
    // As a file given to the job: archive, picture, or neither.
    testing::RecordingSink recorder;
    JobRequestPtr request = createJobRequest();
    ASSERT_NE(request, nullptr);
    chooseImageFormat("png", &request->options);
    request->status.reset(createStatusContext(0));
    request->sink = &recorder;
    request->baseDirectory.reset(memDuplicateText(dir.internal("out").c_str()));
    testing::writeFile(dir.native("input.bin"), bytes);
    const std::string path = dir.internal("input.bin");
    const char* paths[] = {path.c_str()};
    ASSERT_TRUE(fileListFromPaths(&request->files, paths, 1));
    runConversionJob(std::move(request));
    EXPECT_EQ(recorder.finishedCount(), 1);
    // As an entry held in memory: the bitmap writers and the content checks.
    StreamPtr in = createMemoryStream(bytes.data(), bytes.size(), accessRead);
    std::vector<uint8_t> sink(1 << 20);
    StreamPtr bmp = createMemoryStream(sink.data(), sink.size(), accessWrite);
    writeBmpFromStream(bmp.get(), in.get(), kToEnd);
    StreamPtr png = createMemoryStream(sink.data(), sink.size(), accessWrite);
    writePngFromStream(png.get(), in.get(), kToEnd, 1);
    bool error = false;
    streamBitmapHasAlpha(in.get(), kToEnd, &error);
    checkPngStream(in.get(), kToEnd, &error);
    checkOggStream(in.get(), kToEnd, &error);
    checkWaveStream(in.get(), kToEnd, &error);
    uint64_t position = 1;
    ASSERT_TRUE(in->tell(&position));
    EXPECT_EQ(position, 0u);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "out" || name == "input.bin") << name;
    }
  }
}

}  // namespace
}  // namespace miroha
