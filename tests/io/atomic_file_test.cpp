// Files named only once written whole: nothing under the name before the
// commit or without one, an existing name refused or replaced in one step,
// never through a link.
#include "io/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Hidden names are listed too, so a temporary name left in the directory would show up. The order
// of directory_iterator is unspecified, hence the sort before lists are compared.
std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, NothingHasTheNameBeforeTheCommitOrWithoutOne) {
  TempDir dir;
  {
    // The inner scope destroys the file without a commit. The directory is listed both while the
    // four bytes are held and after the destructor ran.
    AtomicFilePtr file = AtomicFile::create(dir.internal("out.bin").c_str(), false);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->write("half", 4), 4u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});

  AtomicFilePtr file = AtomicFile::create(dir.internal("out.bin").c_str(), false);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->write("whole", 5), 5u);
  EXPECT_EQ(file->commit(false, nullptr), AtomicFile::Commit::done);
  // A second commit answers done again, although the name now exists and replacing is not allowed:
  // the file's own name does not count against it.
  EXPECT_EQ(file->commit(false, nullptr), AtomicFile::Commit::done);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(readFile(dir.native("out.bin")), testing::bytesOf("whole"));
}

TEST(AtomicFile, AnExistingNameIsRefusedOrReplacedButNoLinkIsFollowed) {
  TempDir dir;
  writeFile(dir.native("out.bin"), std::string("old"));
  writeFile(dir.native("target"), std::string("target"));
  fs::create_symlink(dir.native("target"), dir.native("link.bin"));
  for (const char* name : {"out.bin", "link.bin"}) {
    SCOPED_TRACE(name);
    // Creating succeeds although the name is taken; the clash is only reported by the commit.
    AtomicFilePtr file = AtomicFile::create(dir.internal(name).c_str(), false);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->write("new", 3), 3u);
    EXPECT_EQ(file->commit(false, nullptr), AtomicFile::Commit::exists);
    // A refused commit does not use the file up: the same object, with its three bytes, can still
    // be committed with replacing allowed.
    EXPECT_EQ(file->commit(true, nullptr), AtomicFile::Commit::done);
    EXPECT_EQ(readFile(dir.native(name)), testing::bytesOf("new"));
    // For link.bin this shows that the link itself gave way to a plain file; the check after the
    // loop shows that its target kept its old bytes.
    EXPECT_FALSE(fs::is_symlink(dir.native(name)));
  }
  EXPECT_EQ(readFile(dir.native("target")), testing::bytesOf("target"));
  // No hidden name of the replacing step is left behind.
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"link.bin", "out.bin", "target"}));
}

TEST(AtomicFile, AReadableFileReadsBackWhatWasWritten) {
  TempDir dir;
  AtomicFilePtr file = AtomicFile::create(dir.internal("scratch").c_str(), true);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->write("abcdef", 6), 6u);
  uint64_t size = 0;
  EXPECT_TRUE(file->size(&size));
  EXPECT_EQ(size, 6u);
  // Writing left the position at 6, so the seek back is needed; from 2 exactly four bytes remain.
  ASSERT_TRUE(file->seek(2, seekBegin));
  char buffer[4] = {};
  EXPECT_EQ(file->read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_FALSE(file->writeFailed());
}

TEST(AtomicFile, AMissingDirectoryIsNoFile) {
  TempDir dir;
  // Parent directories are not made here, so a missing one gives a null pointer.
  EXPECT_EQ(AtomicFile::create(dir.internal("missing/out.bin").c_str(), false), nullptr);
}

}  // namespace
}  // namespace miroha
