// A build copied or unpacked elsewhere speaks the user's language: the
// program finds its catalogues beside itself (../share/locale from its real
// path), and without them uses the ones compiled into it, never falling
// back to Japanese under an English locale.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr char kEnglish[] = "'frobnicate' is not a miroha command";
constexpr char kJapanese[] = u8"'frobnicate' は miroha のコマンドではありません";

std::string complaintUnder(const std::string& program, const std::string& locale) {
  testing::ProcessOptions options;
  options.environment = {{"LC_ALL", locale}};
  const auto result = testing::runProcess(program, {"frobnicate"}, options);
  EXPECT_EQ(result.exitStatus, 2) << result.err;
  return result.err;
}

// The programs of build/bin copied into `root`/bin, without share/.
std::string copiedProgram(const std::string& root) {
  fs::create_directories(root + "/bin");
  const std::string copy = root + "/bin/miroha";
  fs::copy_file(testing::programPath("miroha"), copy);
  return copy;
}

TEST(RelocatedBuild, ACopyWithoutItsCataloguesSpeaksTheLocalesLanguage) {
  for (const char* locale : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
    ASSERT_TRUE(testing::localeInstalled(locale)) << locale << " (scripts/setup.sh makes it)";
  }
  TempDir dir;
  const std::string copy = copiedProgram(dir.path());
  ASSERT_FALSE(fs::exists(dir.native("share")));
  EXPECT_NE(complaintUnder(copy, "en_US.UTF-8").find(kEnglish), std::string::npos);
  EXPECT_NE(complaintUnder(copy, "ja_JP.UTF-8").find(kJapanese), std::string::npos);
  // Reached through a link from elsewhere, it is still the copy.
  fs::create_directories(dir.native("elsewhere"));
  fs::create_symlink(copy, dir.native("elsewhere/miroha"));
  EXPECT_NE(complaintUnder(dir.native("elsewhere/miroha"), "en_US.UTF-8").find(kEnglish),
            std::string::npos);
}

TEST(RelocatedBuild, CataloguesBesideTheProgramComeFirst) {
  // An English catalogue of one changed text, in share/locale beside the
  // copy's bin/: the copy uses it, and is told so through its real path
  // when it runs through a link.
  TempDir dir;
  const std::string copy = copiedProgram(dir.path());
  const std::string messages = dir.native("share/locale/en/LC_MESSAGES");
  fs::create_directories(messages);
  testing::writeFile(
      dir.native("en.po"),
      std::string("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                  "msgid \"cli.usage.unknown-command\"\n"
                  "msgstr \"beside: %s\"\n"));
  ASSERT_EQ(testing::runProcess("msgfmt", {"-o", messages + "/miroha.mo", dir.native("en.po")})
                .exitStatus,
            0);
  fs::create_symlink(copy, dir.native("link"));
  EXPECT_NE(complaintUnder(dir.native("link"), "en_US.UTF-8").find("beside: frobnicate"),
            std::string::npos);
  // Texts the catalogue beside it lacks still come from the compiled ones.
  testing::ProcessOptions options;
  options.environment = {{"LC_ALL", "en_US.UTF-8"}};
  const auto help = testing::runProcess(copy, {"help", "thumbnail"}, options);
  EXPECT_NE(help.out.find("make a thumbnail"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace miroha
