#include "platform/unnamed_file_reserve.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace miroha::platform {
namespace {

using miroha::testing::TempDir;

size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Takes from the reserve for `directory` until a file made ahead comes (the
// thread starts after a run of takes and fills meanwhile); false when none
// comes within a few seconds.
std::string readText(const std::string& path) {
  const std::vector<uint8_t> bytes = miroha::testing::readFile(path);
  return {bytes.begin(), bytes.end()};
}

bool takeMadeAhead(UnnamedFileReserve& reserve, int directory, TemporaryFile* file) {
  for (int attempt = 0; attempt < 5000; ++attempt) {
    if (reserve.take(directory, file)) return true;
    ::usleep(1000);
  }
  return false;
}

// Files made ahead are unnamed until published, become the files their
// takers name, follow the directory asked for, and vanish when not taken;
// the files handed back are closed, none left open.
TEST(UnnamedFileReserve, FilesMadeAheadAreUnnamedUntilPublishedAndLeaveNothing) {
  TempDir dir;
  std::filesystem::create_directories(dir.native("a"));
  std::filesystem::create_directories(dir.native("b"));
  const size_t before = openDescriptors();
  {
    const int a = openDirectory(dir.internal("a").c_str(), false);
    const int b = openDirectory(dir.internal("b").c_str(), false);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    UnnamedFileReserve reserve;
    // Before its thread runs, a file handed to it is closed at once.
    const size_t open = openDescriptors();
    reserve.close(::dup(a));
    EXPECT_EQ(openDescriptors(), open);
    // A short run in a directory makes nothing ahead.
    TemporaryFile file;
    for (int i = 1; i < UnnamedFileReserve::kStartAfter; ++i) EXPECT_FALSE(reserve.take(a, &file));
    ASSERT_TRUE(takeMadeAhead(reserve, a, &file));
    EXPECT_TRUE(file.hiddenName.empty());
    ASSERT_EQ(::write(file.file, "first", 5), 5);
    // Made and waiting, but nothing has a name yet.
    ::usleep(20000);
    EXPECT_TRUE(std::filesystem::is_empty(dir.native("a")));
    EXPECT_EQ(publishTemporaryFile(&file, a, "one"), PublishResult::published);
    // Closed by the thread, or at the latest when the reserve goes.
    reserve.close(file.file);
    file.file = kInvalidFile;
    EXPECT_EQ(readText(dir.native("a/one")), "first");

    // Another directory: what was made for the first is dropped, and the
    // files now come from the second.
    EXPECT_FALSE(reserve.take(b, &file));
    ASSERT_TRUE(takeMadeAhead(reserve, b, &file));
    ASSERT_EQ(::write(file.file, "second", 6), 6);
    EXPECT_EQ(publishTemporaryFile(&file, b, "two"), PublishResult::published);
    closeTemporaryFile(&file);
    EXPECT_EQ(readText(dir.native("b/two")), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.native("a")),
                            std::filesystem::directory_iterator()),
              1);

    // Forgotten before its descriptor closes: nothing is held for it.
    reserve.forget(b);
    closeDirectory(b);
    closeDirectory(a);
  }
  // The reserve's thread, directories and untaken files are all gone.
  EXPECT_EQ(openDescriptors(), before);
}

// Where no unnamed file can be made, the reserve gives none and the caller
// makes its own, which shows the reason; turned off by the test hook, it
// gives none either.
TEST(UnnamedFileReserve, GivesNoneWhereNoUnnamedFileCanBeMade) {
  TempDir dir;
  miroha::testing::writeFile(dir.native("plain"), std::string("x"));
  const int notADirectory = ::open(dir.native("plain").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(notADirectory, 0);
  const int directory = openDirectory(dir.internal().c_str(), false);
  ASSERT_GE(directory, 0);
  {
    UnnamedFileReserve reserve;
    TemporaryFile file;
    for (int i = 0; i < 4 * UnnamedFileReserve::kStartAfter; ++i) {
      ASSERT_FALSE(reserve.take(notADirectory, &file));
      ::usleep(1000);
    }
    allowUnnamedTemporaryFiles(false);
    for (int i = 0; i < 4 * UnnamedFileReserve::kStartAfter; ++i) {
      ASSERT_FALSE(reserve.take(directory, &file));
    }
    allowUnnamedTemporaryFiles(true);
  }
  closeDirectory(directory);
  ::close(notADirectory);
}

}  // namespace
}  // namespace miroha::platform
