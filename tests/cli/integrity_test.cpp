// The output tree under attack, through `miroha convert`: links planted in it,
// another conversion writing into it at the same time, signals in the middle
// of a large entry, a log channel that goes away. Nothing outside the output
// directory changes, nothing that exists is replaced, nothing is lost and no
// partly written file appears under a final name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::buildPak;
using testing::listFiles;
using testing::PakEntrySpec;
using testing::programPath;
using testing::runProcess;
using testing::TempDir;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

class OutputIntegrity : public ::testing::Test {
 protected:
  testing::ProcessResult convert(const std::string& archive,
                                 const std::function<bool()>& interruptWhen = {},
                                 int signal = SIGINT, int signals = 1) {
    testing::ProcessOptions options;
    options.workingDirectory = dir.path();
    options.interruptWhen = interruptWhen;
    options.interruptSignal = signal;
    options.interruptCount = signals;
    return runProcess(programPath("miroha"), {"convert", "-o", dir.native("out"), "--", archive},
                      options);
  }

  TempDir dir;
};

TEST_F(OutputIntegrity, LinksPlantedInTheTreeAreNeverFollowed) {
  struct Case {
    const char* what;
    const char* link;  // below out/, pointing at the outside directory
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a subdirectory of the archive's directory",
       "data_pak/sub",
       {"data_pak/b.txt", "data_pak01/sub/a.txt"}},
      {"the archive's own directory", "data_pak", {"data_pak01/b.txt", "data_pak01/sub/a.txt"}},
  };
  testing::writeFile(dir.native("data.pak"),
                     buildPak({{"sub/a.txt", bytesOf("a")}, {"b.txt", bytesOf("b")}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.native("out"));
    fs::remove_all(dir.native("elsewhere"));
    fs::create_directories(dir.native("elsewhere"));
    fs::create_directories(fs::path(dir.native("out/") + c.link).parent_path());
    fs::create_directory_symlink(dir.native("elsewhere"), dir.native("out/") + c.link);
    const auto result = convert("data.pak");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(fs::is_empty(dir.native("elsewhere")));
    EXPECT_EQ(listFiles(dir.native("out")), c.expected);
    EXPECT_TRUE(fs::is_symlink(dir.native("out/") + c.link));
  }
}

// Entry i of the concurrency archive: its name and bytes tell it apart.
std::string entryName(int i) { return "data/e" + std::to_string(i) + ".dat"; }
std::vector<uint8_t> entryBytes(int i) {
  std::vector<uint8_t> bytes = bytesOf("entry " + std::to_string(i) + " ");
  bytes.resize(64 + static_cast<size_t>(i % 97), static_cast<uint8_t>(i));
  return bytes;
}

TEST_F(OutputIntegrity, TwoConversionsIntoOneDirectoryLoseNothing) {
  constexpr int kEntries = 3000;
  std::vector<PakEntrySpec> entries;
  for (int i = 0; i < kEntries; ++i) entries.push_back({entryName(i), entryBytes(i)});
  testing::writeFile(dir.native("data.pak"), buildPak(entries));

  testing::ProcessResult first, second;
  std::thread other([&] { second = convert("data.pak"); });
  first = convert("data.pak");
  other.join();
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(second.exitStatus, 0) << second.err;

  // Every entry twice, under distinct names, each file whole.
  std::map<int, int> copies;
  const std::vector<std::string> files = listFiles(dir.native("out"));
  ASSERT_EQ(files.size(), 2u * kEntries);
  for (const std::string& file : files) {
    const std::string name = fs::path(file).filename().string();
    const size_t digits = name.find_first_of("0123456789");
    ASSERT_NE(digits, std::string::npos) << file;
    const int index = std::stoi(name.substr(digits));
    ASSERT_EQ(testing::readFile(dir.native("out/" + file)), entryBytes(index)) << file;
    ++copies[index];
  }
  ASSERT_EQ(copies.size(), static_cast<size_t>(kEntries));
  for (const auto& [index, count] : copies) EXPECT_EQ(count, 2) << entryName(index);
}

