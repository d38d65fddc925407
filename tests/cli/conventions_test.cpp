// What a user of the command line relies on, through the real program: the
// language chosen by the locale, every input tried, the output directory
// checked first, names escaped, and the usual answers to help, version and
// unknown commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "output/image_encoders.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

// The picture formats of the encoder table as the English texts list them.
std::string englishFormatList() {
  const std::vector<std::string> names = imageFormatNames();
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  return list;
}

namespace fs = std::filesystem;
using testing::buildPak;
using testing::Environment;
using testing::kEnglish;
using testing::programPath;
using testing::runProcess;
using testing::TempDir;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Gives each test an empty directory of its own and runs the program inside it, so relative
// operands and output directories land there.
class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* locale : {"ja_JP.UTF-8", "ja_JP.EUC-JP", "en_US.UTF-8"}) {
      // A fatal failure in SetUp keeps the test body from running, so a machine without the
      // locales reports this reason instead of a string of wrong messages.
      ASSERT_TRUE(testing::localeInstalled(locale))
          << locale << " is not installed: run scripts/setup.sh";
    }
  }

  testing::ProcessResult miroha(const std::vector<std::string>& arguments,
                                const Environment& environment = {}) {
    return runProcess(programPath("miroha"), arguments, dir.path(), {}, environment);
  }

  TempDir dir;
};

