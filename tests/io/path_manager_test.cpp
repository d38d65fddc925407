/*
 * Exercises PathManager's directory stack, its subdirectory stack and its base directory through
 * the public calls. Each test starts with init() on a new manager, then pushes names and compares
 * the stored text, which differs from the given name once it has been normalised. Pops are checked
 * by return value: 1 when an entry was removed, 0 when the stack was already at its bottom.
 */
#include "io/path_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "support/numbered_name.h"

namespace miroha {
namespace {

using testing::numberedName;

// Maps a null result to "(none)", because building a std::string from a null pointer is undefined.
// It also keeps an empty stack distinct from a pushed empty name, which reads as "".
std::string topDirectory(const PathManager& pm) {
  const char* text = pm.currentDirectory();
  return text != nullptr ? text : "(none)";
}

std::string topSubdirectory(const PathManager& pm) {
  const char* text = pm.currentSubdirectory();
  return text != nullptr ? text : "(none)";
}

TEST(PathManager, InitLeavesOneEmptySlotPerStack) {
  PathManager pm;
  ASSERT_TRUE(pm.init());
  EXPECT_EQ(topDirectory(pm), "(none)");
  EXPECT_EQ(topSubdirectory(pm), "(none)");
  EXPECT_EQ(pm.popDirectory(), 0);
  EXPECT_EQ(pm.popSubdirectory(), 0);
  EXPECT_EQ(pm.directoryDepth(), 0u);
  EXPECT_EQ(pm.nestingDepth(), 0u);
}

TEST(PathManager, PushedNamesAreCleanedDirectories) {
  // In the last case 0x95 0x5C is one Shift-JIS character whose second byte equals a backslash, so
  // it must not be split as a separator. Only the dot after it becomes an underscore.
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
    EXPECT_EQ(pm.directoryDepth(), 1u);
    EXPECT_EQ(topDirectory(pm), c.stored) << c.name;
  }
}

TEST(PathManager, StacksTakeThousandsOfEntriesAndPopBackToTheBottom) {
  // Far past any first allocation; every entry is kept, each pop uncovers
  // the one pushed before it, and clearing leaves stacks that take as many
  // again.
  constexpr int kDepth = 3000;
  PathManager pm;
  ASSERT_TRUE(pm.init());
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i <= kDepth; ++i) {
      ASSERT_TRUE(pm.pushDirectory(numberedName("d", i).c_str()));
      ASSERT_TRUE(pm.pushSubdirectory(numberedName("s", i).c_str()));
    }
    // Entries are numbered from 1 at the bottom, so index 1 is still the first push after 3000 of
    // them.
    EXPECT_STREQ(pm.directoryAt(1), "d1\\");
    EXPECT_STREQ(pm.subdirectoryAt(1), "s1\\");
    for (int i = kDepth; i >= 1; --i) {
      ASSERT_EQ(topDirectory(pm), numberedName("d", i, "\\"));
      ASSERT_EQ(topSubdirectory(pm), numberedName("s", i, "\\"));
      ASSERT_EQ(pm.popDirectory(), 1);
      ASSERT_EQ(pm.popSubdirectory(), 1);
    }
    EXPECT_EQ(pm.popDirectory(), 0);
    EXPECT_EQ(pm.popSubdirectory(), 0);
    EXPECT_EQ(pm.directoryAt(1), nullptr);
    EXPECT_EQ(pm.subdirectoryAt(1), nullptr);
    // Cleared with entries on both stacks, for the next round.
    ASSERT_TRUE(pm.pushDirectory("x"));
    ASSERT_TRUE(pm.pushSubdirectory("y"));
    pm.clearDirectories();
    pm.clearSubdirectories();
    EXPECT_EQ(pm.directoryDepth(), 0u);
    EXPECT_EQ(pm.nestingDepth(), 0u);
    EXPECT_EQ(pm.directoryAt(1), nullptr);
    EXPECT_EQ(pm.subdirectoryAt(1), nullptr);
  }
}

TEST(PathManager, AppendSubdirectoryNestsUnderTheCurrentTop) {
  PathManager pm;
  ASSERT_TRUE(pm.init());
  ASSERT_TRUE(pm.appendSubdirectory("inner.pak"));
  EXPECT_EQ(topSubdirectory(pm), "inner_pak\\");
  ASSERT_TRUE(pm.appendSubdirectory("voice.pak"));
  EXPECT_EQ(topSubdirectory(pm), "inner_pak\\voice_pak\\");
  // Each append added its own entry holding the joined path, so two appends need two pops.
  EXPECT_EQ(pm.popSubdirectory(), 1);
  EXPECT_EQ(pm.popSubdirectory(), 1);
  EXPECT_EQ(pm.popSubdirectory(), 0);
}

TEST(PathManager, BaseDirectoryEndsInABackslashAndKeepsItsRoot) {
  // In the second case the first ".." removes "tool" and the next has nothing left to remove, so
  // the drive root stays and "x" follows it. Empty text gains no backslash.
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
    EXPECT_STREQ(pm.baseDirectory(), c.stored) << c.given;
    // The stored text itself is accepted as it is.
    ASSERT_TRUE(pm.setBaseDirectory(pm.baseDirectory()));
    EXPECT_STREQ(pm.baseDirectory(), c.stored);
  }
}

}  // namespace
}  // namespace miroha
