// The KDE service menu's "Convert here", run as the desktop runs it: its
// Exec line unescaped and split as desktops read a desktop file's Exec key,
// %F made the files chosen, and the programs found on PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The groups of a key file, each a map of its keys, with the key file's
// escapes (\s \n \t \r \\) undone.
std::map<std::string, std::map<std::string, std::string>> keyFile(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::map<std::string, std::string>> groups;
  std::string group;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      group = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value;
    for (size_t i = equals + 1; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        value += line[i];
        continue;
      }
      const char next = line[++i];
      value += next == 's'   ? ' '
               : next == 'n' ? '\n'
               : next == 't' ? '\t'
               : next == 'r' ? '\r'
                             : next;
    }
    groups[group][line.substr(0, equals)] = value;
  }
  return groups;
}

// An Exec value as its arguments: split at spaces outside double quotes;
// inside them a backslash makes the next character ("`$\) literal. %F
// becomes `files`, one argument each.
std::vector<std::string> execArguments(const std::string& exec,
                                       const std::vector<std::string>& files) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false;
  bool any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size()) {
        current += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ') {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  std::vector<std::string> expanded;
  for (const std::string& argument : arguments) {
    if (argument == "%F") {
      expanded.insert(expanded.end(), files.begin(), files.end());
    } else {
      expanded.push_back(argument);
    }
  }
  return expanded;
}

TEST(ServiceMenu, ConvertHereWritesEachFileBesideItself) {
  const auto groups = keyFile(std::string(MIROHA_SOURCE_TREE) + "/data/kio/miroha.desktop");
  ASSERT_EQ(groups.count("Desktop Action convertHere"), 1u);
  ASSERT_EQ(groups.count("Desktop Action browse"), 1u);
  EXPECT_EQ(groups.at("Desktop Action convertHere").at("Name"), "Convert here");
  EXPECT_EQ(groups.at("Desktop Action browse").at("Name"), "Browse with miroha");
  EXPECT_EQ(groups.at("Desktop Action browse").at("Exec"), "miroha-gui --browse %F");

  // Two folders, one with a space in its name, and a file in each.
  TempDir dir;
  fs::create_directories(dir.native("game data"));
  fs::create_directories(dir.native("pictures"));
  testing::writeFile(
      dir.native("game data/bg.pak"),
      testing::buildPak({{"a.grp", testing::buildGrp(testing::samplePicture(8, 8, 24))}}));
  testing::writeFile(dir.native("pictures/title.grp"),
                     testing::buildGrp(testing::samplePicture(8, 8, 24)));
  const std::vector<std::string> command =
      execArguments(groups.at("Desktop Action convertHere").at("Exec"),
                    {dir.native("game data/bg.pak"), dir.native("pictures/title.grp")});
  ASSERT_FALSE(command.empty());
  const char* path = std::getenv("PATH");
  testing::ProcessOptions options;
  options.workingDirectory = "/";
  options.environment = {{"LC_ALL", "C"},
                         {"PATH", fs::path(testing::programPath("miroha")).parent_path().string() +
                                      ":" + (path != nullptr ? path : "/usr/bin:/bin")}};
  const std::vector<std::string> arguments(command.begin() + 1, command.end());
  const auto result = testing::runProcess(command[0], arguments, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(fs::is_regular_file(dir.native("game data/bg_pak/a.bmp")));
  EXPECT_TRUE(fs::is_regular_file(dir.native("pictures/convert/title.bmp")));
}

}  // namespace
}  // namespace miroha
