/*
 * Pins down the behaviour of streams that createMemoryStream lays over a buffer owned by the
 * caller. Most tests build a stream on a small buffer with known contents, move it with seek, then
 * compare the returned counts, the position and the buffer itself. The stream and the test share
 * that buffer, so a write shows up directly in the test's vector. The length is fixed at creation
 * and bounds reads, writes and seeks alike. Refused calls are checked twice, for their result and
 * for having left position and data alone.
 */
#include "io/memory_stream.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/file_stream.h"
#include "platform/encoding.h"
#include "platform/file_system.h"

namespace miroha {
namespace {

// Each byte equals its index modulo 256, so a value read back tells where it came from. A second
// call with the same count serves as the untouched reference to compare against.
std::vector<uint8_t> countingBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// Starts from all ones so that a failed tell cannot pass for a plausible position. It uses EXPECT
// because gtest's ASSERT macros need a function returning void.
uint64_t positionOf(Stream& stream) {
  uint64_t position = ~uint64_t{0};
  EXPECT_TRUE(stream.tell(&position));
  return position;
}

TEST(MemoryStream, CreationRefusesLengthsOf4GiBAndMore) {
  uint8_t byte = 0;
  // The buffer holds a single byte, so the refusal must come from the length alone, before any
  // data is touched.
  EXPECT_EQ(createMemoryStream(&byte, uint64_t{1} << 32, accessRead), nullptr);
  EXPECT_EQ(createMemoryStream(&byte, kToEnd, accessRead), nullptr);
  EXPECT_NE(createMemoryStream(&byte, 1, accessRead), nullptr);
}

TEST(MemoryStream, CreationReportsRunningOutOfMemory) {
  uint8_t byte = 0;
  allocation_faults::reset();
  // Fails the first allocation counted after the reset, which is why the reset comes first.
  allocation_faults::failAt(0);
  EXPECT_EQ(createMemoryStream(&byte, 1, accessRead), nullptr);
  // The fault setting outlives the test body, so it is cleared here. The check above is an EXPECT,
  // so this line runs even when it fails.
  allocation_faults::reset();
}

TEST(MemoryStream, ReadStopsAtTheEndAndThenReturnsZero) {
  std::vector<uint8_t> bytes = countingBytes(100);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  ASSERT_TRUE(stream->seek(90, seekBegin));
  uint8_t out[100] = {};
  // From position 90 of 100, a request for 100 bytes yields the remaining 10. A short count is the
  // normal result at the end, and the next read gives 0.
  EXPECT_EQ(stream->read(out, sizeof out), 10u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10),
            std::vector<uint8_t>(bytes.begin() + 90, bytes.end()));
  EXPECT_EQ(positionOf(*stream), 100u);
  EXPECT_EQ(stream->read(out, sizeof out), 0u);
  EXPECT_EQ(positionOf(*stream), 100u);
}

TEST(MemoryStream, SuccessiveReadsWalkTheBuffer) {
  std::vector<uint8_t> bytes = countingBytes(10);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  uint8_t out[4] = {};
  ASSERT_EQ(stream->read(out, 4), 4u);
  ASSERT_EQ(stream->read(out, 4), 4u);
  // The second read overwrites out with bytes 4 to 7, so these values prove it continued where the
  // first stopped.
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[3], 7);
  EXPECT_EQ(positionOf(*stream), 8u);
}

TEST(MemoryStream, MissingBuffersAndZeroCountsFailWithoutMoving) {
  std::vector<uint8_t> bytes = countingBytes(16);
  // Both access modes are granted, so the refusals below can only come from the arguments.
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead | accessWrite);
  uint8_t out[4] = {};
  EXPECT_EQ(stream->read(nullptr, 4), 0u);
  EXPECT_EQ(stream->read(out, 0), 0u);
  EXPECT_EQ(stream->write(nullptr, 4), 0u);
  EXPECT_EQ(stream->write(out, 0), 0u);
  EXPECT_FALSE(stream->tell(nullptr));
  EXPECT_FALSE(stream->size(nullptr));
  EXPECT_EQ(positionOf(*stream), 0u);
  EXPECT_EQ(bytes, countingBytes(16));
}

// One seek on a 32-byte stream: it is first placed at start, then moved by distance from origin.
// When succeeds is false, expected must equal start.
struct SeekCase {
  const char* what;
  uint64_t start;
  int64_t distance;
  // A plain integer, so that cases can pass values that name no origin, such as 3 and -1.
  int32_t origin;
  bool succeeds;
  uint64_t expected;  // position afterwards
};

