// Faults and traps of the command line found from outside, as a table of
// cases through the real program, each run in English and in Japanese: the
// operands and patterns it is given, the names test chooses, what resuming
// finds, log lines, entry times, the progress line, the language of every
// text, why a file is refused, the summary, an earlier unpack, standard
// input, listings that tell every entry apart and messages that mislead.
//
// MIROHA_UNDER_TEST, when set, names the program to run instead of the one
// built here (to show which cases an older build fails).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/numbered_name.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

// Runs the miroha program as a child process on small archives and pictures built in temporary
// directories, then compares its exit status, its output and the files it leaves. Tables of cases
// go through runCases, which gives a case a fresh directory in each language, prepares it, starts
// the program and checks the result. Progress tests use runOnTerminal instead, since they need a
// real terminal and its raw bytes; it also reads the environment declared here. Interruption and a
// few single checks start the program directly. Tests that share one directory between runs have
// to remove "out" themselves before the next run.
extern char** environ;

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::buildGrp;
using testing::buildPak;
using testing::Bytes;
using testing::bytesOf;
using testing::Environment;
using testing::numberedName;
using testing::PakEntrySpec;
using testing::samplePicture;
using testing::TempDir;

// An empty MIROHA_UNDER_TEST counts as unset, so exporting it blank still tests the built program.
// The variable is read again at each call, and the shell cases, the terminal runs and the
// preparation steps come through here too, so one test never mixes two builds.
std::string program() {
  const char* given = std::getenv("MIROHA_UNDER_TEST");
  return given != nullptr && *given != '\0' ? given : testing::programPath("miroha");
}

enum class Language { english, japanese };
const Language kLanguages[] = {Language::english, Language::japanese};

Environment environmentOf(Language language) {
  return language == Language::english ? testing::kEnglish : testing::kJapaneseLocale;
}
const char* nameOf(Language language) {
  return language == Language::english ? "English" : "Japanese";
}

FileTime unixTime(int64_t seconds) { return fileTimeFromUnix(seconds); }

// The size and depth matter beyond being small: the case that lists p.grp expects "4 x 3, 24 bits
// per pixel", so changing them here breaks that text.
Bytes picture(uint32_t seed = 1) { return buildGrp(samplePicture(4, 3, 24, seed)); }

// What a case expects in one language: texts that must appear in the
// outputs (empty: none asked for) and one that must not.
struct Expected {
  // Texts are looked up as substrings. An empty one is found at position 0 in whatever was
  // printed, which is why leaving it out asks for nothing.
  std::string err = "";
  std::string out = "";
};

// The tables fill this by position, so a field added or moved in the middle shifts the values of
// the cases below. Fields after `japanese` have defaults and may be left off the end of an entry;
// a case that has a check but no forbidden text must still write "" for `never`.
struct Case {
  const char* what;
  // Runs before the program, once per language, each time in an empty directory. nullptr means
  // nothing to prepare, as for command line mistakes that are reported before a file is looked at.
  std::function<void(TempDir&)> prepare;
  // The program's arguments; with `shell`, a bash command line in which
  // $MIROHA is the program.
  std::vector<std::string> arguments;
  // When true, only arguments[0] is used, as the whole command line; further elements would be
  // ignored. It exists for pipes and redirections into standard input.
  bool shell = false;
  // Has no default, so it needs a value in each case. The tables expect 0 for success, 1 when a
  // file or directory cannot be handled and 2 for a mistake on the command line.
  int exitStatus;
  Expected english;
  Expected japanese;
  // Needs the emptiness test in runCases: an empty string is found in any output, so searching for
  // it unguarded would fail the cases that forbid nothing.
  std::string never = "";  // in neither output, in either language
  // Language-independent checks of what is on disk afterwards.
  std::function<void(TempDir&, const testing::ProcessResult&)> check = nullptr;
};

// Both ways of starting use the case's directory as working directory, so the relative names in
// the tables ("data.pak", "out") resolve there and messages show them as typed.
testing::ProcessResult run(const Case& c, TempDir& dir, Language language) {
  Environment environment = environmentOf(language);
  if (c.shell) {
    // The program's path travels in a variable rather than being pasted into the command, so the
    // command lines can quote it as "$MIROHA" and a path with spaces still works.
    environment["MIROHA"] = program();
    return testing::runProcess("/bin/bash", {"-c", c.arguments[0]}, dir.path(), {}, environment);
  }
  return testing::runProcess(program(), c.arguments, dir.path(), {}, environment);
}

// Expectations here are EXPECT, not ASSERT, so a wrong exit status does not hide a wrong message,
// and the remaining cases and languages still run.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (const Language language : kLanguages) {
      // Stays in force until the end of the loop body, so failures inside `prepare` and `check`
      // also name the case and the language.
      SCOPED_TRACE(std::string(c.what) + ", in " + nameOf(language));
      // Made anew for each language. With a shared directory the Japanese run would find the files
      // of the English one and give different names and counts.
      TempDir dir;
      if (c.prepare) c.prepare(dir);
      const auto result = run(c, dir, language);
      EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
      const Expected& expected = language == Language::english ? c.english : c.japanese;
      EXPECT_NE(result.err.find(expected.err), std::string::npos) << result.err;
      EXPECT_NE(result.out.find(expected.out), std::string::npos) << result.out;
      if (!c.never.empty()) {
        EXPECT_EQ(result.err.find(c.never), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find(c.never), std::string::npos) << result.out;
      }
      // Has to run while `dir` is still in scope, because it looks at the files the program left.
      // It runs even if the expectations above failed.
      if (c.check) c.check(dir, result);
    }
  }
}

