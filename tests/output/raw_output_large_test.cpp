// The raw output copying a window larger than 4 GiB out of a sparse file: a
// slow test (it moves 5 GiB), labelled so that the default run leaves it out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/reporting.h"
#include "io/file_stream.h"
#include "io/path_manager.h"
#include "output/raw_output.h"
#include "platform/encoding.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(RawOutputLarge, AWindowOfFiveGibibytesIsCopiedCompletely) {
  constexpr uint64_t kStart = 1024 * 1024;
  constexpr uint64_t kLength = uint64_t{5} << 30;
  const struct {
    uint64_t offset;  // within the window
    const char* mark;
  } marks[] = {{0, "HEAD"}, {(uint64_t{4} << 30) + 12345, "MID4"}, {kLength - 4, "TAIL"}};

  // A sparse source: the window plus bytes before and after it that must not
  // be copied.
  TempDir sourceDir;
  const std::string sourcePath = sourceDir.native("archive");
  const int file = open(sourcePath.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(ftruncate(file, static_cast<off_t>(kStart + kLength + 4096)), 0);
  for (const auto& m : marks) {
    ASSERT_EQ(pwrite(file, m.mark, 4, static_cast<off_t>(kStart + m.offset)), 4);
  }
  ASSERT_EQ(pwrite(file, "JUNK", 4, static_cast<off_t>(kStart + kLength)), 4);
  close(file);

  // The output on tmpfs when there is one, since it takes the bytes without
  // writing them to a disk.
  const TempDir outDir(testing::memoryBackedDirectory(), "miroha-large");
  PathManager pm;
  ASSERT_TRUE(pm.init());
  ASSERT_TRUE(pm.setBaseDirectory(outDir.internal().c_str()));
  ASSERT_TRUE(pm.pushDirectory("big.pak"));
  StreamPtr source = createFileStream();
  ASSERT_TRUE(source->open(sourceDir.internal("archive").c_str(), accessRead, openExisting));
  ASSERT_TRUE(source->seek(static_cast<int64_t>(kStart), seekBegin));
  testing::RecordingSink rec;
  StatusContext* status = createStatusContext(0);
  ASSERT_NE(status, nullptr);

  const int32_t result =
      writeRawEntry({&pm, "movie.bin", source.get(), kLength, nullptr, rec.sink(), status, {}});
  EXPECT_EQ(result, 1) << errorText(status);
  destroyStatusContext(status);
  uint64_t position = 0;
  EXPECT_TRUE(source->tell(&position));
  EXPECT_EQ(position, kStart);

  const std::string outPath = outDir.native("big_pak/movie.bin");
  std::error_code ignored;
  EXPECT_EQ(fs::file_size(outPath, ignored), kLength);
  const int copy = open(outPath.c_str(), O_RDONLY);
  EXPECT_GE(copy, 0);
  for (const auto& m : marks) {
    char got[5] = {};
    EXPECT_EQ(pread(copy, got, 4, static_cast<off_t>(m.offset)), 4);
    EXPECT_STREQ(got, m.mark);
  }
  if (copy >= 0) close(copy);
}

}  // namespace
}  // namespace miroha
