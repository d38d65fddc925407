// The picture formats and the level range the command line names come from
// the tables: the help of -f (convert, test, mount) and the complaint about an
// unknown format list exactly imageFormatNames(), joined as each language
// joins a list; the help of -l and the complaint about a level outside the
// range name kHighestCompressionLevel. Through the real program, in English
// and in Japanese.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/output_options.h"
#include "output/image_encoders.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::Environment;
using testing::programPath;
using testing::runProcess;
using testing::TempDir;

// The names joined as a sentence of the language lists them.
std::string listed(const std::string& separator, const std::string& lastSeparator) {
  const std::vector<std::string> names = imageFormatNames();
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? lastSeparator : separator;
    text += names[i];
  }
  return text;
}

// `text` with "%s" replaced by `value`, each in turn.
std::string filled(std::string text, const std::vector<std::string>& values) {
  size_t from = 0;
  for (const std::string& value : values) {
    const size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

std::string withoutSpaces(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ' && c != '\n') kept += c;
  }
  return kept;
}

// The description of the option whose help line begins with `head`
// ("-f, --format FORMAT"), its wrapped lines joined, without spaces: the help
// wraps at spaces and between Japanese characters, where it adds none.
std::string optionHelp(const std::string& help, const std::string& head) {
  const size_t start = help.find("\n  " + head);
  if (start == std::string::npos) return "<no " + head + ">";
  std::string description;
  size_t line = start + 1;
  bool first = true;
  while (line < help.size()) {
    const size_t end = help.find('\n', line);
    const std::string text = help.substr(line, end - line);
    // A continuation is indented past the column of the heads.
    if (!first && text.compare(0, 4, "    ") != 0) break;
    description += first ? text.substr(2 + head.size()) : text;
    first = false;
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return withoutSpaces(description);
}

struct Language {
  const char* name;
  Environment environment;
  std::string separator;
  std::string lastSeparator;
  // Each with a %s for the list of formats, or for the highest level.
  std::string convertFormat, testFormat, mountFormat, badFormat;
  std::string convertLevel, testLevel, badLevel;
  std::string seeHelp;  // %s: the command
};

const Language kLanguages[] = {
    {"English",
     {{"LC_ALL", "C"}},
     ", ",
     " or ",
     "picture format: %s; a format ending in -alpha is used only where a picture has an alpha "
     "channel (default: bmp)",
     "picture format whose encoder is tried: %s (default: bmp)",
     "picture format, as for convert: %s (default: bmp)",
     "unknown image format 'gif' (use %s)",
     "compression level, 0 (fastest) to 9 (smallest), for PNG as zlib's; 10 to %s slower for "
     "still smaller files (default: 9)",
     "compression level, 0 to %s (default: 9)",
     "compression level '%s' is not a number from 0 to %s",
     "See 'miroha help %s'."},
    {"Japanese", testing::kJapaneseLocale, u8"、", u8"、",
     u8"画像の形式: %s。-alpha で終わる形式はアルファチャンネルのある画像にだけ使います (既定: "
     u8"bmp)",
     u8"試す画像エンコーダの形式: %s (既定: bmp)",
     u8"画像の形式。convert と同じく %s のいずれか (既定: bmp)",
     u8"画像形式 'gif' は使えません (%s のいずれか)",
     u8"圧縮レベル。0 (最速) から 9 (最小)、PNG では zlib と同じ意味、10 から %s "
     u8"はさらに遅くさらに小さい (既定: 9)",
     u8"圧縮レベル。0 から %s まで (既定: 9)", u8"圧縮レベル '%s' は使えません (0 から %s)",
     u8"詳しくは 'miroha help %s' を参照してください。"},
};

// For the test's name in ctest's list.
void PrintTo(const Language& language, std::ostream* out) { *out << language.name; }

class FormatList : public ::testing::TestWithParam<Language> {
 protected:
  testing::ProcessResult miroha(const std::vector<std::string>& arguments) {
    return runProcess(programPath("miroha"), arguments, dir.path(), {}, GetParam().environment);
  }
  std::string usageError(const std::string& command, const std::string& text) {
    return "miroha " + command + ": " + text + "\n" + filled(GetParam().seeHelp, {command}) + "\n";
  }

  TempDir dir;
};

TEST_P(FormatList, TheHelpOfEveryFormatOptionListsTheTablesNames) {
  const Language& language = GetParam();
  const std::string names = listed(language.separator, language.lastSeparator);
  const struct {
    const char* command;
    const std::string& text;
  } cases[] = {{"convert", language.convertFormat},
               {"test", language.testFormat},
               {"mount", language.mountFormat}};
  for (const auto& c : cases) {
    const auto help = miroha({c.command, "--help"});
    EXPECT_EQ(help.exitStatus, 0) << c.command;
    EXPECT_EQ(optionHelp(help.out, "-f, --format FORMAT"), withoutSpaces(filled(c.text, {names})))
        << c.command << ":\n"
        << help.out;
  }
}

TEST_P(FormatList, AnUnknownFormatIsRefusedWithTheTablesNames) {
  const Language& language = GetParam();
  const std::string names = listed(language.separator, language.lastSeparator);
  const std::vector<std::string> cases[] = {{"convert", "-f", "gif", "a.pak"},
                                            {"test", "-f", "gif", "a.pak"},
                                            {"mount", "-f", "gif", "a.pak", "mnt"}};
  for (const std::vector<std::string>& arguments : cases) {
    const auto answer = miroha(arguments);
    EXPECT_EQ(answer.exitStatus, 2) << arguments[0];
    EXPECT_EQ(answer.err, usageError(arguments[0], filled(language.badFormat, {names})));
    EXPECT_EQ(answer.out, "");
  }
}

TEST_P(FormatList, TheLevelRangeIsTheHighestLevelOfTheEncoders) {
  const Language& language = GetParam();
  const std::string highest = std::to_string(kHighestCompressionLevel);
  const std::string beyond = std::to_string(kHighestCompressionLevel + 1);
  const struct {
    const char* command;
    const std::string& text;
  } helps[] = {{"convert", language.convertLevel},
               {"test", language.testLevel},
               {"mount", language.convertLevel}};
  for (const auto& c : helps) {
    EXPECT_EQ(optionHelp(miroha({c.command, "--help"}).out, "-l, --level N"),
              withoutSpaces(filled(c.text, {highest})))
        << c.command;
  }
  const std::vector<std::string> refused[] = {{"convert", "-l", beyond, "a.pak"},
                                              {"test", "-l", beyond, "a.pak"},
                                              {"mount", "-l", beyond, "a.pak", "mnt"}};
  for (const std::vector<std::string>& arguments : refused) {
    const auto answer = miroha(arguments);
    EXPECT_EQ(answer.exitStatus, 2) << arguments[0];
    EXPECT_EQ(answer.err, usageError(arguments[0], filled(language.badLevel, {beyond, highest})));
  }
  // The highest itself is taken: the missing file is the only complaint.
  const auto taken = miroha({"test", "-l", highest, "missing.pak"});
  EXPECT_EQ(taken.exitStatus, 1) << taken.err;
}

INSTANTIATE_TEST_SUITE_P(Languages, FormatList, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace miroha