// An archive with a nested one ("sub.pak" holding x.txt) and a text entry,
// and a GRP picture beside it.
void archiveAndPicture(TempDir& dir) {
  testing::writeFile(dir.native("data.pak"),
                     buildPak({{"sub.pak", buildPak({{"x.txt", bytesOf("x")}})},
                               {"top.txt", bytesOf("top")}}));
  testing::writeFile(dir.native("other.grp"), picture());
}

// Compares the whole list, so an extra file fails as much as a missing one, and the order counts:
// "data_pak.manifest.json" comes before "data_pak/a.txt" because '.' sorts before '/'.
void expectFiles(TempDir& dir, const std::vector<std::string>& files) {
  EXPECT_EQ(testing::listFiles(dir.native("out")), files);
}

// 1, and operands that look like patterns.
TEST(SecondPass, OperandsArePatternsOnlyAfterIncludeAndExclude) {
  const std::vector<std::string> selected{"convert/other.bmp", "data_pak/sub_pak/x.txt"};
  runCases({
      {"--include GLOB before more files",
       archiveAndPicture,
       {"convert", "-o", "out", "--include", "sub.pak/*", "data.pak", "other.grp"},
       false,
       0,
       {"", "2 of 2 files done, 2 files written"},
       {"", u8"2 個中 2 個のファイルを処理し、2 個のファイルを"},
       "",
       [&](TempDir& dir, const auto&) { expectFiles(dir, selected); }},
      {"--include=GLOB before more files",
       archiveAndPicture,
       {"convert", "-o", "out", "--include=sub.pak/*", "data.pak", "other.grp"},
       false,
       0,
       {},
       {},
       "",
       [&](TempDir& dir, const auto&) { expectFiles(dir, selected); }},
      {"--exclude GLOB before more files",
       archiveAndPicture,
       {"convert", "-o", "out", "--exclude", "top.txt", "data.pak", "other.grp"},
       false,
       0,
       {},
       {},
       "",
       [&](TempDir& dir, const auto&) { expectFiles(dir, selected); }},
      {"list --include GLOB before more files",
       archiveAndPicture,
       {"list", "--include", "sub.pak/*", "data.pak", "other.grp"},
       false,
       0,
       {"", "data.pak: PAK version 5, 2 entries\n"},
       {"", u8"data.pak: PAK バージョン 5、エントリ 2 個\n"}},
      {"an operand that is a pattern's brackets",
       [](TempDir& dir) {
         // A good archive stands before each bracket operand. The brackets are reported as missing
         // files and still count in the total, hence "2 of 4 files done" with exit status 1, and
         // lead.pak must be converted although "[]" failed before it.
         testing::writeFile(dir.native("s.pak"), buildPak({{"s.txt", bytesOf("s")}}));
         testing::writeFile(dir.native("lead.pak"), buildPak({{"l.txt", bytesOf("l")}}));
       },
       {"convert", "-o", "out", "s.pak", "[]", "lead.pak", "[a,b]"},
       false,
       1,
       {"miroha: []: No such file or directory\nmiroha: [a,b]: No such file or directory\n",
        "2 of 4 files done"},
       {u8"miroha: []: そのようなファイルやディレクトリはありません\n", u8"4 個中 2 個"}},
      {"a pattern that is brackets",
       [](TempDir& dir) {
         // One entry is literally named "[]". The pattern "[]" has to select that one and leave
         // a.txt out, rather than be read as an empty list that selects everything or nothing.
         testing::writeFile(dir.native("f.pak"),
                            buildPak({{"[]", bytesOf("b")}, {"a.txt", bytesOf("a")}}));
       },
       {"convert", "-o", "out", "--include", "[]", "f.pak"},
       false,
       0,
       {},
       {},
       "",
       [](TempDir& dir, const auto&) {
         EXPECT_EQ(testing::listFiles(dir.native("out")), std::vector<std::string>{"f_pak/[]"});
       }},
      {"a file named like a command",
       [](TempDir& dir) {
         // The archive has the name of a command and no extension. After "convert" the word must
         // be taken as an operand, and the file must be recognised without ".pak".
         testing::writeFile(dir.native("list"), buildPak({{"l.txt", bytesOf("l")}}));
       },
       {"convert", "-o", "out", "list"},
       false,
       0,
       {"", "1 of 1 file done, 1 file written"},
       {"", u8"1 個中 1 個のファイルを処理し、1 個のファイルを"}},
  });
}

