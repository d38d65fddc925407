// The convert command as a user runs it: a child process, its exit status and
// what it prints on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/grp_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::programPath;
using testing::runProcess;
using testing::TempDir;

// Runs the built `miroha` program as a child process and checks its exit status, and for failures
// the exact text on standard error. Where input files are needed, a test writes them into its own
// temporary directory and makes that the child's working directory, so short relative names on the
// command line resolve there. Exit status 1 stands for a file that could not be converted, 2 for a
// command line that was rejected.
TEST(ConvertCommand, UnsupportedFileIsReportedWithItsAbsolutePath) {
  TempDir dir;
  testing::writeFile(dir.native("notes.txt"), std::string("plain text\n"));
  const auto result =
      runProcess(programPath("miroha"), {"convert", "-o", "OUT", "notes.txt"}, dir.path(), {},
                 testing::kJapaneseLocale);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, u8"対応していないファイルです(" + dir.native("notes.txt") + ")\n");
}

TEST(ConvertCommand, TwoFilesGiveTwoLinesInOrder) {
  TempDir dir;
  testing::writeFile(dir.native("b.txt"), std::string("b"));
  testing::writeFile(dir.native(u8"表示.txt"), std::string("a"));
  // 表示.txt is named first although b.txt was created first and sorts first, so the expected lines
  // can only come from the order of the arguments.
  const auto result =
      runProcess(programPath("miroha"),
                 {"convert", "-o", dir.native("out"), "--", u8"表示.txt", "b.txt"}, dir.path(), {},
                 testing::kJapaneseLocale);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, u8"対応していないファイルです(" + dir.native(u8"表示.txt") + ")\n" +
                            u8"対応していないファイルです(" + dir.native("b.txt") + ")\n");
}

TEST(ConvertCommand, LevelsTenToTwelveWriteSmallerPngFiles) {
  TempDir dir;
  testing::writeFile(dir.native("cg.grp"),
                     testing::buildGrp(testing::samplePicture(320, 240, 24, 2)));
  std::vector<uintmax_t> sizes;
  for (const char* level : {"9", "10", "11", "12"}) {
    // Each level gets its own output directory, so the file is called cg.png every time.
    const std::string out = std::string("out") + level;
    const auto result = runProcess(programPath("miroha"),
                                   {"convert", "-f", "png", "-l", level, "-o", out, "cg.grp"},
                                   dir.path());
    // Must be an ASSERT: after a failed run there may be no file, and `file_size` would throw.
    ASSERT_EQ(result.exitStatus, 0) << level << ": " << result.err;
    sizes.push_back(std::filesystem::file_size(dir.native(out + "/convert/cg.png")));
  }
  // Indexes follow the level list: 0 is level 9, 1 is 10, 3 is 12. Equal sizes pass, and level 11
  // only has to succeed.
  EXPECT_LE(sizes[1], sizes[0]);
  EXPECT_LE(sizes[3], sizes[0]);
}

TEST(ConvertCommand, UsageErrorsExitWithTwo) {
  // "13" is one past the highest level used above, and "09" is refused although "9" is accepted.
  const std::vector<std::vector<std::string>> cases{{"convert"},
                                                    {"convert", "-f", "gif", "x"},
                                                    {"convert", "-l", "13", "x"},
                                                    {"convert", "-l", "09", "x"},
                                                    {"convert", "-l", "", "x"},
                                                    {"unknown"},
                                                    {},
                                                    {"convert", "--bogus", "x"},
                                                    {"-x"},
                                                    {"convert", "-v", "-q", "x"}};
  for (const auto& arguments : cases) {
    const auto result = runProcess(programPath("miroha"), arguments);
    EXPECT_EQ(result.exitStatus, 2) << (arguments.empty() ? "(none)" : arguments[0]);
  }
  EXPECT_EQ(runProcess(programPath("miroha"), {"--help"}).exitStatus, 0);
}

}  // namespace
}  // namespace miroha
