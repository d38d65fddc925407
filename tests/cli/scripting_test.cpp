// What scripts and careful users build on, through the real program: -v
// names exactly the files written, `test` does everything convert does but
// write, --include and --exclude choose entries down into nested archives,
// and --skip-existing finishes a run that was cut short.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::buildGrp;
using testing::buildPak;
using testing::bytesOf;
using testing::everyKindOfEntry;
using testing::programPath;
using testing::runProcess;
using testing::samplePicture;
using testing::TempDir;
using testing::treeOf;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The lines of -v: standard output without its last line, the summary.
std::vector<std::string> listedFiles(const testing::ProcessResult& result) {
  std::vector<std::string> lines = linesOf(result.out);
  if (!lines.empty()) lines.pop_back();
  return lines;
}

class Scripting : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeFile(dir.native("data.pak"), everyKindOfEntry()); }

  testing::ProcessResult miroha(const std::vector<std::string>& arguments,
                                const testing::ProcessOptions& given = {}) {
    testing::ProcessOptions options = given;
    options.workingDirectory = dir.path();
    return runProcess(programPath("miroha"), arguments, options);
  }

  TempDir dir;
};

TEST_F(Scripting, VerboseNamesExactlyTheFilesWritten) {
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    fs::remove_all(dir.native("out"));
    std::set<std::string> before;
    // The second run into the same tree takes the second names of every entry.
    for (int pass = 0; pass < 2; ++pass) {
      const auto result = miroha({"convert", "-v", "-j", jobs, "-f", "png-alpha", "-l", "1", "-o",
                                  "out", "data.pak"});
      EXPECT_EQ(result.exitStatus, 1) << result.err;  // the broken bitmaps
      const std::vector<std::string> listed = listedFiles(result);
      std::set<std::string> now;
      for (const auto& [file, contents] : treeOf(dir.native("out"))) now.insert(file);
      std::vector<std::string> added;
      std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                          std::back_inserter(added));
      std::vector<std::string> sorted = listed;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, added);
      EXPECT_GT(listed.size(), 100u);
      before = now;
    }
  }
}

TEST_F(Scripting, TestLogsWhatConvertLogsAndWritesNothing) {
  const std::vector<std::vector<std::string>> settings = {
      {"-j", "1"}, {"-j", "4", "-f", "png", "-l", "1"}, {"-f", "png-alpha", "-l", "0"}};
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting[1] + (setting.size() > 2 ? " " + setting[3] : ""));
    // Both in the current directory, so that the paths in their lines agree.
    std::vector<std::string> convert = {"convert", "-v"};
    std::vector<std::string> test = {"test", "-v"};
    for (auto* command : {&convert, &test}) {
      command->insert(command->end(), setting.begin(), setting.end());
      command->push_back("data.pak");
    }
    const auto converted = miroha(convert);
    fs::remove_all(dir.native("data_pak"));
    const auto tested = miroha(test);
    EXPECT_EQ(tested.exitStatus, converted.exitStatus);
    EXPECT_EQ(tested.err, converted.err);
    EXPECT_FALSE(tested.err.empty());
    // The files convert wrote are the ones test names, and nothing was made.
    EXPECT_EQ(listedFiles(tested), listedFiles(converted));
    EXPECT_EQ(testing::listFiles(dir.path()), std::vector<std::string>{"data.pak"});
  }
}