// 2, 3, 4 and 5: names, resuming, log lines and times of written files.
TEST(SecondPass, NamesResumingLogLinesAndTimesAreThoseOfTheOutput) {
  // A GRP picture written as h.bmp, then an entry named h.bmp.
  const auto sameNames = [](TempDir& dir) {
    // Both entries want the name h.bmp, as the picture h.grp changes its extension when written.
    // The first gets it and the second becomes _h.bmp, a clash that shows only if `test` works out
    // output names as convert does.
    testing::writeFile(
        dir.native("x.pak"),
        buildPak({{"h.grp", picture()},
                  {"h.bmp", testing::buildBitmap(samplePicture(2, 2, 24, 2))}}));
  };
  // An entry "bg" before "bg\t.txt": the second goes to a numbered sibling.
  const auto sibling = [](TempDir& dir) {
    // In the source "\\t" is a backslash and a t, not a tab, and the backslash separates
    // directories in entry names. So the second entry needs a directory "bg" where the first has
    // left a file "bg", and it lands in data_pak01/bg/t.txt.
    testing::writeFile(dir.native("data.pak"),
                       buildPak({{"bg", bytesOf("file")}, {"bg\\t.txt", bytesOf("t")}}));
    // The first conversion is part of the preparation: the case itself converts again over its
    // result, and is only meaningful if this one succeeded.
    ASSERT_EQ(testing::runProcess(program(), {"convert", "-q", "-o", "out", "data.pak"},
                                  dir.path())
                  .exitStatus,
              0);
  };
  // Every candidate directory of the archive taken by a file.
  const auto everyNameTaken = [](TempDir& dir) {
    // Files occupy out/g_pak and out/g_pak01 to out/g_pak99, a hundred names in all, so no
    // directory can be made for the archive. "%02d" has to match the program's own numbering, as
    // in data_pak01, or a name would stay free.
    testing::writeFile(dir.native("g.pak"), buildPak({{"p.grp", picture()}}));
    testing::writeFile(dir.native("out/g_pak"), std::string("taken"));
    for (int pass = 1; pass < 100; ++pass) {
      char name[32];
      std::snprintf(name, sizeof name, "out/g_pak%02d", pass);
      testing::writeFile(dir.native(name), std::string("taken"));
    }
  };
  // A FileTime counts ticks of 100 ns from 1601, low half first. The four entries hold no time at
  // all, one tick after the start, the largest value 64 bits can hold, and an ordinary date in
  // 2017.
  const auto times = [](TempDir& dir) {
    testing::writeFile(dir.native("t.pak"),
                       buildPak({{"zero.txt", bytesOf("0"), FileTime{0, 0}},
                                 {"early.txt", bytesOf("1"), FileTime{1, 0}},
                                 {"late.txt", bytesOf("2"), FileTime{0xFFFFFFFF, 0xFFFFFFFF}},
                                 {"plain.txt", bytesOf("3"), unixTime(1500000000)}}));
  };
  // What the file system keeps of `seconds` (it may hold fewer).
  const auto kept = [](TempDir& dir, int64_t seconds) {
    // Sets the time on a scratch file in the same directory and reads it back. Comparing with that
    // instead of the plain number lets the test pass on file systems that clamp dates far in the
    // past or future.
    const std::string probe = dir.native("probe");
    testing::writeFile(probe, std::string("p"));
    // The first stamp is the access time, left alone by UTIME_OMIT; the second is the modification
    // time under test.
    const timespec stamps[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, probe.c_str(), stamps, 0), 0);
    struct stat info {};
    stat(probe.c_str(), &info);
    return static_cast<int64_t>(info.st_mtim.tv_sec);
  };
  runCases({
      {"test -v names what convert writes",
       sameNames,
       {"test", "-v", "x.pak"},
       false,
       0,
       {"", "x_pak/h.bmp\nx_pak/_h.bmp\n"},
       {"", "x_pak/h.bmp\nx_pak/_h.bmp\n"},
       "",
       [](TempDir& dir, const testing::ProcessResult& tested) {
         // Converts the same archive for real and compares names. This run is always in English,
         // even in the Japanese pass, because its summary is found by the words "1 of 1" and cut
         // off there.
         const auto converted =
             testing::runProcess(program(), {"convert", "-v", "-o", ".", "x.pak"}, dir.path(), {},
                                 testing::kEnglish);
         const std::string listed = converted.out.substr(0, converted.out.find("1 of 1"));
         // The tested output may be in either language, so it is cut by content instead: up to and
         // including the line break after "_h.bmp", the last name listed. What remains must equal
         // convert's list exactly.
         EXPECT_EQ(tested.out.substr(0, tested.out.find('\n', tested.out.find("_h.bmp")) + 1),
                   listed);
       }},
      {"--skip-existing over a numbered sibling directory",
       sibling,
       {"convert", "--skip-existing", "-o", "out", "data.pak"},
       false,
       0,
       {"", "0 files written below"},
       {"", u8"0 個のファイルを"},
       "",
       [](TempDir& dir, const auto&) {
         // The directory must look as it did after the first run. If the second run missed the
         // numbered sibling, it would write t.txt again and a further directory such as data_pak02
         // would appear.
         expectFiles(dir, {"data_pak/bg", "data_pak01/bg/t.txt"});
       }},
      {"a picture that finds no name gives one line",
       everyNameTaken,
       {"convert", "-o", "out", "g.pak"},
       false,
       1,
       {"cannot find a free name for the output picture"},
       {u8"出力パスの確定エラー(画像出力)"},
       "",
       [](TempDir&, const testing::ProcessResult& result) {
         // Counts line breaks on standard error: a hundred names were tried, yet one picture may
         // produce just one line.
         EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
       }},
      {"entry times zero, before and after what the file system holds",
       times,
       {"convert", "-o", "out", "t.pak"},
       false,
       0,
       {},
       {},
       "",
       [&](TempDir& dir, const auto&) {
         const auto modified = [&](const char* name) {
           struct stat info {};
           stat(dir.native(std::string("out/t_pak/") + name).c_str(), &info);
           return static_cast<int64_t>(info.st_mtim.tv_sec);
         };
         // No time: the time of writing.
         EXPECT_LE(std::abs(modified("zero.txt") - static_cast<int64_t>(std::time(nullptr))), 60);
         // One tick after 1601 rounds down to the second 1601 began, which is 134774 days before
         // 1970: 134774 x 86400 = 11644473600.
         EXPECT_EQ(modified("early.txt"), kept(dir, -11644473600));
         // The largest tick count, less the ticks up to 1970, divided by ten million ticks a
         // second: about 1.83 x 10^12 seconds, some 58000 years ahead. The subtraction is done
         // unsigned, since the full count does not fit a signed 64-bit number.
         EXPECT_EQ(modified("late.txt"),
                   kept(dir, static_cast<int64_t>((~uint64_t{0} - kUnixEpochTicks) / 10000000)));
         EXPECT_EQ(modified("plain.txt"), 1500000000);
       }},
  });
}

