#include "io/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
  // Eight bytes are asked for and five exist, so the read is short. The zeroed rest of the buffer
  // ends the string for the comparison below.
  EXPECT_EQ(stream->read(buffer, 8), 5u);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(stream->write("x", 1), 0u);  // not open for writing
  EXPECT_TRUE(stream->flush());          // read-only: nothing to flush
  // The stream still has "in" open here. The failed open leaves it closed rather than on the old
  // file, which is why the path is null and flush now fails.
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
  // The file holds "abc" by now. Were it opened without being emptied, writing one byte would
  // leave "zbc".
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
  // The name is a directory, so the open fails. The file inside shows that destroying the stream
  // did not take the directory away.
  EXPECT_FALSE(
      failing->open(dir.internal("dir").c_str(), accessRead, openExisting | deleteOnClose));
  failing.reset();
  EXPECT_TRUE(exists(dir.native("dir/file")));
}

// Reading through the read-ahead of a read-only stream gives what the file
// holds, wherever and however much is read: small reads one after another,
// reads across the buffer's end, large reads, seeks back into what was read
// ahead and past the end. A stream open for writing too, which reads
// straight from the file, is the reference.
TEST(FileStream, ReadingAheadChangesNothingAnyReadReturns) {
  TempDir dir;
  std::vector<uint8_t> bytes(300 * 1024 + 17);
  // The shifted term keeps the pattern from repeating every 256 bytes. Byte 0 holds 0 and byte
  // 65536 holds 128, so data from the wrong 64 KiB block does not pass for the right one.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  writeFile(dir.native("data"), bytes);
  StreamPtr ahead = createFileStream();
  StreamPtr direct = createFileStream();
  ASSERT_TRUE(ahead->open(dir.internal("data").c_str(), accessRead, openExisting));
  ASSERT_TRUE(direct->open(dir.internal("data").c_str(), accessRead | accessWrite, openExisting));
  // A fixed seed gives the same steps on every run, so a failing step number can be reproduced.
  uint32_t state = 12345;
  const auto next = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are dropped before the
    // remainder is taken.
    return (state >> 8) % bound;
  };
  const uint32_t sizes[] = {1, 7, 100, 4096, 65535, 65536, 70000, 200000};
  std::vector<uint8_t> fromAhead(200000), fromDirect(200000);
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    switch (next(4)) {
      case 0: {  // anywhere, the end and a little past it included
        const int64_t to = next(static_cast<uint32_t>(bytes.size() + 100));
        ASSERT_EQ(ahead->seek(to, seekBegin), direct->seek(to, seekBegin));
        break;
      }
      case 1: {  // back or forth from here, sometimes before the start
        // The range is -70000 to 69999. The cast comes before the subtraction, which in unsigned
        // arithmetic would wrap instead of going negative.
        const int64_t by = static_cast<int64_t>(next(140000)) - 70000;
        ASSERT_EQ(ahead->seek(by, seekCurrent), direct->seek(by, seekCurrent));
        break;
      }
      case 2: {
        const int64_t by = -static_cast<int64_t>(next(70000));
        ASSERT_EQ(ahead->seek(by, seekEnd), direct->seek(by, seekEnd));
        break;
      }
      // No seek in about a quarter of the steps, so that reads also follow directly on one
      // another.
      default:
        break;
    }
    uint64_t aheadAt = 0, directAt = 0;
    ASSERT_TRUE(ahead->tell(&aheadAt));
    ASSERT_TRUE(direct->tell(&directAt));
    // Also compared after a refused seek, where both streams must still agree on the position.
    ASSERT_EQ(aheadAt, directAt);
    // Mostly small reads, which the buffer serves.
    const uint32_t count = next(3) != 0 ? 1 + next(300) : sizes[next(std::size(sizes))];
    const uint32_t got = ahead->read(fromAhead.data(), count);
    ASSERT_EQ(got, direct->read(fromDirect.data(), count));
    // At or past the end nothing is read; testing that first keeps the unsigned subtraction from
    // wrapping. At 307200 of 307217 bytes, a read of 300 gives 17.
    ASSERT_EQ(got, aheadAt >= bytes.size() ? 0 : std::min<uint64_t>(count, bytes.size() - aheadAt));
    ASSERT_TRUE(std::equal(fromAhead.begin(), fromAhead.begin() + got, bytes.begin() + aheadAt));
  }
}