// An archive of a small entry followed by a large one of `size` zero bytes
// (the file is sparse: its data area is a hole).
void writeArchiveWithLargeEntry(const std::string& path, uint64_t size) {
  testing::PakLayout layout;
  std::vector<uint8_t> bytes =
      buildPak({{"first.txt", bytesOf("first")}, {"big.bin", bytesOf("x")}},
               {.index = testing::PakIndexStorage::unpacked, .dataFirst = false}, &layout);
  // The large entry is the last thing in the data area; it grows to `size`.
  testing::putU32(bytes, layout.indexOffset + 104 + testing::kPakRecordSizeField,
                  static_cast<uint32_t>(size));
  bytes.pop_back();
  testing::writeFile(path, bytes);
  fs::resize_file(path, bytes.size() + size);
}

// Hidden files of an interrupted write, or anything else beside the outputs.
std::vector<std::string> unexpectedFiles(const std::string& root,
                                         const std::vector<std::string>& allowed) {
  std::vector<std::string> extra;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory()) continue;
    const std::string relative = fs::relative(entry.path(), root).string();
    if (std::find(allowed.begin(), allowed.end(), relative) == allowed.end()) {
      extra.push_back(relative);
    }
  }
  return extra;
}

TEST_F(OutputIntegrity, SignalsDuringALargeEntryLeaveNoPartialFileUnderItsName) {
  constexpr uint64_t kLarge = uint64_t{768} << 20;
  writeArchiveWithLargeEntry(dir.native("data.pak"), kLarge);
  const std::string directory = dir.native("out/data_pak");
  const std::string big = dir.native("out/data_pak/big.bin");
  struct Case {
    int signal;
    int count;
    int exitStatus;
  };
  // SIGTERM and SIGHUP ask the job to stop, as Ctrl+C does: the entry under
  // way is finished. A second Ctrl+C, or SIGKILL, ends the program in the
  // middle of writing it.
  const Case cases[] = {{SIGTERM, 1, 128 + SIGTERM},
                        {SIGHUP, 1, 128 + SIGHUP},
                        {SIGINT, 2, 128 + SIGINT},
                        {SIGKILL, 1, 128 + SIGKILL}};
  for (const std::string jobs : {"1", "4"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("-j " + jobs + ", " + std::to_string(c.count) + " x signal " +
                   std::to_string(c.signal));
      fs::remove_all(dir.native("out"));
      // The archive's directory appears with the small entry's file, before
      // the large entry is started.
      testing::ProcessOptions options;
      options.workingDirectory = dir.path();
      options.interruptWhen = [&] { return testing::exists(directory); };
      options.interruptSignal = c.signal;
      options.interruptCount = c.count;
      const auto result =
          runProcess(programPath("miroha"),
                     {"convert", "-j", jobs, "-o", dir.native("out"), "--", "data.pak"}, options);
      EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
      if (testing::exists(big)) {
        EXPECT_EQ(fs::file_size(big), kLarge);
      }
      if (c.signal == SIGKILL) {
        EXPECT_FALSE(testing::exists(big));
      }
      EXPECT_EQ(unexpectedFiles(dir.native("out"), {"data_pak/first.txt", "data_pak/big.bin"}),
                std::vector<std::string>{});
    }
  }
}

