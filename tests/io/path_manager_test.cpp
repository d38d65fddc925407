#include "io/path_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace miroha {
namespace {

std::string topDirectory(const PathManager& pm) {
  const char* text = pm.directories[pm.directoryTop];
  return text != nullptr ? text : "(none)";
}

std::string topSubdirectory(const PathManager& pm) {
  const char* text = pm.subdirectories[pm.subdirectoryTop];
  return text != nullptr ? text : "(none)";
}

TEST(PathManager, InitLeavesOneEmptySlotPerStack) {
  PathManager pm;
  ASSERT_TRUE(pm.init());
  EXPECT_EQ(pm.directoryCapacity, 256u);
  EXPECT_EQ(pm.subdirectoryCapacity, 256u);
  EXPECT_EQ(topDirectory(pm), "(none)");
  EXPECT_EQ(pm.popDirectory(), 0);
  EXPECT_EQ(pm.directoryTop, 0u);
}

TEST(PathManager, PushedNamesAreCleanedDirectories) {
  struct Case {
    const char* name;
    const char* stored;
  } cases[] = {
      {"data.pak", "data_pak\\"}, {"", ""},           {"..\\x", "x\\"},
      {"a.b\\c", "a_b\\c\\"},     {"bgm\\", "bgm\\"}, {"\x95\x5C.pak", "\x95\x5C_pak\\"},
  };
  for (const Case& c : cases) {
    PathManager pm;
    ASSERT_TRUE(pm.init());
    ASSERT_TRUE(pm.pushDirectory(c.name));
    EXPECT_EQ(pm.directoryTop, 1u);
    EXPECT_EQ(topDirectory(pm), c.stored) << c.name;
  }
}

TEST(PathManager, StacksGrowPastTwoHundredFiftySixEntries) {
  PathManager pm;
  ASSERT_TRUE(pm.init());
  for (int i = 1; i <= 300; ++i) {
    ASSERT_TRUE(pm.pushDirectory(("d" + std::to_string(i)).c_str()));
    ASSERT_TRUE(pm.pushSubdirectory(("s" + std::to_string(i)).c_str()));
  }
  EXPECT_EQ(pm.directoryCapacity, 512u);
  EXPECT_EQ(pm.subdirectoryCapacity, 512u);
  EXPECT_STREQ(pm.directories[1], "d1\\");
  EXPECT_STREQ(pm.directories[255], "d255\\");
  EXPECT_EQ(topSubdirectory(pm), "s300\\");
  pm.clearDirectories();
  pm.clearSubdirectories();
  EXPECT_EQ(pm.directoryTop, 0u);
  EXPECT_EQ(pm.subdirectoryTop, 0u);
  EXPECT_EQ(pm.directories[1], nullptr);
}

TEST(PathManager, AppendSubdirectoryNestsUnderTheCurrentTop) {
  PathManager pm;
  ASSERT_TRUE(pm.init());
  ASSERT_TRUE(pm.appendSubdirectory("inner.pak"));
  EXPECT_EQ(topSubdirectory(pm), "inner_pak\\");
  ASSERT_TRUE(pm.appendSubdirectory("voice.pak"));
  EXPECT_EQ(topSubdirectory(pm), "inner_pak\\voice_pak\\");
  EXPECT_EQ(pm.popSubdirectory(), 1);
  EXPECT_EQ(pm.popSubdirectory(), 1);
  EXPECT_EQ(pm.popSubdirectory(), 0);
}

TEST(PathManager, BaseDirectoryEndsInABackslashAndKeepsItsRoot) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {
      {"C:\\tool", "C:\\tool\\"},
      {"C:\\tool\\..\\..\\x\\", "C:\\x\\"},
      {"\\home\\u\\..\\out", "\\home\\out\\"},
      {"\\", "\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    PathManager pm;
    ASSERT_TRUE(pm.init());
    ASSERT_TRUE(pm.setBaseDirectory(c.given));
    EXPECT_STREQ(pm.baseDirectory, c.stored) << c.given;
    // The stored text itself is accepted as it is.
    ASSERT_TRUE(pm.setBaseDirectory(pm.baseDirectory));
    EXPECT_STREQ(pm.baseDirectory, c.stored);
  }
}

}  // namespace
}  // namespace miroha
