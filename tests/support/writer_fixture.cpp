/*
 * Drives an entry writer against a fresh output directory and checks what it leaves behind. SetUp
 * creates the status context and gives the path manager its base and archive directories; the two
 * calling helpers then run the writer over memory streams, and TearDown releases the context and
 * clears planned allocation failures. The free functions are callbacks and hooks that tests plug
 * in to watch or disturb a write.
 */
#include "support/writer_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/memory.h"
#include "io/memory_stream.h"
#include "platform/encoding.h"

namespace miroha::testing {

WriterTest::WriterTest(EntryWriter writer, std::string archive)
    : writer_(writer), archive_(std::move(archive)) {}

void WriterTest::SetUp() {
  status = createStatusContext(0);
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(pm.init());
  ASSERT_TRUE(pm.setBaseDirectory(dir.internal("out").c_str()));
  ASSERT_TRUE(pm.pushDirectory(archive_.c_str()));
}

void WriterTest::TearDown() {
  destroyStatusContext(status);
  allocation_faults::reset();
}

int32_t WriterTest::writeWindow(const Bytes& before, const Bytes& content, const Bytes& after,
                                const char* name, const FileTime* time) {
  Bytes bytes = before;
  bytes.insert(bytes.end(), content.begin(), content.end());
  bytes.insert(bytes.end(), after.begin(), after.end());
  StreamPtr source = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  // With 10 bytes in `before`, the entry starts at 10, and the source must be back at 10 after the
  // call.
  EXPECT_TRUE(source->seek(static_cast<int64_t>(before.size()), seekBegin));
  if (failAllocation >= 0) {
    // Armed only now, so building the stream does not use up the count, and cleared right after
    // the call so that the checks cannot hit it.
    allocation_faults::reset();
    allocation_faults::failAt(failAllocation);
  }
  const int32_t result =
      writer_({&pm, name, source.get(), content.size(), time, rec.sink(), status, options});
  allocation_faults::reset();
  uint64_t position = 0;
  EXPECT_TRUE(source->tell(&position));
  EXPECT_EQ(position, before.size());
  return result;
}

void WriterTest::expectMissingArgumentsDoNothing(const Bytes& content) {
  Bytes bytes = content;
  StreamPtr source = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  EXPECT_EQ(writer_({nullptr, "a", source.get(), kToEnd, nullptr, rec.sink(), status, options}), 0);
  EXPECT_EQ(writer_({&pm, nullptr, source.get(), kToEnd, nullptr, rec.sink(), status, options}),
            0);
  EXPECT_EQ(writer_({&pm, "a", nullptr, kToEnd, nullptr, rec.sink(), status, options}), 0);
  EXPECT_FALSE(hasError(status));
  // Also relies on SetUp only naming the directory and not creating it.
  EXPECT_FALSE(exists(dir.native("out")));
}

std::string WriterTest::out(const std::string& relative) const {
  std::string directory = archive_;
  // An archive `data.pak` gives `out/data_pak/` and then the relative path.
  std::replace(directory.begin(), directory.end(), '.', '_');
  return dir.native("out/" + directory + "/" + relative);
}

void announce(void* userData, const char* path) {
  static_cast<std::vector<std::string>*>(userData)->push_back(path);
}

void occupyWithDirectory(void* userData, const char* path) {
  auto* announced = static_cast<std::vector<std::string>*>(userData);
  // An empty list marks the first announcement, so this test must come before the push_back.
  if (announced->empty()) std::filesystem::create_directories(platform::toNative(path));
  announced->push_back(path);
}

bool failPublishing(platform::FileOperation operation, void*) {
  return operation == platform::FileOperation::publish;
}

timespec modificationTime(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mtim;
}

}  // namespace miroha::testing