// A child on a terminal: what it drew there (standard output goes nowhere).
struct TerminalRun {
  // An exit status as a shell would give it: the program's own, or 128 plus the signal number if a
  // signal ended it.
  int exitStatus = -1;
  // The raw bytes, control sequences included, so one redrawn line appears here once for each time
  // it was drawn.
  std::string screen;
  // Time from before the fork until the child was reaped. It is longer than the span in which
  // lines were drawn, which makes it usable as an upper bound for their number.
  double seconds = 0;
};

// The child gets a pseudo-terminal as its standard input and standard error. The default width of
// 200 columns leaves room for the full progress line; a narrow value tests how it is shortened.
TerminalRun runOnTerminal(const std::vector<std::string>& arguments, const Environment& environment,
                          const std::string& directory, unsigned short columns = 200) {
  std::vector<std::string> variables;
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string entry(*at);
    const std::string name = entry.substr(0, entry.find('='));
    // Locale variables of whoever runs the tests are dropped before the wanted ones are added. An
    // inherited LC_ALL or LANGUAGE could otherwise win over the language of the case.
    if (name != "LANGUAGE" && name != "LANG" && !name.starts_with("LC_")) variables.push_back(entry);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  timespec started{};
  clock_gettime(CLOCK_MONOTONIC, &started);
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  const std::string path = program();
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    // The child leaves by _exit, never by return or exit: it is a copy of the test process and
    // must not go on with the tests or flush their buffers. 127 is the shell's status for a
    // command that could not be run.
    if (chdir(directory.c_str()) != 0) _exit(127);
    // Only standard output is sent away, so what reaches the screen is what the program writes to
    // the terminal through standard error.
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, 1);
    // The pointers refer to strings owned by `path`, `arguments` and `variables`, which live until
    // execve replaces the process. execve takes non-const pointers, hence the casts, and needs the
    // closing null in both arrays.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  TerminalRun run;
  char buffer[4096];
  // Reads until the child's side of the terminal is closed, and only then waits. Waiting first
  // could hang: a child that fills the terminal's buffer blocks until somebody reads it.
  while (true) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child has gone
    run.screen.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  timespec ended{};
  clock_gettime(CLOCK_MONOTONIC, &ended);
  // The nanosecond part may be negative and the sum still comes out right: from 1.9 s to 3.1 s
  // gives 2 - 0.8 = 1.2.
  run.seconds = static_cast<double>(ended.tv_sec - started.tv_sec) +
                static_cast<double>(ended.tv_nsec - started.tv_nsec) / 1e9;
  return run;
}

// 6: the progress line counts each entry once, knows its total from the
// index, says how far the job is and how fast, and is drawn at most ten
// times a second; -q draws none of it.
TEST(SecondPass, TheProgressLineCountsEachEntryOnceAndSaysHowFarTheJobIs) {
  TempDir dir;
  std::vector<PakEntrySpec> entries;
  // Two entries a round make the 6000 the line must show as its total. Pictures and texts
  // alternate, so converted and copied entries are both counted, and the number is large enough
  // for several draws.
  for (int i = 0; i < 3000; ++i) {
    entries.push_back({numberedName("p", i, ".grp"), picture(i + 1)});
    entries.push_back({numberedName("t", i, ".txt"), bytesOf(std::string(300, 'a'))});
  }
  testing::writeFile(dir.native("big.pak"), buildPak(entries));
  for (const Language language : kLanguages) {
    SCOPED_TRACE(nameOf(language));
    // Both languages use the one directory, as the archive is costly to build. Without this the
    // second run would find its names taken.
    fs::remove_all(dir.native("out"));
    const TerminalRun drawn =
        runOnTerminal({"convert", "-j", "1", "-o", "out", "big.pak"}, environmentOf(language),
                      dir.path());
    EXPECT_EQ(drawn.exitStatus, 0);
    // The groups are, in order: percent, files done and in total, entries done and in total, bytes
    // written, speed, time left. Both patterns must keep this numbering, as the loop below reads
    // the groups by number.
    const std::regex line(language == Language::english
                              ? R"((\d+)%  files (\d+)/(\d+)  entries (\d+)/(\d+)  ([0-9.]+ [kMG]?B) written  (\S+ ?\S*)/s  (\S+) left)"
                              : u8R"((\d+)%  ファイル (\d+)/(\d+)  エントリ (\d+)/(\d+)  ([0-9.]+ [kMG]?B) 書き出し  (\S+ ?\S*)/秒  残り (\S+))");
    size_t draws = 0;
    // Starts below zero so that a first draw with 0 entries done passes. After that the count may
    // stand still but not fall.
    int lastDone = -1;
    for (auto at = std::sregex_iterator(drawn.screen.begin(), drawn.screen.end(), line);
         at != std::sregex_iterator(); ++at) {
      const std::smatch& match = *at;
      ++draws;
      EXPECT_EQ(match[3].str(), "1");
      // Every entry once, known once the index is read (0 before it is).
      if (match[5].str() != "0") {
        EXPECT_EQ(match[5].str(), "6000");
      }
      const int done = std::stoi(match[4].str());
      EXPECT_LE(done, 6000);
      EXPECT_GE(done, lastDone);
      lastDone = done;
      EXPECT_LE(std::stoi(match[1].str()), 100);
    }
    EXPECT_GE(draws, 1u) << drawn.screen.substr(0, 400);
    // At ten draws a second a run of 1.5 s may show 15, plus 2 to spare for a draw at the start
    // and one at the end.
    EXPECT_LE(draws, static_cast<size_t>(drawn.seconds * 10) + 2);

    fs::remove_all(dir.native("out"));
    const TerminalRun quiet =
        runOnTerminal({"convert", "-q", "-o", "out", "big.pak"}, environmentOf(language), dir.path());
    EXPECT_EQ(quiet.exitStatus, 0);
    // Completely empty, so -q must not even send the sequence that clears the line.
    EXPECT_EQ(quiet.screen, "");
  }
}