// One core message and one system reason in each language: Japanese under a
// Japanese locale, English under every other, C and POSIX included, so that
// no line mixes the two; and gettext's order: LANGUAGE (not under C), then
// LC_ALL, then LC_MESSAGES, then LANG.
TEST_F(Conventions, TheLocaleChoosesTheLanguageOfEveryLine) {
  testing::writeFile(dir.native("notes.txt"), std::string("plain text\n"));
  const std::string japanese =
      u8"miroha: gone.pak: そのようなファイルやディレクトリはありません\n"
      u8"対応していないファイルです(" +
      dir.native("notes.txt") + ")\n";
  const std::string english =
      "miroha: gone.pak: No such file or directory\n"
      "unsupported file: neither a PAK archive nor a GRP picture (" +
      dir.native("notes.txt") + ")\n";
  const std::string japaneseSummary = u8"2 個中 1 個のファイルを処理し、0 個のファイルを " +
                                      dir.native("out") + u8" 以下に書き出しました\n";
  const std::string englishSummary =
      "1 of 2 files done, 0 files written below " + dir.native("out") + "\n";
  struct Case {
    Environment environment;
    std::string err;
    std::string out;
  } cases[] = {
      {{{"LC_ALL", "C"}}, english, englishSummary},
      {{{"LANG", "POSIX"}}, english, englishSummary},
      {{{"LANG", "C.UTF-8"}}, english, englishSummary},
      // A language the program does not speak.
      {{{"LANG", "fr_FR.UTF-8"}}, english, englishSummary},
      {{{"LC_ALL", "ja_JP.UTF-8"}}, japanese, japaneseSummary},
      // Not a UTF-8 locale: the output is UTF-8 all the same.
      {{{"LC_ALL", "ja_JP.EUC-JP"}}, japanese, japaneseSummary},
      {kEnglish, english, englishSummary},
      {{{"LANG", "en_US.UTF-8"}}, english, englishSummary},
      {{{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, english, englishSummary},
      {{{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, japanese, japaneseSummary},
      {{{"LANGUAGE", "en"}, {"LC_ALL", "ja_JP.UTF-8"}}, english, englishSummary},
      {{{"LANGUAGE", "ja"}, {"LANG", "en_US.UTF-8"}}, japanese, japaneseSummary},
      // The first language of the list the program speaks.
      {{{"LANGUAGE", "fr:ja:en"}, {"LANG", "fr_FR.UTF-8"}}, japanese, japaneseSummary},
      // Under C gettext ignores LANGUAGE, and so does the program.
      {{{"LANGUAGE", "ja"}, {"LC_ALL", "C"}}, english, englishSummary},
  };
  for (const Case& c : cases) {
    const auto result = miroha({"convert", "-o", "out", "notes.txt", "gone.pak"}, c.environment);
    const std::string where = c.environment.begin()->first + "=" + c.environment.begin()->second;
    EXPECT_EQ(result.exitStatus, 1) << where;
    EXPECT_EQ(result.err, c.err) << where;
    EXPECT_EQ(result.out, c.out) << where;
  }
}

TEST_F(Conventions, EveryInputIsTriedAndEachBadOneIsNamedWithItsReason) {
  testing::writeFile(dir.native("a.pak"), buildPak({{"one.txt", bytesOf("1")}}));
  testing::writeFile(dir.native("b.pak"), buildPak({{"two.txt", bytesOf("2")}}));
  std::filesystem::create_directory(dir.native("somedir"));
  const auto result =
      miroha({"convert", "-o", "out", "a.pak", "missing.pak", "somedir", "b.pak"}, kEnglish);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "miroha: missing.pak: No such file or directory\n"
            "miroha: somedir: Is a directory\n");
  EXPECT_EQ(result.out, "2 of 4 files done, 2 files written below " + dir.native("out") + "\n");
  const std::vector<std::string> expected{"a_pak/one.txt", "b_pak/two.txt"};
  EXPECT_EQ(testing::listFiles(dir.native("out")), expected);
}

TEST_F(Conventions, AnOutputDirectoryThatCannotBeMadeIsOneLineBeforeAnythingStarts) {
  testing::writeFile(dir.native("a.pak"), buildPak({{"one.txt", bytesOf("1")}}));
  // A regular file where a parent directory is needed makes creating plain/out fail with ENOTDIR.
  // The archive itself is sound, so the output directory is the only cause of failure.
  testing::writeFile(dir.native("plain"), std::string("a file"));
  const auto result = miroha({"convert", "-o", "plain/out", "a.pak"}, kEnglish);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "miroha: cannot create the output directory plain/out: Not a directory\n");
  // No summary either: the run ends before any input is counted.
  EXPECT_EQ(result.out, "");
}

// Modes do not stop root, so as root the program runs as nobody.
TEST_F(Conventions, AnOutputDirectoryThatCannotBeWrittenIsOneLineBeforeAnythingStarts) {
  testing::writeFile(dir.native("a.pak"), buildPak({{"one.txt", bytesOf("1")}}));
  std::filesystem::create_directory(dir.native("locked"));
  // Read and search permission stay, only writing is taken away, so the directory can still be
  // listed at the end.
  ASSERT_EQ(chmod(dir.native("locked").c_str(), 0555), 0);
  // When the program runs as another user, that user must be able to enter the temporary directory
  // and read the archive; otherwise a different error would come up.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.native("a.pak").c_str(), 0644), 0);
  std::vector<std::string> arguments{"convert", "-o", "locked", "a.pak"};
  std::string program = programPath("miroha");
  if (geteuid() == 0) {
    const char* setpriv = "/usr/bin/setpriv";
    if (access(setpriv, X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    // The program's path goes in front of its own arguments here, which is why program is replaced
    // by setpriv only afterwards. The result is setpriv, its options, --, miroha, convert and the
    // rest.
    arguments.insert(arguments.begin(),
                     {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program});
    program = setpriv;
    // A build tree under a private home directory may be closed to this user. Asking for the
    // version first tells that case apart from the refusal under test.
    const auto probe = runProcess(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups",
                                            "--", programPath("miroha"), "-V"});
    if (probe.exitStatus != 0) {
      GTEST_SKIP() << "user nobody cannot run the program from this build tree";
    }
  }
  const auto result = runProcess(program, arguments, dir.path(), {}, kEnglish);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "miroha: cannot write to the output directory locked: Permission denied\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(testing::listFiles(dir.native("locked")).empty());
}

// An entry whose bytes lie past the end of the archive fails to read; its
// name carries ESC, CR and LF, which reach the log line visibly escaped.
TEST_F(Conventions, ControlCharactersInNamesAreShownEscaped) {
  std::vector<testing::PakEntrySpec> entries{
      {"ok.bin", std::vector<uint8_t>(40, 1)},
      {"red\x1b[31m\r\nline.bin", std::vector<uint8_t>(8, 2)}};
  // Only the second entry is given a false offset; ok.bin stays readable, so a single error line
  // is expected.
  entries[1].offset = 100;
  testing::PakOptions options;
  options.dataFirst = false;
  options.unclaimedBytes = 20;
  testing::writeFile(dir.native("cut.pak"), buildPak(entries, options));
  const auto result = miroha({"convert", "-o", "out", "cut.pak"}, testing::kJapaneseLocale);
  EXPECT_EQ(result.exitStatus, 1);
  // The doubled backslashes stand for visible text: ESC arrives as the four characters \x1b, and
  // CR and LF as \r and \n, so the name cannot break the log line in two.
  EXPECT_EQ(result.err, u8"データ読み込みエラー(PAKV5データ展開)(" + dir.native("cut.pak") +
                            "/red\\x1b[31m\\r\\nline.bin)\n");
}

// A failed write names the system's reason after the message (a file size
// limit makes the write fail with EFBIG).
TEST_F(Conventions, AFailedWriteGivesTheSystemsReasonAfterTheMessage) {
  // 3 MiB, well above the 1 MiB that the limit below allows for one file.
  testing::writeFile(dir.native("data.pak"),
                     buildPak({{"big.bin", std::vector<uint8_t>(3 << 20, 0x5A)}}));
  struct Case {
    Environment environment;
    std::string message;
    std::string reason;
  } cases[] = {
      {{}, "error writing the output file (", "File too large"},
      {testing::kJapaneseLocale,
       u8"出力ストリームへの書き込みエラー(ファイル出力)(",
       u8"ファイルが大きすぎます"},
      {kEnglish, "error writing the output file (", "File too large"},
  };
  for (const Case& c : cases) {
    // Removed before each run, so that what an earlier run left behind has no part in the next.
    std::filesystem::remove_all(dir.native("out"));
    // The program's path is passed as $0. exec puts the program in the shell's place, so it
    // inherits the limit and its own exit status comes back. Going past the limit also raises
    // SIGXFSZ, which by default ends a process, so status 1 with a message means the program
    // outlived the signal.
    const auto result = runProcess(
        "/bin/bash",
        {"-c", "ulimit -f 1024 && exec \"$0\" convert -o out data.pak", programPath("miroha")},
        dir.path(), {}, c.environment);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.message + dir.native("data.pak") + "/big.bin): " + c.reason + "\n");
  }
}

TEST_F(Conventions, HelpVersionAndUnknownCommandsGiveTheUsualAnswers) {
  const auto overview = miroha({"help"});
  EXPECT_EQ(overview.exitStatus, 0);
  EXPECT_EQ(overview.out.rfind("Usage: miroha COMMAND", 0), 0u) << overview.out;
  for (const char* command :
       {"convert", "test", "list", "unpack", "pack", "grp encode", "grp decode", "help"}) {
    EXPECT_NE(overview.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
  EXPECT_EQ(miroha({"--help"}).out, overview.out);

  // Alone, the overview is a usage error and goes to standard error.
  const auto alone = miroha({});
  EXPECT_EQ(alone.exitStatus, 2);
  EXPECT_EQ(alone.err, overview.out);
  EXPECT_EQ(alone.out, "");

  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"convert"}, {"list"}, {"pack"}, {"grp", "encode"}}) {
    std::vector<std::string> viaHelp{"help"};
    viaHelp.insert(viaHelp.end(), command.begin(), command.end());
    std::vector<std::string> viaOption = command;
    viaOption.push_back("--help");
    const auto a = miroha(viaHelp);
    const auto b = miroha(viaOption);
    EXPECT_EQ(a.exitStatus, 0) << command[0];
    EXPECT_EQ(b.exitStatus, 0) << command[0];
    EXPECT_EQ(a.out, b.out) << command[0];
    EXPECT_NE(a.out.find("Usage: miroha " + command[0]), std::string::npos) << a.out;
  }
  const std::string convertHelp = miroha({"help", "convert"}).out;
  for (const char* fact : {"(default: bmp)", "(default: 9)", "(default: the current directory)"}) {
    EXPECT_NE(convertHelp.find(fact), std::string::npos) << fact;
  }

  for (const char* version : {"-V", "--version"}) {
    const auto answer = miroha({version});
    EXPECT_EQ(answer.exitStatus, 0);
    EXPECT_EQ(answer.out, std::string("miroha ") + MIROHA_VERSION + "\n");
  }

  struct Unknown {
    std::vector<std::string> arguments;
    Environment environment;
    std::string err;
  } unknown[] = {
      {{"bogus"}, kEnglish, "miroha: 'bogus' is not a miroha command. See 'miroha help'.\n"},
      {{"help", "bogus"},
       kEnglish,
       "miroha: 'bogus' is not a miroha command. See 'miroha help'.\n"},
      {{"bogus"},
       testing::kJapaneseLocale,
       u8"miroha: 'bogus' は miroha のコマンドではありません。'miroha help' "
       u8"を参照してください。\n"},
      {{"convert", "-f", "gif", "x"},
       kEnglish,
       "miroha convert: unknown image format 'gif' (use " + englishFormatList() +
           ")\nSee 'miroha help convert'.\n"},
      {{"convert"}, kEnglish, "miroha convert: missing operand FILE\nSee 'miroha help convert'.\n"},
  };
  for (const Unknown& u : unknown) {
    const auto answer = miroha(u.arguments, u.environment);
    EXPECT_EQ(answer.exitStatus, 2) << u.arguments[0];
    EXPECT_EQ(answer.err, u.err);
  }
}

// Every program the build makes answers --help and refuses an option it does
// not know, writing nothing: the sample and seed makers took either for the
// name of what they write, and made it.
TEST(BuildPrograms, EveryOneAnswersHelpAndRefusesUnknownOptions) {
  const fs::path bin = fs::path(programPath("miroha")).parent_path();
  std::vector<std::string> programs;
  for (const auto& entry : fs::directory_iterator(bin)) {
    if (entry.is_regular_file() && entry.path().extension().empty() &&
        ::access(entry.path().c_str(), X_OK) == 0) {
      programs.push_back(entry.path().string());
    }
  }
  ASSERT_GT(programs.size(), 3u);
  testing::ProcessOptions options;
  options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    TempDir dir;
    options.workingDirectory = dir.path();
    const auto help = runProcess(program, {"--help"}, options);
    EXPECT_EQ(help.exitStatus, 0) << help.err;
    EXPECT_FALSE(help.out.empty() && help.err.empty());
    const auto unknown = runProcess(program, {"--no-such-option"}, options);
    EXPECT_NE(unknown.exitStatus, 0) << unknown.out;
    EXPECT_FALSE(unknown.err.empty() && unknown.out.empty());
    EXPECT_EQ(testing::listFiles(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace miroha
