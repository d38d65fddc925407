// The bash completion, driven the way bash drives it: COMP_WORDS and
// COMP_CWORD set, the function called, COMPREPLY read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "output/image_encoders.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::runProcess;
using testing::TempDir;

// The sorted, space-separated completions of `line` (ending in a space to
// complete a new word) in `directory`.
std::string complete(const std::string& line, const std::string& directory) {
  // The program the completion asks for lists of values is this build's.
  const std::string program = testing::programPath("miroha");
  // The build's directory goes in front of PATH, so a plain miroha run by the completion finds
  // this program before an installed one.
  std::string script = "PATH='";
  script += program.substr(0, program.rfind('/'));
  script += "':$PATH\n";
  // Splits the line into words as bash would. "miroha co" gives two words and COMP_CWORD 1. For
  // "miroha " read drops the trailing blank, leaving one word and COMP_CWORD 0, so an empty word
  // is added and the index becomes 1: the new word being completed. Sorting makes the answer
  // independent of the order in COMPREPLY.
  script += std::string("source '") + MIROHA_SOURCE_TREE +
            "/data/completion/miroha'\n"
            "line=$1\n"
            "read -ra COMP_WORDS <<< \"$line\"\n"
            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
            "if [[ $line == *' ' ]]; then COMP_WORDS+=(''); "
            "COMP_CWORD=$((COMP_CWORD + 1)); fi\n"
            "COMP_LINE=$line; COMP_POINT=${#line}\n"
            "_miroha\n"
            "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd ' '\n";
  // With -c, the argument after the script becomes $0 and the next one $1, so the line reaches the
  // script as data and needs no quoting.
  const auto result = runProcess("/bin/bash", {"-c", script, "bash", line}, directory);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // With no completions printf still prints one blank line, which becomes an empty string here.
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(Completion, OffersCommandsOptionsValuesAndArchivesFirst) {
  TempDir dir;
  // Every file holds the same single byte, so only the names can decide which of them a command is
  // offered.
  for (const char* name : {"a.pak", "b.txt", "c.grp", "d.png"}) {
    testing::writeFile(dir.native(name), std::string("x"));
  }
  std::filesystem::create_directory(dir.native("sub"));
  // Each expected string is the whole answer, so an extra word fails as well as a missing one. The
  // order is that of text, not numbers: 1024 comes before 128, and 8 after 32.
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"miroha co", "convert"},
      {"miroha ",
       "--help --version -V -h convert grp help list mount pack test text thumbnail unmount unpack"},
      {"miroha text ", "--help -h diff export import"},
      {"miroha text import --m", "--max-width"},
      {"miroha thumbnail -", "--help --size -h -s"},
      {"miroha thumbnail -s ", "1024 128 256 512"},
      {"miroha convert -l 1", "1 10 11 12"},
      {"miroha convert --sk", "--skip-existing"},
      {"miroha convert ", "a.pak c.grp sub"},
      {"miroha list ", "a.pak sub"},
      {"miroha list --j", "--jobs --json"},
      {"miroha convert --j", "--jobs --json"},
      {"miroha unpack --j", "--json"},
      {"miroha pack --j", "--json"},
      {"miroha grp e", "encode"},
      {"miroha grp encode --d", "--depth"},
      {"miroha grp decode --f", "--force"},
      {"miroha pack --m", "--manifest"},
      {"miroha grp encode --depth ", "24 32 8"},
      {"miroha grp encode ", "c.grp d.png sub"},
      {"miroha pack --version ", "4 5"},
      {"miroha help g", "grp"},
      {"miroha convert -o ", "sub"},
      {"miroha mount --st", "--stored"},
      {"miroha mount ", "a.pak sub"},
      {"miroha unmount ", "sub"},
  };
  for (const Case& c : cases) EXPECT_EQ(complete(c.line, dir.path()), c.expected) << c.line;
}

TEST(Completion, PictureFormatsAreTheEncoderTablesChoices) {
  TempDir dir;
  // Sorted to match what complete returns; the table's own order is checked further down.
  std::vector<std::string> names = imageFormatNames();
  std::sort(names.begin(), names.end());
  std::string expected;
  for (const std::string& name : names) {
    if (!expected.empty()) expected += ' ';
    expected += name;
  }
  for (const char* line : {"miroha convert -f ", "miroha mount --format ", "miroha test -f "}) {
    EXPECT_EQ(complete(line, dir.path()), expected) << line;
  }
  // The program itself lists the formats one to a line, unsorted, in the order imageFormatNames
  // gives them.
  const auto listed = runProcess(testing::programPath("miroha"), {"help", "formats"});
  EXPECT_EQ(listed.exitStatus, 0);
  std::string lines;
  for (const std::string& name : imageFormatNames()) lines += name + "\n";
  EXPECT_EQ(listed.out, lines);
}

}  // namespace
}  // namespace miroha
