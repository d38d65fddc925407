#include "io/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/memory.h"
#include "platform/encoding.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::exists;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(FileStream, AccessZeroReadsAndDispositionZeroOpensOnlyExistingFiles) {
  TempDir dir;
  writeFile(dir.native("in"), std::string("hello"));
  StreamPtr stream = createFileStream();
  ASSERT_TRUE(stream->open(dir.internal("in").c_str(), 0, 0));
  char buffer[8] = {};
  EXPECT_EQ(stream->read(buffer, 8), 5u);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(stream->write("x", 1), 0u);  // not open for writing
  EXPECT_TRUE(stream->flush());          // read-only: nothing to flush
  EXPECT_FALSE(stream->open(dir.internal("missing").c_str(), 0, 0));
  EXPECT_EQ(stream->path(), nullptr);
  EXPECT_FALSE(exists(dir.native("missing")));
  EXPECT_FALSE(stream->flush());  // closed
}

TEST(FileStream, CreateAlwaysMakesMissingDirectoriesAndReplacesTheFile) {
  TempDir dir;
  StreamPtr stream = createFileStream();
  const std::string name = dir.internal("a/b/c.txt");
  ASSERT_TRUE(stream->open(name.c_str(), accessWrite, createAlways));
  EXPECT_STREQ(stream->path(), name.c_str());
  EXPECT_EQ(stream->write("abc", 3), 3u);
  stream->close();
  ASSERT_TRUE(stream->open(name.c_str(), accessWrite, createAlways));
  EXPECT_EQ(stream->write("z", 1), 1u);
  stream.reset();
  EXPECT_EQ(readFile(dir.native("a/b/c.txt")), std::vector<uint8_t>{'z'});
}

TEST(FileStream, PlainFileWhereADirectoryShouldBeFailsTheOpen) {
  TempDir dir;
  writeFile(dir.native("blocker"), std::string("x"));
  StreamPtr stream = createFileStream();
  EXPECT_FALSE(stream->open(dir.internal("blocker/file").c_str(), accessWrite, createAlways));
  EXPECT_EQ(stream->path(), nullptr);
  uint64_t position = 0;
  EXPECT_FALSE(stream->tell(&position));
}

TEST(FileStream, DirectoriesCannotBeOpenedAsFiles) {
  TempDir dir;
  StreamPtr stream = createFileStream();
  EXPECT_FALSE(stream->open(dir.internal().c_str(), accessRead, openExisting));
}

TEST(FileStream, DeleteOnCloseRemovesOnlyAFileThisStreamOpened) {
  TempDir dir;
  StreamPtr probe = createFileStream();
  ASSERT_TRUE(
      probe->open(dir.internal("probe").c_str(), accessWrite, createAlways | deleteOnClose));
  EXPECT_TRUE(exists(dir.native("probe")));
  probe->close();
  EXPECT_FALSE(exists(dir.native("probe")));

  // deleteOnClose alone opens an existing file only, and deletes it on close.
  writeFile(dir.native("victim"), std::string("x"));
  ASSERT_TRUE(probe->open(dir.internal("victim").c_str(), accessRead, deleteOnClose));
  probe.reset();
  EXPECT_FALSE(exists(dir.native("victim")));

  // A failed open deletes nothing.
  writeFile(dir.native("dir/file"), std::string("x"));
  StreamPtr failing = createFileStream();
  EXPECT_FALSE(
      failing->open(dir.internal("dir").c_str(), accessRead, openExisting | deleteOnClose));
  failing.reset();
  EXPECT_TRUE(exists(dir.native("dir/file")));
}

TEST(FileStream, PositionsBeyondFourGibibytesOnASparseFile) {
  TempDir dir;
  const std::string native = dir.native("sparse");
  const int fd = ::open(native.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  const uint64_t fileSize = (5ULL << 30) + 3;
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(fileSize)), 0);
  ::close(fd);
  StreamPtr stream = createFileStream();
  ASSERT_TRUE(stream->open(dir.internal("sparse").c_str(), accessRead, openExisting));
  uint64_t size = 0;
  ASSERT_TRUE(stream->size(&size));
  EXPECT_EQ(size, fileSize);
  // Low half all ones is an ordinary position.
  ASSERT_TRUE(stream->seek(0xFFFFFFFFLL, seekBegin));
  uint64_t position = 0;
  ASSERT_TRUE(stream->tell(&position));
  EXPECT_EQ(position, 0xFFFFFFFFULL);
  ASSERT_TRUE(stream->seek(-2, seekEnd));
  ASSERT_TRUE(stream->tell(&position));
  EXPECT_EQ(position, fileSize - 2);
  ASSERT_TRUE(stream->seek(1, seekCurrent));
  ASSERT_TRUE(stream->tell(&position));
  EXPECT_EQ(position, fileSize - 1);
  EXPECT_FALSE(stream->seek(-static_cast<int64_t>(fileSize), seekCurrent));
  EXPECT_FALSE(stream->seek(0, 3));
  ASSERT_TRUE(stream->tell(&position));
  EXPECT_EQ(position, fileSize - 1);
}

TEST(FileStream, RelativeNamesArePlacedBesideTheExecutable) {
  const char* binaryDir = std::getenv("MIROHA_BINARY_DIR");
  if (binaryDir == nullptr) GTEST_SKIP() << "run through ctest";
  const std::string relative = "file-stream-test-dir\\sub\\made.txt";
  StreamPtr stream = createFileStream();
  ASSERT_TRUE(stream->open(relative.c_str(), accessWrite, createAlways));
  const std::string expected = std::string(binaryDir) + "/bin/file-stream-test-dir/sub/made.txt";
  EXPECT_EQ(platform::toNative(stream->path()), expected);
  stream.reset();
  EXPECT_TRUE(exists(expected));
  std::filesystem::remove_all(std::string(binaryDir) + "/bin/file-stream-test-dir");
}

TEST(ResolvePath, RootsAreNeverCreated) {
  TempDir dir;
  MemPtr<char> unc(resolvePath("\\\\server\\share\\a\\b", false));
  ASSERT_NE(unc, nullptr);
  EXPECT_STREQ(unc.get(), "\\\\server\\share\\a\\b");
  MemPtr<char> drive(resolvePath("C:\\x", false));
  EXPECT_STREQ(drive.get(), "C:\\x");
  const std::string deep = dir.internal("x/y/z");
  MemPtr<char> created(resolvePath(deep.c_str(), true));
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(dir.native("x/y")));
  EXPECT_FALSE(exists(dir.native("x/y/z")));
}

}  // namespace
}  // namespace miroha