// Progress is reckoned by the entries' sizes as the index tells them: after
// thousands of tiny entries, with one huge entry still to come, the job is
// barely begun. On a narrow terminal the counts go before the time left.
TEST(SecondPass, TheProgressLineCountsBytesAndKeepsTheTimeLeftLongest) {
  TempDir dir;
  std::vector<PakEntrySpec> entries;
  constexpr int kTiny = 20000;
  for (int i = 0; i < kTiny; ++i)
    entries.push_back({numberedName("t", i, ".dat"), bytesOf("tiny")});
  // 48 MiB against 20000 x 4 = 80000 bytes of tiny entries, so by size those are about 0.16
  // percent of the job, although by number they are nearly all of it.
  Bytes huge(48u << 20);
  // Puts one byte into each 4096-byte stretch, its running number modulo 256, so that the entry is
  // not one long run of zeros.
  for (size_t i = 0; i < huge.size(); i += 4096) huge[i] = static_cast<uint8_t>(i >> 12);
  entries.push_back({"huge.dat", std::move(huge)});
  testing::writeFile(dir.native("big.pak"), buildPak(entries));
  const std::regex line(R"((\d+)%  files (\d+)/(\d+)  entries (\d+)/(\d+)  )");
  fs::remove_all(dir.native("out"));
  const TerminalRun wide = runOnTerminal({"convert", "-j", "1", "-o", "out", "big.pak"},
                                         environmentOf(Language::english), dir.path());
  EXPECT_EQ(wide.exitStatus, 0);
  size_t midway = 0;
  for (auto at = std::sregex_iterator(wide.screen.begin(), wide.screen.end(), line);
       at != std::sregex_iterator(); ++at) {
    const int done = std::stoi((*at)[4].str());
    // Keeps only draws with some tiny entries done and the huge one not: 20001 done means it is
    // finished, and a total of 0 means the index is not read yet. A percentage taken from entry
    // counts would read up to 99 here, where at most 1 is allowed.
    if (done == 0 || done > kTiny || (*at)[5].str() == "0") continue;
    // Tiny entries done, the huge one not: 80 KB of some 48 MB.
    ++midway;
    EXPECT_LE(std::stoi((*at)[1].str()), 1) << (*at)[0].str();
  }
  // Makes sure at least one such draw was seen; otherwise the loop would have passed without
  // checking anything.
  EXPECT_GE(midway, 1u) << wide.screen.substr(0, 600);
  // Narrow: only the percent and the time left, never cut.
  fs::remove_all(dir.native("out"));
  const TerminalRun narrow = runOnTerminal({"convert", "-j", "1", "-o", "out", "big.pak"},
                                           environmentOf(Language::english), dir.path(), 24);
  EXPECT_EQ(narrow.exitStatus, 0);
  // The file count is optional, as it may or may not fit in 24 columns. Entries, bytes and speed
  // are not allowed for, so a line that still shows them fails.
  const std::regex brief(R"(\d+%  (files \d+/\d+  )?\S+ left)");
  size_t draws = 0;
  // Each draw begins with a carriage return and "erase to the end of the line", 4 bytes together.
  // The screen is split there, and a piece runs from after one such sequence to the next, or to
  // the end after the last.
  for (size_t at = narrow.screen.find("\r\x1b[K"); at != std::string::npos;) {
    const size_t next = narrow.screen.find("\r\x1b[K", at + 1);
    const std::string drawn =
        narrow.screen.substr(at + 4, next == std::string::npos ? std::string::npos : next - at - 4);
    // Moves on before the `continue` below; set any later, an empty piece would be looked at
    // forever.
    at = next;
    if (drawn.empty()) continue;  // cleared at the end
    ++draws;
    // regex_match must cover the whole piece, so a time left that was cut off at the edge is
    // caught, which a search would miss.
    EXPECT_TRUE(std::regex_match(drawn, brief)) << drawn;
  }
  EXPECT_GE(draws, 1u) << narrow.screen.substr(0, 400);
}