// The environment of a conversion on a file system without O_TMPFILE: the
// library that makes it fail is preloaded (a sanitizer run-time is told not
// to mind that it comes first).
testing::Environment withoutUnnamedFiles() {
  return {{"LD_PRELOAD", programPath("libmiroha_no_tmpfile.so")},
          {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
}

// The hidden files of writes under way below `root`.
std::vector<std::string> hiddenFiles(const std::string& root) {
  std::vector<std::string> hidden;
  for (const std::string& file : listFiles(root)) {
    if (fs::path(file).filename().string().starts_with(".miroha-")) hidden.push_back(file);
  }
  return hidden;
}

TEST_F(OutputIntegrity, WithoutUnnamedFilesASecondInterruptRemovesItsHiddenFiles) {
  // The large entry is written under a hidden name; the first Ctrl+C asks
  // the job to stop after it, the second ends the program in the middle of
  // it, and takes the hidden file with it.
  constexpr uint64_t kLarge = uint64_t{768} << 20;
  writeArchiveWithLargeEntry(dir.native("data.pak"), kLarge);
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    fs::remove_all(dir.native("out"));
    testing::ProcessOptions options;
    options.workingDirectory = dir.path();
    options.environment = withoutUnnamedFiles();
    options.interruptWhen = [&] { return !hiddenFiles(dir.native("out")).empty(); };
    options.interruptCount = 2;
    const auto result = runProcess(
        programPath("miroha"), {"convert", "-j", jobs, "-o", dir.native("out"), "data.pak"},
        options);
    EXPECT_EQ(result.exitStatus, 128 + SIGINT) << result.err;
    EXPECT_EQ(hiddenFiles(dir.native("out")), std::vector<std::string>{});
  }
}

TEST_F(OutputIntegrity, HiddenFilesOfAProcessThatIsGoneAreRemovedByTheNextRunThere) {
  constexpr uint64_t kLarge = uint64_t{768} << 20;
  writeArchiveWithLargeEntry(dir.native("data.pak"), kLarge);
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  options.environment = withoutUnnamedFiles();
  options.interruptWhen = [&] { return !hiddenFiles(dir.native("out")).empty(); };
  options.interruptSignal = SIGKILL;
  const auto killed = runProcess(programPath("miroha"),
                                 {"convert", "-o", dir.native("out"), "data.pak"}, options);
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL);
  const std::vector<std::string> left = hiddenFiles(dir.native("out"));
  ASSERT_EQ(left.size(), 1u) << "a killed writer leaves its hidden file";
  // Beside it: one of a process that is alive (this one), and names that
  // only look like ours.
  const std::vector<std::string> kept = {
      "data_pak/.miroha-" + std::to_string(getpid()) + "-0.part",
      "data_pak/.miroha-1x-0.part",
      "data_pak/.miroha-99999999999-0.part",
      "data_pak/.miroha--0.part",
  };
  for (const std::string& file : kept) testing::writeFile(dir.native("out/" + file), "x");

  // Another archive of the same name, written into the same directory.
  testing::writeFile(dir.native("next/data.pak"), buildPak({{"next.txt", bytesOf("next")}}));
  options.interruptWhen = {};
  const auto next = runProcess(programPath("miroha"),
                               {"convert", "-o", dir.native("out"), "next/data.pak"}, options);
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  std::vector<std::string> expected = kept;
  expected.push_back("data_pak/first.txt");
  expected.push_back("data_pak/next.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listFiles(dir.native("out")), expected);
}

// Without unnamed files, a file is written under a hidden name in the
// deepest directory there is: a killed run's hidden file may sit in the
// output directory itself (made before the archive's directory existed) or
// any directory on the way. A resume that writes only further down removed
// stale hidden files only where it wrote, so they stayed, and the resumed
// tree was not the uninterrupted one. Every directory on the way is cleared.
TEST_F(OutputIntegrity, AResumeRemovesHiddenFilesOfAGoneRunOnTheWholeWayDown) {
  testing::writeFile(dir.native("data.pak"),
                     buildPak({{"a.txt", bytesOf("alpha")}, {"d\\e\\b.txt", bytesOf("beta")}}));
  // A process that is gone, by its id.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stale = ".miroha-" + std::to_string(gone) + "-0.part";
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    fs::remove_all(dir.native("out"));
    testing::ProcessOptions options;
    options.workingDirectory = dir.path();
    options.environment = withoutUnnamedFiles();
    const std::vector<std::string> arguments = {
        "convert", "-q", "-j", jobs, "--skip-existing", "-o", dir.native("out"), "data.pak"};
    ASSERT_EQ(runProcess(programPath("miroha"), arguments, options).exitStatus, 0);
    const std::vector<std::string> uninterrupted = listFiles(dir.native("out"));
    // As a killed run leaves it: the last file missing, its hidden file in
    // a directory above where it goes.
    fs::remove(dir.native("out/data_pak/d/e/b.txt"));
    for (const std::string where : {"", "data_pak/", "data_pak/d/"}) {
      testing::writeFile(dir.native("out/" + where + stale), std::string("part"));
    }
    const auto resumed = runProcess(programPath("miroha"), arguments, options);
    EXPECT_EQ(resumed.exitStatus, 0) << resumed.err;
    EXPECT_EQ(listFiles(dir.native("out")), uninterrupted);
  }
}

