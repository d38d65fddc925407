// The patterns of --include and --exclude: what they match, and whether they
// may match below a nested archive's path. The texts are UTF-8 (u8: this
// suite is compiled with the core's CP932 execution character set).
#include "core/glob_pattern.h"

#include <gtest/gtest.h>

namespace miroha {
namespace {

TEST(GlobPattern, MatchesAsTheShellDoesWithStarsCrossingSlashes) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.grp", "bg/a.grp", true},
      {"*.grp", "a.grp.txt", false},
      {"bg/*", "bg/sub/a.grp", true},
      {"bg/*", "bg", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      // A question mark is one character, not one byte.
      {"?.txt", u8"表.txt", true},
      {u8"背景/?", u8"背景/朝", true},
      {"[abc].txt", "b.txt", true},
      {"[!abc].txt", "b.txt", false},
      {"[^abc].txt", "d.txt", true},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {u8"[ぁ-ん]", u8"な", true},
      {u8"[ぁ-ん]", u8"ナ", false},
      // Quoting, and a '[' that opens no set.
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a[b", "a[b", true},
      {"[z-a]", "z", false},
      // Bytes that are not UTF-8 are characters of their own.
      {"?", "\xFF", true},
      {"\xFF*", "\xFF\xFE", true},
      {"a??c", "a\xE3\x81" "c", true},  // a cut-off character is two strays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlobPattern(c.pattern).matches(c.text), c.matches)
        << "'" << c.pattern << "' on '" << c.text << "'";
  }
}

TEST(GlobPattern, MayMatchBelowAPathWhenItsBeginningFits) {
  struct Case {
    const char* pattern;
    const char* prefix;
    bool may;
  };
  const Case cases[] = {
      {"inner.pak/*", "inner.pak/", true},
      {"inner.pak/a.txt", "inner.pak/", true},
      {"inner.pak", "inner.pak/", false},
      {"other.pak/*", "inner.pak/", false},
      {"*.grp", "inner.pak/", true},
      {"in*/deeper.pak/*", "inner.pak/", true},
      {"in*/deeper.pak/*", "inner.pak/deeper.pak/", true},
      {"in*/deeper.pak/*", "inner.pak/other.pak/", true},  // the star may take "other.pak/"
      {"inner.pak/[0-9]", "inner.pak/", true},
      {"inner.pak/[z-a]", "inner.pak/", false},
      {"?", "ab/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlobPattern(c.pattern).mayMatchAfter(c.prefix), c.may)
        << "'" << c.pattern << "' below '" << c.prefix << "'";
  }
}

}  // namespace
}  // namespace miroha