class MemoryStreamSeek : public ::testing::TestWithParam<SeekCase> {};

// The length itself is a valid position, one past it is not. From 20, a distance of -20 reaches 0,
// while -21 would give -1 and leaves the position at 20.
TEST_P(MemoryStreamSeek, MovesOnlyWithinZeroToLength) {
  const SeekCase& c = GetParam();
  std::vector<uint8_t> bytes = countingBytes(32);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  ASSERT_TRUE(stream->seek(static_cast<int64_t>(c.start), seekBegin));
  EXPECT_EQ(stream->seek(c.distance, c.origin), c.succeeds) << c.what;
  EXPECT_EQ(positionOf(*stream), c.expected) << c.what;
}

// INT64_MIN is included because it has no positive counterpart: code that negated the distance to
// compare it would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryStreamSeek,
    ::testing::Values(SeekCase{"to the length from the start", 0, 32, seekBegin, true, 32},
                      SeekCase{"one past the length", 5, 33, seekBegin, false, 5},
                      SeekCase{"four before the end", 0, -4, seekEnd, true, 28},
                      SeekCase{"to the end itself", 3, 0, seekEnd, true, 32},
                      SeekCase{"past the end from the end", 3, 1, seekEnd, false, 3},
                      SeekCase{"from the end below zero", 3, -33, seekEnd, false, 3},
                      SeekCase{"back from the current position", 20, -20, seekCurrent, true, 0},
                      SeekCase{"below zero from the current position", 20, -21, seekCurrent, false,
                               20},
                      SeekCase{"forward from the current position", 20, 12, seekCurrent, true, 32},
                      SeekCase{"the most negative distance", 20, INT64_MIN, seekCurrent, false, 20},
                      SeekCase{"an unknown origin", 7, 0, 3, false, 7},
                      SeekCase{"a negative origin", 7, 0, -1, false, 7}),
    [](const ::testing::TestParamInfo<SeekCase>& info) {
      // gtest accepts only letters, digits and underscores in these names and needs them unique,
      // so descriptions must still differ once their spaces are dropped.
      std::string name;
      for (const char* p = info.param.what; *p != '\0'; ++p) {
        // The cast matters because isalnum is undefined for negative char values.
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

TEST(MemoryStream, ReadOnlyStreamRefusesWritesAndLeavesEverythingAlone) {
  std::vector<uint8_t> bytes = countingBytes(8);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  // A position other than 0 lets the last check catch a reset as well as an advance.
  ASSERT_TRUE(stream->seek(2, seekBegin));
  const uint8_t data[3] = {0xAA, 0xBB, 0xCC};
  EXPECT_EQ(stream->write(data, sizeof data), 0u);
  EXPECT_EQ(bytes, countingBytes(8));
  EXPECT_EQ(positionOf(*stream), 2u);
}

TEST(MemoryStream, ModeZeroMeansReadOnly) {
  std::vector<uint8_t> bytes = countingBytes(8);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), 0);
  uint8_t out[2] = {};
  const uint8_t data[2] = {0xAA, 0xBB};
  EXPECT_EQ(stream->write(data, 2), 0u);
  EXPECT_EQ(stream->read(out, 2), 2u);
}

TEST(MemoryStream, WriteOnlyStreamRefusesReads) {
  std::vector<uint8_t> bytes = countingBytes(8);
  // The additional bit 4 must not make the stream readable.
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessWrite | 4);
  uint8_t out[2] = {};
  EXPECT_EQ(stream->read(out, 2), 0u);
  EXPECT_EQ(positionOf(*stream), 0u);
}

TEST(MemoryStream, WritesAreCutAtTheLengthAndNeverExtendTheData) {
  std::vector<uint8_t> bytes(10, 0);
  bytes.push_back(0xEE);  // a guard byte just past the stream's length
  StreamPtr stream = createMemoryStream(bytes.data(), 10, accessRead | accessWrite);
  ASSERT_TRUE(stream->seek(7, seekBegin));
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  // Three bytes remain between position 7 and length 10, so only 1, 2 and 3 of the five are
  // stored.
  EXPECT_EQ(stream->write(data, sizeof data), 3u);
  // The range runs through the guard byte, which must still be 0xEE. The extra parentheses keep
  // the macro from splitting the list at its commas.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 7, bytes.end()),
            (std::vector<uint8_t>{1, 2, 3, 0xEE}));
  uint64_t size = 0;
  EXPECT_TRUE(stream->size(&size));
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(stream->write(data, sizeof data), 0u);
}