// 7: one language per locale, the parser's complaints and the help
// included; an unknown command or option suggests the nearest one.
TEST(SecondPass, EveryTextIsInTheLocalesLanguage) {
  // Most of these cases prepare nothing: the mistakes must be reported, with status 2, before the
  // named file is looked for. The forbidden texts are other wordings for the same complaint or
  // help entry, which must not appear beside the expected one.
  runCases({
      {"options that exclude each other",
       nullptr,
       {"convert", "-v", "-q", "x"},
       false,
       2,
       {"miroha convert: --verbose and --quiet cannot be used together\n"
        "See 'miroha help convert'.\n"},
       {u8"miroha convert: --verbose と --quiet は一緒に使えません\n"
        u8"詳しくは 'miroha help convert' を参照してください。\n"}},
      {"an operand too many",
       nullptr,
       {"grp", "encode", "a", "b", "c"},
       false,
       2,
       {"miroha grp encode: unexpected operand 'c'\n"},
       {u8"miroha grp encode: 余分な引数 'c' があります\n"},
       "not expected"},
      {"a misspelt command",
       nullptr,
       {"conver", "x"},
       false,
       2,
       {"miroha: 'conver' is not a miroha command; did you mean 'convert'?\n"},
       {u8"miroha: 'conver' は miroha のコマンドではありません。'convert' のことですか?\n"}},
      {"a misspelt option",
       nullptr,
       {"list", "--jsn", "x"},
       false,
       2,
       {"miroha list: unknown option '--jsn'; did you mean '--json'?\n"},
       {u8"miroha list: '--jsn' は不明なオプションです。'--json' のことですか?\n"},
       "not expected"},
      {"an option without its value",
       nullptr,
       {"convert", "x", "-o"},
       false,
       2,
       {"miroha convert: option -o needs a value\n"},
       {u8"miroha convert: オプション -o には値が必要です\n"},
       "required"},
      {"the help of a command",
       nullptr,
       {"help", "convert"},
       false,
       0,
       {"", "Usage: miroha convert [OPTIONS] [--] FILE...\n"},
       {"", u8"使い方: miroha convert [オプション] [--] FILE...\n"},
       "Excludes"},
      {"the help of a command with a checked option",
       nullptr,
       {"grp", "encode", "--help"},
       false,
       0,
       {"", "  --depth 8|24|32       bits per pixel"},
       {"", u8"  --depth 8|24|32       1 画素のビット数"},
       "{8,24,32}"},
  });
  // Japanese help has no English words of the parser left in it.
  const auto help = testing::runProcess(program(), {"help", "convert"}, "", {},
                                        testing::kJapaneseLocale);
  // The option descriptions and headings are searched for leftover English words in any place, so
  // these words may not be used in the Japanese help at all.
  for (const char* english : {"Usage", "Options", "Positionals", "REQUIRED", "default"}) {
    EXPECT_EQ(help.out.find(english), std::string::npos) << english;
  }
  // Under C every line is English, the system's reason too.
  TempDir dir;
  // A plain file stands where the output directory should be. x.pak does not exist either, and
  // because the whole of standard error is compared, the run must stop at the directory without a
  // line about x.pak.
  testing::writeFile(dir.native("afile"), std::string("a file"));
  const auto underC =
      testing::runProcess(program(), {"convert", "-o", "afile", "x.pak"}, dir.path(), {},
                          {{"LC_ALL", "C"}});
  EXPECT_EQ(underC.err, "miroha: cannot create the output directory afile: Not a directory\n");
}

// 8: a file nothing takes is refused with the reason of the format it most
// likely is; list shows a picture.
TEST(SecondPass, RefusalsSayWhyAndListShowsAPicture) {
  // A version-5 archive cut short in its index.
  const auto truncated = [](TempDir& dir) {
    Bytes archive = buildPak({{"a.txt", bytesOf("alpha")}, {"b.txt", bytesOf("beta")}});
    // Drops the last 10 bytes. The index lies at the end of the archive, so the start of the file,
    // with its signature, stays whole and the format can still be named.
    archive.resize(archive.size() - 10);
    testing::writeFile(dir.native("cut.pak"), archive);
  };
  // An entry larger than the data area: it overlaps the index.
  const auto overlapping = [](TempDir& dir) {
    PakEntrySpec big{"big.bin", Bytes(100, 7)};
    // The index claims 150 bytes for an entry that has only 100 stored, so 50 of them would lie
    // outside the data area.
    big.size = 150;
    testing::writeFile(dir.native("over.pak"),
                       buildPak({big}, {.index = testing::PakIndexStorage::unpacked}));
  };
  runCases({
      {"an archive cut short",
       truncated,
       {"convert", "-o", "out", "cut.pak"},
       false,
       1,
       {"): by its signature a PAK version 5 archive, but its index runs past the end of the file "
        "(the file is cut short)\n"},
       {u8"): 署名からはPAKバージョン5のアーカイブですが、インデックスがファイルの終わりを越えています "
        u8"(ファイルが途中で切れています)\n"},
       "",
       [](TempDir&, const testing::ProcessResult& result) {
         // rfind with position 0 tests for a prefix. The table pins the reason from "): " onwards;
         // this pins the beginning of the message, in either language, and leaves the text between
         // the two open.
         EXPECT_EQ(result.err.rfind("unsupported file: neither a PAK archive nor a GRP picture (", 0) == 0 ||
                       result.err.rfind(u8"対応していないファイルです(", 0) == 0,
                   true)
             << result.err;
       }},
      {"an archive whose entries overlap its index",
       overlapping,
       {"test", "over.pak"},
       false,
       1,
       {"by its signature a PAK version 5 archive, but its entries claim more bytes than the data "
        "area holds"},
       {u8"署名からはPAKバージョン5のアーカイブですが、エントリの大きさの合計がデータ領域より大きく"}},
      {"list of an archive cut short says why, as convert does",
       truncated,
       {"list", "cut.pak"},
       false,
       1,
       {"): by its signature a PAK version 5 archive, but its index runs past the end of the file "
        "(the file is cut short)\n"},
       {u8"): 署名からはPAKバージョン5のアーカイブですが、インデックスがファイルの終わりを越えています"}},
      {"list of a GRP picture",
       [](TempDir& dir) { testing::writeFile(dir.native("p.grp"), picture()); },
       {"list", "p.grp"},
       false,
       0,
       {"", "p.grp: GRP picture, 4 x 3, 24 bits per pixel, packed\n"},
       {"", u8"p.grp: GRP 画像、4 × 3、24 ビット、圧縮あり\n"}},
  });
}