// A range of a file reads its bytes at positions of its own through a
// descriptor of its own: it stops at its end, outlives the stream it came
// from, gives ranges of itself, and reads correctly beside other ranges
// read on other threads at once. Streams that are not files opened for
// reading alone give none.
TEST(FileStream, RangesReadTheirBytesOnTheirOwnFromAnyThread) {
  TempDir dir;
  std::vector<uint8_t> bytes(200000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  writeFile(dir.native("data"), bytes);
  StreamPtr file = createFileStream();
  ASSERT_TRUE(file->open(dir.internal("data").c_str(), accessRead, openExisting));
  std::vector<StreamPtr> ranges;
  const uint64_t starts[] = {0, 1, 65536, 150000};
  for (const uint64_t start : starts) ranges.push_back(file->openRange(start, 50000));
  StreamPtr nested = ranges[2]->openRange(100, 1000);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(ranges[2]->openRange(49000, 1001), nullptr);  // past the range's end
  // The stream the ranges came from goes; they stay.
  file.reset();
  std::vector<std::vector<uint8_t>> read(ranges.size());
  std::vector<std::thread> threads;
  for (size_t r = 0; r < ranges.size(); ++r) {
    ASSERT_NE(ranges[r], nullptr);
    threads.emplace_back([&, r] {
      read[r].resize(60000);
      uint32_t got = 0;
      // In pieces, each from where the range's own position stands.
      for (uint32_t piece; (piece = ranges[r]->read(read[r].data() + got, 777)) != 0;) got += piece;
      read[r].resize(got);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t r = 0; r < ranges.size(); ++r) {
    SCOPED_TRACE(starts[r]);
    const uint64_t end = std::min<uint64_t>(starts[r] + 50000, bytes.size());
    EXPECT_EQ(read[r], std::vector<uint8_t>(bytes.begin() + starts[r], bytes.begin() + end));
    uint64_t at = 0;
    EXPECT_TRUE(ranges[r]->seek(-10, seekEnd));
    EXPECT_TRUE(ranges[r]->tell(&at));
    EXPECT_EQ(at, 49990u);
    EXPECT_FALSE(ranges[r]->seek(-1, seekBegin));
    EXPECT_EQ(ranges[r]->write("x", 1), 0u);
  }
  std::vector<uint8_t> inner(1000);
  ASSERT_EQ(nested->read(inner.data(), 2000), 1000u);
  EXPECT_TRUE(std::equal(inner.begin(), inner.end(), bytes.begin() + 65636));
  StreamPtr written = createFileStream();
  ASSERT_TRUE(written->open(dir.internal("data").c_str(), accessRead | accessWrite, openExisting));
  EXPECT_EQ(written->openRange(0, 10), nullptr);
  EXPECT_EQ(createFileStream()->openRange(0, 10), nullptr);  // nothing open
}

TEST(FileStream, PositionsBeyondFourGibibytesOnASparseFile) {
  TempDir dir;
  const std::string native = dir.native("sparse");
  const int fd = ::open(native.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  const uint64_t fileSize = (5ULL << 30) + 3;
  // Extending the file this way writes no data, so five gibibytes take next to no room where the
  // file system supports holes.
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
  // From fileSize - 1 this would land on -1. Neither this seek nor the one with the unknown origin
  // 3 may move the position, as the last tell confirms.
  EXPECT_FALSE(stream->seek(-static_cast<int64_t>(fileSize), seekCurrent));
  EXPECT_FALSE(stream->seek(0, 3));
  ASSERT_TRUE(stream->tell(&position));
  EXPECT_EQ(position, fileSize - 1);
}

TEST(FileStream, RelativeNamesArePlacedBesideTheExecutable) {
  const char* binaryDir = std::getenv("MIROHA_BINARY_DIR");
  // The expected path is built from this variable, so without it there is nothing to compare with.
  if (binaryDir == nullptr) GTEST_SKIP() << "run through ctest";
  const std::string relative = "file-stream-test-dir\\sub\\made.txt";
  StreamPtr stream = createFileStream();
  ASSERT_TRUE(stream->open(relative.c_str(), accessWrite, createAlways));
  const std::string expected = std::string(binaryDir) + "/bin/file-stream-test-dir/sub/made.txt";
  EXPECT_EQ(platform::toNative(stream->path()), expected);
  stream.reset();
  EXPECT_TRUE(exists(expected));
  // No TempDir covers this place, so the test removes its directory itself.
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
  // With true the parents x and x/y are made, but the last part is taken as a file name and left
  // alone.
  MemPtr<char> created(resolvePath(deep.c_str(), true));
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(dir.native("x/y")));
  EXPECT_FALSE(exists(dir.native("x/y/z")));
}

}  // namespace
}  // namespace miroha