TEST(MemoryStream, ZeroLengthReadsNothingAndOnlyAllowsPositionZero) {
  uint8_t byte = 0x55;
  // With length 0 a null buffer is accepted just like a real one; with any other length it is
  // refused, as a later test shows.
  for (uint8_t* buffer : {&byte, static_cast<uint8_t*>(nullptr)}) {
    StreamPtr stream = createMemoryStream(buffer, 0, accessRead | accessWrite);
    ASSERT_NE(stream, nullptr);
    uint8_t out[4] = {};
    EXPECT_EQ(stream->read(out, sizeof out), 0u);
    EXPECT_EQ(stream->write(out, sizeof out), 0u);
    EXPECT_TRUE(stream->seek(0, seekBegin));
    EXPECT_TRUE(stream->seek(0, seekEnd));
    EXPECT_FALSE(stream->seek(1, seekBegin));
    EXPECT_FALSE(stream->seek(-1, seekEnd));
    // Starts at 1 so that the 0 below must have been stored by the call.
    uint64_t size = 1;
    EXPECT_TRUE(stream->size(&size));
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(byte, 0x55);
}

TEST(MemoryStream, NullBufferWithALengthIsRefused) {
  EXPECT_EQ(createMemoryStream(nullptr, 4, accessRead), nullptr);
}

TEST(MemoryStream, FlushAlwaysSucceeds) {
  uint8_t byte = 0;
  StreamPtr readOnly = createMemoryStream(&byte, 1, accessRead);
  StreamPtr writable = createMemoryStream(&byte, 1, accessWrite);
  EXPECT_TRUE(readOnly->flush());
  EXPECT_TRUE(writable->flush());
  readOnly->close();
  EXPECT_TRUE(readOnly->flush());
}

TEST(MemoryStream, OpenRecordsTheResolvedPathWithoutTouchingFilesOrData) {
  std::vector<uint8_t> bytes = countingBytes(8);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  ASSERT_TRUE(stream->seek(3, seekBegin));
  EXPECT_EQ(stream->path(), nullptr);
  EXPECT_FALSE(stream->open(nullptr, accessRead, openExisting));

  // A rooted name is kept as it is; nothing is created under it.
  const std::string rooted = platform::toInternal("/nonexistent-miroha-dir/entry.bin");
  // Opening with createAlways would make a file on a disk stream; here it only sets the path, even
  // though the stream was created for reading.
  ASSERT_TRUE(stream->open(rooted.c_str(), accessWrite, createAlways));
  ASSERT_NE(stream->path(), nullptr);
  EXPECT_STREQ(stream->path(), rooted.c_str());
  EXPECT_FALSE(platform::pathExists(rooted.c_str()));

  // A relative name lands beside the executable, as FileStream places it.
  ASSERT_TRUE(stream->open("entry.bin", accessRead, openExisting));
  // The caller owns the returned string and releases it with memFree.
  char* expected = resolvePath("entry.bin", false);
  ASSERT_NE(expected, nullptr);
  EXPECT_STREQ(stream->path(), expected);
  memFree(expected);

  // Position and data are untouched by open and close; a closed memory stream
  // still reads.
  EXPECT_EQ(positionOf(*stream), 3u);
  stream->close();
  EXPECT_EQ(stream->path(), nullptr);
  uint8_t out = 0;
  // Byte 3 comes back because the seek at the top survived both successful opens and the close.
  EXPECT_EQ(stream->read(&out, 1), 1u);
  EXPECT_EQ(out, 3);
}

TEST(MemoryStream, DestroyLeavesTheCreatorsBufferIntact) {
  auto* block = static_cast<uint8_t*>(memAlloc(64));
  ASSERT_NE(block, nullptr);
  // Gives the 64 bytes distinct values from 0xC0 to 0xFF; index 5 holds 0xC5, for example.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(0xC0 ^ i);
  {
    // The inner scope destroys the stream before the block is checked. Opening it first means it
    // also has a path to release.
    StreamPtr stream = createMemoryStream(block, 64, accessRead | accessWrite);
    ASSERT_TRUE(stream->open("entry.bin", accessRead, openExisting));
    uint8_t out[64];
    ASSERT_EQ(stream->read(out, sizeof out), 64u);
  }
  // Still the creator's: readable, unchanged, and freed by the creator alone
  // (a double free would show under the sanitizers).
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], static_cast<uint8_t>(0xC0 ^ i));
  memFree(block);
}

}  // namespace
}  // namespace miroha