TEST_F(Scripting, IncludeAndExcludeChooseEntriesDownIntoNestedArchives) {
  const auto picture = buildGrp(samplePicture(6, 5, 24, 1));
  const auto deeper = buildPak({{"d.txt", bytesOf("d")}, {"e.grp", picture}});
  const auto inner = buildPak({{"face.grp", picture},
                               {"voice\\a.txt", bytesOf("a")},
                               {"deeper.pak", deeper}},
                              {.version = 4});
  testing::writeFile(dir.native("set.pak"), buildPak({{"bg\\a.grp", picture},
                                                      {"snd\\x.txt", bytesOf("x")},
                                                      {"inner.pak", inner}}));
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> files;  // below out/set_pak
  };
  const std::vector<Case> cases = {
      {{"--include", "*.grp"},
       {"bg/a.bmp", "inner_pak/deeper_pak/e.bmp", "inner_pak/face.bmp"}},
      // An archive chosen by name comes whole.
      {{"--include", "inner.pak"},
       {"inner_pak/deeper_pak/d.txt", "inner_pak/deeper_pak/e.bmp", "inner_pak/face.bmp",
        "inner_pak/voice/a.txt"}},
      // Only what lies below the path of a pattern is entered.
      {{"--include", "inner.pak/deeper.pak/d*"}, {"inner_pak/deeper_pak/d.txt"}},
      {{"--include", "inner.pak/voice/?.txt", "--include", "snd/*"},
       {"inner_pak/voice/a.txt", "snd/x.txt"}},
      // An excluded archive takes what it holds with it.
      {{"--exclude", "inner.pak/deeper.pak"},
       {"bg/a.bmp", "inner_pak/face.bmp", "inner_pak/voice/a.txt", "snd/x.txt"}},
      {{"--include", "*.grp", "--exclude", "inner.pak/*/*"}, {"bg/a.bmp", "inner_pak/face.bmp"}},
      {{"--include", "[!b]*/*.txt"}, {"inner_pak/deeper_pak/d.txt", "inner_pak/voice/a.txt",
                                      "snd/x.txt"}},
      {{"--include", "nothing*"}, {}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& option : c.options) trace += option + " ";
    SCOPED_TRACE(trace);
    fs::remove_all(dir.native("out"));
    std::vector<std::string> arguments = {"convert", "-o", "out"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("set.pak");
    const auto result = miroha(arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(testing::listFiles(dir.native("out/set_pak")), c.files);
  }
}

TEST_F(Scripting, SkipExistingFinishesARunThatWasCutShortWithoutCopies) {
  // The complete run, kept aside; the runs below write where it wrote, so
  // that the paths in their log lines agree.
  const auto reference = miroha({"convert", "-v", "-j", "1", "-o", "out", "data.pak"});
  const auto expected = treeOf(dir.native("out"));
  fs::rename(dir.native("out"), dir.native("ref"));
  const std::vector<std::string> order = listedFiles(reference);
  ASSERT_EQ(order.size(), expected.size());
  const auto restoreReference = [&] {
    fs::remove_all(dir.native("out"));
    ASSERT_EQ(runProcess("cp", {"-a", dir.native("ref"), dir.native("out")}).exitStatus, 0);
  };
  for (const std::string jobs : {"1", "4"}) {
    // A run cut short has written its files up to some entry, in the walk's
    // order: here the first third, with a name used six times among them.
    SCOPED_TRACE("-j " + jobs);
    restoreReference();
    for (size_t i = order.size() / 3; i < order.size(); ++i) {
      fs::remove(dir.native("out/") + order[i]);
    }
    const auto resumed =
        miroha({"convert", "-v", "--skip-existing", "-j", jobs, "-o", "out", "data.pak"});
    EXPECT_EQ(resumed.exitStatus, reference.exitStatus);
    EXPECT_EQ(resumed.err, reference.err);
    EXPECT_EQ(treeOf(dir.native("out")), expected);
    // Each file is named once, in the same order, as skipped or as written.
    const std::vector<std::string> listed = listedFiles(resumed);
    ASSERT_EQ(listed.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      const bool skipped = i < order.size() / 3;
      EXPECT_TRUE(listed[i].starts_with(order[i])) << listed[i];
      EXPECT_EQ(listed[i] != order[i], skipped) << listed[i];
    }
  }

  // A real interruption, then the same command with --skip-existing.
  fs::remove_all(dir.native("out"));
  testing::ProcessOptions interrupted;
  interrupted.interruptWhen = [&] { return testing::exists(dir.native("out/data_pak")); };
  const auto cut = miroha({"convert", "-o", "out", "data.pak"}, interrupted);
  EXPECT_TRUE(cut.exitStatus == 128 + SIGINT || cut.exitStatus == reference.exitStatus)
      << cut.err;
  const auto finished = miroha({"convert", "-q", "--skip-existing", "-o", "out", "data.pak"});
  EXPECT_EQ(finished.exitStatus, reference.exitStatus) << finished.err;
  EXPECT_EQ(treeOf(dir.native("out")), expected);
}

}  // namespace
}  // namespace miroha
