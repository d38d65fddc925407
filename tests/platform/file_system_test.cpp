/*
 * Exercises the file layer against real files in a temporary directory: what opening refuses,
 * which errno value a failed call leaves behind, how links and file times are treated, and how the
 * program's own path is returned. Setup goes through native paths, while the functions under test
 * receive the internal form, which separates with backslashes. The remembered reason belongs to
 * the calling thread and a later failure replaces it, so the tests read it before making another
 * call that fails.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>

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
  // No writer holds the FIFO, so a plain blocking open for reading would hang here instead of
  // failing.
  EXPECT_EQ(openFile(dir.internal("fifo").c_str(), read), kInvalidFile);
  // A character device must still open, so the refusal cannot extend to everything that is not a
  // regular file.
  const int devNull = openFile("\\dev\\null", read);
  EXPECT_NE(devNull, kInvalidFile);
  closeFile(devNull);
}

// Each failing call leaves its reason behind; a successful one keeps the last.
TEST(FileSystem, FailedCallsRememberTheirReasonOnTheirThread) {
  TempDir dir;
  miroha::testing::writeFile(dir.native("file"), std::string("x"));
  ASSERT_EQ(mkfifo(dir.native("fifo").c_str(), 0600), 0);
  OpenFlags read;
  read.read = true;
  struct Case {
    const char* what;
    std::function<bool()> call;
    int32_t reason;
  } cases[] = {
      {"open of a missing file",
       [&] { return openFile(dir.internal("missing").c_str(), read) != kInvalidFile; }, ENOENT},
      {"open of a directory",
       [&] { return openFile(dir.internal().c_str(), read) != kInvalidFile; }, EISDIR},
      {"open of a FIFO",
       [&] { return openFile(dir.internal("fifo").c_str(), read) != kInvalidFile; }, EINVAL},
      {"mkdir below a file", [&] { return createDirectory(dir.internal("file/sub").c_str()); },
       ENOTDIR},
      {"mkdir of an existing directory", [&] { return createDirectory(dir.internal().c_str()); },
       EEXIST},
      {"unlink of a missing file", [&] { return deleteFile(dir.internal("missing").c_str()); },
       ENOENT},
  };
  for (const Case& c : cases) {
    // Without this, a call that failed but recorded nothing could pass on the reason left by the
    // row before.
    clearLastSystemError();
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(lastSystemError(), c.reason) << c.what;
  }
  // Success leaves the last reason alone; another thread has its own.
  ASSERT_TRUE(createDirectory(dir.internal("new").c_str()));
  // ENOENT is left from the last row of the table, so reordering the rows changes the value
  // expected here.
  EXPECT_EQ(lastSystemError(), ENOENT);
  // Starting at -1 shows that the 0 was really read by the thread.
  int32_t otherThread = -1;
  std::thread([&] { otherThread = lastSystemError(); }).join();
  EXPECT_EQ(otherThread, 0);
}

TEST(FileSystem, ReadAndWriteFailuresRememberTheirReason) {
  TempDir dir;
  miroha::testing::writeFile(dir.native("file"), std::string("x"));
  OpenFlags read;
  read.read = true;
  const int file = openFile(dir.internal("file").c_str(), read);
  ASSERT_NE(file, kInvalidFile);
  char byte = 'y';
  uint32_t moved = 0;
  clearLastSystemError();
  // The descriptor was opened for reading only, hence EBADF.
  EXPECT_FALSE(writeFile(file, &byte, 1, &moved));
  EXPECT_EQ(lastSystemError(), EBADF);
  closeFile(file);
  // A file with no room left: /dev/full refuses every write.
  OpenFlags write;
  write.write = true;
  const int full = openFile("\\dev\\full", write);
  ASSERT_NE(full, kInvalidFile);
  EXPECT_FALSE(writeFile(full, &byte, 1, &moved));
  // The reasons expected in this test all differ, so a stale EBADF would show here without another
  // clear.
  EXPECT_EQ(lastSystemError(), ENOSPC);
  closeFile(full);
  // An injected fault fails as an input/output error.
  setFileFaultHook([](FileOperation, void*) { return true; }, nullptr);
  const int again = openFile(dir.internal("file").c_str(), read);
  EXPECT_FALSE(readFile(again, &byte, 1, &moved));
  // The hook would stay in place for later tests; taking it out must also leave the reason checked
  // next untouched.
  setFileFaultHook(nullptr, nullptr);
  EXPECT_EQ(lastSystemError(), EIO);
  closeFile(again);
}

TEST(FileSystem, PathExistsSeesDanglingLinks) {
  TempDir dir;
  // The target does not exist, so a check that followed the link would report nothing there.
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
  // 5000000 ns is 5 ms; a conversion that kept only whole seconds would give 0.
  EXPECT_EQ(info.st_mtim.tv_nsec, 5000000);
}

TEST(ModulePath, NamesThisTestProgramAndReportsACutPath) {
  char buffer[4096];
  const uint32_t length = moduleFileName(buffer, sizeof(buffer));
  ASSERT_GT(length, 0u);
  EXPECT_EQ(buffer[0], '\\');
  EXPECT_NE(std::string(buffer).find("platform_tests"), std::string::npos);
  char small[8];
  // A cut path returns the buffer size: here 8, for seven characters and the terminator in
  // small[7].
  EXPECT_EQ(moduleFileName(small, sizeof(small)), sizeof(small));
  EXPECT_EQ(small[7], '\0');
}

}  // namespace
}  // namespace miroha::platform
