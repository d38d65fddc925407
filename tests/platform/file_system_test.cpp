#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/module_path.h"
#include "support/temp_dir.h"

namespace miroha::platform {
namespace {

using miroha::testing::TempDir;

TEST(FileSystem, OpenRefusesDirectoriesAndFifos) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.native("fifo").c_str(), 0600), 0);
  OpenFlags read;
  read.read = true;
  EXPECT_EQ(openFile(dir.internal().c_str(), read), kInvalidFile);
  EXPECT_EQ(openFile(dir.internal("fifo").c_str(), read), kInvalidFile);
  const int devNull = openFile("\\dev\\null", read);
  EXPECT_NE(devNull, kInvalidFile);
  closeFile(devNull);
}

TEST(FileSystem, PathExistsSeesDanglingLinks) {
  TempDir dir;
  ASSERT_EQ(symlink("/nonexistent/target", dir.native("link").c_str()), 0);
  EXPECT_TRUE(pathExists(dir.internal("link").c_str()));
  EXPECT_FALSE(pathExists(dir.internal("nothing").c_str()));
}

TEST(FileSystem, ModificationTimeComesFromTheFileTime) {
  TempDir dir;
  miroha::testing::writeFile(dir.native("f"), std::string("x"));
  // 2006-03-07 09:05:03 UTC.
  ASSERT_TRUE(
      setFileModificationTime(dir.internal("f").c_str(), fileTimeFromUnix(1141722303, 5000000)));
  struct stat info {};
  ASSERT_EQ(stat(dir.native("f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1141722303);
  EXPECT_EQ(info.st_mtim.tv_nsec, 5000000);
}

TEST(ModulePath, NamesThisTestProgramAndReportsACutPath) {
  char buffer[4096];
  const uint32_t length = moduleFileName(buffer, sizeof(buffer));
  ASSERT_GT(length, 0u);
  EXPECT_EQ(buffer[0], '\\');
  EXPECT_NE(std::string(buffer).find("platform_tests"), std::string::npos);
  char small[8];
  EXPECT_EQ(moduleFileName(small, sizeof(small)), sizeof(small));
  EXPECT_EQ(small[7], '\0');
}

}  // namespace
}  // namespace miroha::platform