// 9: the summary counts what went under another name and what was skipped;
// an interrupt says how far the job got.
TEST(SecondPass, TheSummarySaysWhatHappened) {
  runCases({
      {"two entries of one name",
       [](TempDir& dir) {
         // Neither entry may be lost: both are written, the second under another name, and the run
         // still counts as a success with status 0.
         testing::writeFile(dir.native("d.pak"),
                            buildPak({{"a.txt", bytesOf("1")}, {"a.txt", bytesOf("2")}}));
       },
       {"convert", "-o", "out", "d.pak"},
       false,
       0,
       {"", ", 1 of them under another name because theirs was taken\n"},
       {"", u8"(うち 1 個は、名前が使われていたので別の名前で書き出しました)\n"}},
  });
  // The line counts the files finished: one cut short is not (the third of
  // three, stopped in the middle, was counted "3 of 3").
  TempDir dir;
  std::vector<PakEntrySpec> entries;
  // Enough entries that the program is still far from finished when the tenth file appears and the
  // interrupt follows.
  for (int i = 0; i < 20000; ++i) entries.push_back({numberedName("e", i), bytesOf("x")});
  testing::writeFile(dir.native("many.pak"), buildPak(entries));
  testing::writeFile(dir.native("small.pak"), buildPak({{"a.txt", bytesOf("a")}}));
  struct Interrupted {
    const char* what;
    std::vector<std::string> files;
    std::string directory;  // interrupted once ten files are in it
    const char* english;
    const char* japanese;
  };
  // In the second case the directory watched belongs to many.pak, not to "out" as a whole, so the
  // interrupt comes when both small archives are done and the third file is under way: 2 of 3.
  const std::vector<Interrupted> interrupted = {
      {"in the first file", {"many.pak", "many.pak", "many.pak"}, "out", "0 of 3", u8"3 個中 0 個"},
      {"in the third file",
       {"small.pak", "small.pak", "many.pak"},
       "out/many_pak",
       "2 of 3",
       u8"3 個中 2 個"},
  };
  for (const Interrupted& c : interrupted) {
    for (const Language language : kLanguages) {
      SCOPED_TRACE(std::string(c.what) + " " + nameOf(language));
      // The directory outlives all four runs. Files left from the run before would satisfy the
      // ten-file condition at once and interrupt the program too early.
      fs::remove_all(dir.native("out"));
      std::vector<std::string> arguments = {"convert", "-o", dir.native("out")};
      arguments.insert(arguments.end(), c.files.begin(), c.files.end());
      const auto result = testing::runProcess(
          program(), arguments, dir.path(),
          [&] {
            // Asks whether the directory exists before listing it, since the program creates it
            // only after it has started.
            return fs::is_directory(dir.native(c.directory)) &&
                   testing::listFiles(dir.native(c.directory)).size() >= 10;
          },
          environmentOf(language));
      // 130 is 128 plus 2, the number of SIGINT.
      EXPECT_EQ(result.exitStatus, 130);
      // The two languages put the count in different places of the sentence, so each is assembled
      // whole rather than from a common frame.
      const std::string said =
          language == Language::english
              ? std::string("miroha: interrupted after ") + c.english + " files"
              : std::string("miroha: ") + c.japanese + u8"のファイルを処理したところで中断しました";
      EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
    }
  }
}

