/*
 * Checks how a file selection buffer becomes a FileList and how full paths are built from it. The
 * buffer holds NUL-terminated strings and ends with an empty one. A single string is a full path
 * to be split, while several are a directory followed by names. A list is initialised first,
 * parsed into, read by index and then released.
 */
#include "job/file_list.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"

namespace miroha {
namespace {

// The path is a fresh allocation that MemPtr frees on return, after its text has been copied into
// the result. An index past the end gives null, shown as "(null)".
std::string pathAt(const FileList& list, uint32_t index) {
  MemPtr<char> path(fileListPath(&list, index));
  return path != nullptr ? path.get() : "(null)";
}

TEST(FileSelection, OneFileSplitsIntoDirectoryAndName) {
  FileList list;
  initFileList(&list);
  // The written \0 and the literal's own terminator together form the double NUL that ends the
  // selection.
  ASSERT_TRUE(parseFileSelection(&list, "C:\\a\\b.pak\0"));
  EXPECT_STREQ(list.directory, "C:\\a\\");
  ASSERT_EQ(fileListCount(&list), 1u);
  EXPECT_STREQ(list.names[0], "b.pak");
  EXPECT_EQ(pathAt(list, 0), "C:\\a\\b.pak");
  EXPECT_EQ(pathAt(list, 1), "(null)");
  releaseFileList(&list);
  EXPECT_EQ(fileListCount(&list), 0u);
}

TEST(FileSelection, SeveralFilesKeepTheirOrder) {
  FileList list;
  initFileList(&list);
  const char buffer[] = "C:\\a\0x.pak\0y.pak\0";
  ASSERT_TRUE(parseFileSelection(&list, buffer));
  EXPECT_STREQ(list.directory, "C:\\a\\");
  ASSERT_EQ(fileListCount(&list), 2u);
  EXPECT_EQ(pathAt(list, 0), "C:\\a\\x.pak");
  EXPECT_EQ(pathAt(list, 1), "C:\\a\\y.pak");
  releaseFileList(&list);
}

TEST(FileSelection, RootDirectoriesGetNoSecondBackslash) {
  FileList list;
  initFileList(&list);
  const char drive[] = "C:\\\0x.pak\0y.pak\0";
  ASSERT_TRUE(parseFileSelection(&list, drive));
  EXPECT_EQ(pathAt(list, 1), "C:\\y.pak");
  const char root[] = "\\\0x.pak\0y.pak\0";
  // Parses into a list that is already filled: the new selection replaces the old one, so index 0
  // is now \x.pak.
  ASSERT_TRUE(parseFileSelection(&list, root));
  EXPECT_EQ(pathAt(list, 0), "\\x.pak");
  // 表 ends in the byte 5C, which is not a backslash.
  const char japanese[] = "\\tmp\\\x95\x5C\0x.pak\0y.pak\0";
  ASSERT_TRUE(parseFileSelection(&list, japanese));
  EXPECT_EQ(pathAt(list, 0), "\\tmp\\\x95\x5C\\x.pak");
  releaseFileList(&list);
}

TEST(FileSelection, AFailedAllocationLeavesAnEmptyList) {
  FileList list;
  initFileList(&list);
  // Each pass makes a different allocation fail, from the first to the fourth. The same list is
  // reused without a release, so every failure has to leave it empty.
  for (int64_t i = 0; i < 4; ++i) {
    allocation_faults::reset();
    allocation_faults::failAt(i);
    const char buffer[] = "\\a\0x.pak\0y.pak\0";
    EXPECT_EQ(parseFileSelection(&list, buffer), 0) << i;
    EXPECT_EQ(fileListCount(&list), 0u);
    EXPECT_EQ(list.directory, nullptr);
  }
  // Clears the injected failure so that it cannot reach tests that run later in the same process.
  allocation_faults::reset();
}

}  // namespace
}  // namespace miroha