// A bitmap entry whose run-length code breaks the rules (a run longer than
// the row): taken for a bitmap, and failing with one log line.
std::vector<uint8_t> brokenRunLengthBitmap() {
  std::vector<uint8_t> bytes(14 + 40 + 1024 + 2, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  testing::putU32(bytes, 2, static_cast<uint32_t>(bytes.size()));
  testing::putU32(bytes, 10, 14 + 40 + 1024);
  testing::putU32(bytes, 14, 40);
  testing::putU32(bytes, 18, 4);  // width
  testing::putU32(bytes, 22, 1);  // height
  testing::putU16(bytes, 26, 1);
  testing::putU16(bytes, 28, 8);
  testing::putU32(bytes, 30, 1);  // BI_RLE8
  testing::putU32(bytes, 34, 2);  // the code's length
  bytes[bytes.size() - 2] = 5;    // a run of five pixels in a row of four
  bytes[bytes.size() - 1] = 1;
  return bytes;
}

// Many entries that each log a line, so that the log outlives the reader it
// goes to, then plain entries.
std::vector<uint8_t> archiveWithManyFailures(int failing, int plain) {
  std::vector<PakEntrySpec> entries;
  for (int i = 0; i < failing; ++i) {
    entries.push_back({"bad/b" + std::to_string(i) + ".bmp", brokenRunLengthBitmap()});
  }
  for (int i = 0; i < plain; ++i) {
    entries.push_back({"ok/p" + std::to_string(i) + ".txt", bytesOf(std::to_string(i))});
  }
  return buildPak(entries);
}

TEST_F(OutputIntegrity, ALogChannelThatGoesAwayDoesNotStopTheConversion) {
  testing::writeFile(dir.native("data.pak"), archiveWithManyFailures(2000, 50));
  const std::string program = programPath("miroha");
  struct Case {
    const char* what;
    std::string script;
  };
  const std::vector<Case> cases = {
      // Standard error into a reader that leaves after the first line.
      {"a broken pipe", "'" + program +
                            "' convert -o out data.pak 2>&1 >/dev/null | head -n 1 >/dev/null; " +
                            "exit ${PIPESTATUS[0]}"},
      // Standard error closed before the program starts.
      {"a closed standard error", "exec '" + program + "' convert -o out data.pak 2>&- >/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.native("out"));
    const auto result = runProcess("/bin/bash", {"-c", c.script}, dir.path());
    // Something was logged: exit status 1, and every plain entry written.
    EXPECT_EQ(result.exitStatus, 1);
    for (int i = 0; i < 50; ++i) {
      const std::string file = dir.native("out/data_pak/ok/p" + std::to_string(i) + ".txt");
      ASSERT_EQ(testing::readFile(file), bytesOf(std::to_string(i))) << file;
    }
    // No log line went into an output file through a reused descriptor.
    for (const std::string& file : listFiles(dir.native("out"))) {
      if (file.starts_with("data_pak/ok/")) continue;
      EXPECT_TRUE(file.starts_with("data_pak/bad/")) << file;
    }
  }
}

// Standard input from a writer that sends nothing yet: an interrupt while it
// is copied stopped nothing (the read blocked until the writer closed, or the
// default action ended the program with no line) and left an empty
// "miroha-stdin-*" directory in $TMPDIR. It stops at once, says so with the
// usual line and status, and leaves nothing there; where the caller ignores
// Ctrl+C (a script's background job), the user's Ctrl+C still counts.
TEST_F(OutputIntegrity, AnInterruptWhileStandardInputIsCopiedStopsAtOnceAndLeavesNothing) {
  testing::writeFile(dir.native("data.pak"), buildPak({{"a.txt", bytesOf("alpha")}}));
  struct Case {
    const char* what;
    std::string prefix;  // run by the shell before the program
    std::string command;
    int signal;
  };
  const std::vector<Case> cases = {
      {"Ctrl+C during convert", "", "convert -o out", SIGINT},
      {"SIGTERM during convert", "", "convert -o out", SIGTERM},
      {"SIGHUP during test", "", "test", SIGHUP},
      {"Ctrl+C where the caller ignores it", "trap '' INT; ", "convert -o out", SIGINT},
      {"Ctrl+C during unpack", "", "unpack -o out", SIGINT},
      {"Ctrl+C during list", "", "list", SIGINT},
  };
  const std::string tmp = dir.native("tmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.native("out"));
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    testing::ProcessOptions options;
    options.workingDirectory = dir.path();
    options.environment = {{"TMPDIR", tmp}};
    options.interruptSignal = c.signal;
    options.interruptWhen = [&] { return !fs::is_empty(tmp); };
    // The writer waits before it sends the archive; its own output is not
    // the test's to collect.
    const std::string script = c.prefix + "exec '" + programPath("miroha") + "' " + c.command +
                               " - < <(exec 2>/dev/null; sleep 15; cat data.pak)";
    const auto result = runProcess("/bin/bash", {"-c", script}, options);
    EXPECT_EQ(result.exitStatus, 128 + c.signal) << result.err;
    EXPECT_NE(result.err.find("interrupted after 0 of 1 file;"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(tmp));
    // Nothing was read, so nothing was written.
    EXPECT_FALSE(fs::exists(dir.native("out/stdin")));
  }
}

// A second Ctrl+C ends the program at once, in the middle of an entry: the
// directory made in $TMPDIR for standard input (its link, and the copy where
// there is one) goes with it.
TEST_F(OutputIntegrity, ASecondInterruptLeavesNothingOfStandardInputInTheTemporaryDirectory) {
  constexpr uint64_t kLarge = uint64_t{768} << 20;
  writeArchiveWithLargeEntry(dir.native("data.pak"), kLarge);
  const std::string tmp = dir.native("tmp");
  fs::create_directories(tmp);
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  options.environment = {{"TMPDIR", tmp}};
  options.interruptCount = 2;
  options.interruptWhen = [&] { return testing::exists(dir.native("out/stdin/first.txt")); };
  const auto result = runProcess(
      "/bin/bash", {"-c", "exec '" + programPath("miroha") + "' convert -o out - < data.pak"},
      options);
  EXPECT_EQ(result.exitStatus, 128 + SIGINT) << result.err;
  EXPECT_TRUE(fs::is_empty(tmp));
}

// A $TMPDIR that does not exist is named in the line, as the user set it.
TEST_F(OutputIntegrity, AMissingTemporaryDirectoryForStandardInputIsNamed) {
  testing::writeFile(dir.native("data.pak"), buildPak({{"a.txt", bytesOf("alpha")}}));
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  options.environment = {{"TMPDIR", dir.native("gone")}};
  const auto result = runProcess(
      "/bin/bash", {"-c", "cat data.pak | exec '" + programPath("miroha") + "' convert -o out -"},
      options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find(dir.native("gone") + " (TMPDIR): No such file or directory"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace miroha