// 10 and 11: an earlier unpack, pack's additions, standard input.
TEST(SecondPass, EarlierUnpacksAndStandardInput) {
  const auto unpacked = [](TempDir& dir) {
    testing::writeFile(dir.native("data.pak"), buildPak({{"a.txt", bytesOf("alpha")}}));
    ASSERT_EQ(testing::runProcess(program(), {"unpack", "-q", "-o", "out", "data.pak"}, dir.path())
                  .exitStatus,
              0);
  };
  const auto archive = [](TempDir& dir) {
    testing::writeFile(dir.native("data.pak"), buildPak({{"a.txt", bytesOf("alpha")}}));
  };
  runCases({
      {"unpack over an earlier unpack",
       unpacked,
       {"unpack", "-o", "out", "data.pak"},
       false,
       1,
       {"miroha: out/data_pak holds an earlier unpack (--force replaces it whole, "
        "--skip-existing finishes it)\n"},
       {u8"miroha: out/data_pak に前の展開があります"},
       "",
       [](TempDir& dir, const auto&) {
         // Where convert would turn to a numbered sibling, unpack refuses: the earlier result and
         // its manifest are still there and no data_pak01 has been added.
         expectFiles(dir, {"data_pak.manifest.json", "data_pak/a.txt"});
       }},
      {"pack of a file the manifest does not list",
       [&](TempDir& dir) {
         // Starts from a complete unpack and then adds a file. Of the 2 entries packed, a.txt is
         // known to the manifest and new.txt is the 1 reported as not listed.
         unpacked(dir);
         testing::writeFile(dir.native("out/data_pak/new.txt"), std::string("new"));
       },
       {"pack", "--manifest", "out/data_pak.manifest.json", "-o", "re.pak", "out/data_pak"},
       false,
       0,
       {"", "2 entries written to re.pak, 1 of them a file the manifest does not list\n"},
       {"", u8"(うち 1 個はマニフェストにないファイルです)\n"}},
      {"list - from a pipe",
       archive,
       {"cat data.pak | \"$MIROHA\" list -"},
       true,
       0,
       {"", "-: PAK version 5, 1 entry\n"},
       {"", u8"-: PAK バージョン 5、エントリ 1 個\n"}},
      {"test - from a file",
       archive,
       {"\"$MIROHA\" test - < data.pak"},
       true,
       0,
       {"", "1 of 1 file tested, 1 file would be written"},
       {"", u8"1 個中 1 個のファイルを検査しました"}},
      {"convert - from a pipe",
       archive,
       {"cat data.pak | \"$MIROHA\" convert -o out -"},
       true,
       0,
       {},
       {},
       "",
       [](TempDir& dir, const auto&) { expectFiles(dir, {"stdin/a.txt"}); }},
      {"convert -o -",
       archive,
       {"convert", "-o", "-", "data.pak"},
       false,
       2,
       {"miroha convert: the output directory cannot be - (standard output); write ./- for a "
        "directory named -\n"},
       {u8"miroha convert: 出力ディレクトリに - (標準出力) は使えません"},
       "",
       [](TempDir& dir, const auto&) { EXPECT_FALSE(testing::exists(dir.native("-"))); }},
  });
}

// Listings that tell every entry apart, and messages that mislead.
TEST(SecondPass, ListingsTellEveryEntryApartAndMessagesDoNotMislead) {
  // In the last case the name holds a backslash followed by a t. The message must show the
  // backslash doubled, so that it cannot be taken for a tab, and as it is part of a path the
  // expected text is the same in both languages.
  runCases({
      {"stored names that show as one",
       [](TempDir& dir) {
         // One name begins with the byte 0x80, the other with the three characters "%80", so an
         // escaped display shows them alike. The hexadecimal storedName tells them apart: 80
         // against 253830, then 2e747874 for ".txt". Each language's run looks for one of the two.
         testing::writeFile(dir.native("a\xff.pak"),
                            buildPak({{"\x80.txt", bytesOf("1")}, {"%80.txt", bytesOf("2")}}));
       },
       {"list", "--json", "a\xff.pak"},
       false,
       0,
       {"", "\"storedName\": \"802e747874\""},
       {"", "\"storedName\": \"2538302e747874\""},
       "",
       [](TempDir&, const testing::ProcessResult& result) {
         EXPECT_NE(result.out.find("\"fileBytes\": \"61ff2e70616b\""), std::string::npos)
             << result.out;
       }},
      {"a BMP cut short",
       [](TempDir& dir) {
         Bytes bitmap = testing::buildBitmap(samplePicture(8, 8, 24, 3));
         // The 8 x 8 pixels at 24 bits take 192 bytes by themselves, so 70 bytes end inside the
         // pixel data, after the headers.
         bitmap.resize(70);
         testing::writeFile(dir.native("in.bmp"), bitmap);
       },
       {"grp", "encode", "in.bmp", "out.grp"},
       false,
       1,
       {"in.bmp: the BMP file is damaged or cut short\n"},
       {u8"in.bmp: BMP ファイルが壊れているか、途中で切れています\n"},
       "BMP3"},
      {"a PNG cut short",
       [](TempDir& dir) {
         // Needs ImageMagick's convert on the machine, which is not miroha's command of that name;
         // it supplies an ordinary PNG to cut.
         const auto made = testing::runProcess("convert", {"-size", "4x4", "xc:red", "in.png"},
                                               dir.path());
         ASSERT_EQ(made.exitStatus, 0);
         Bytes png = testing::readFile(dir.native("in.png"));
         // The PNG signature takes 8 bytes and the header chunk 25, together 33. Cutting at 40
         // keeps both, so the file is still recognised as a PNG and breaks off in the chunk after
         // them.
         png.resize(40);
         testing::writeFile(dir.native("in.png"), png);
       },
       {"grp", "encode", "in.png", "out.grp"},
       false,
       1,
       {"in.png: the PNG file is damaged or cut short\n"},
       {u8"in.png: PNG ファイルが壊れているか、途中で切れています\n"},
       "neither"},
      {"an output directory below a dangling link",
       [](TempDir& dir) {
         archiveAndPicture(dir);
         // The target is never created. Making "dangling" as a directory then fails because the
         // link itself is there, and the system's bare "File exists" would mislead, so the message
         // has to name the link.
         fs::create_symlink(dir.native("nowhere"), dir.native("dangling"));
       },
       {"convert", "-o", "dangling/x", "data.pak"},
       false,
       1,
       {"miroha: cannot create the output directory dangling/x: dangling is a symbolic link to "
        "something that does not exist\n"},
       {u8"dangling は存在しないものを指すシンボリックリンクです\n"},
       "File exists"},
      {"a backslash in a name",
       [](TempDir& dir) { testing::writeFile(dir.native("a\\tb.txt"), std::string("text")); },
       {"convert", "-o", "out", "a\\tb.txt"},
       false,
       1,
       {"/a\\\\tb.txt)"},
       {"/a\\\\tb.txt)"}},
  });
}

}  // namespace
}  // namespace miroha
