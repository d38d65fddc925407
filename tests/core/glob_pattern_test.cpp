// The patterns of --include and --exclude: what they match, and whether they
// may match below a nested archive's path. The texts are UTF-8 (u8: this
// suite is compiled with the core's CP932 execution character set).
#include "core/glob_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      // Where a set ends: its first member may be ']', a '\\' takes the next
      // character with it, and a '[' whose set never closes is itself.
      {"[a[a", "[a[a", true},
      {"[a[a]", "[", true},
      {"[a[a]", "[a[", false},
      {"[\\]]", "]", true},
      {"[\\]", "[]", true},
      {"[-\\]]x", "]x", true},
      {"[-\\]]x", "-x", true},
      {"[a-\\]]x", "]x", false},  // the range runs backwards and holds nothing
      {"[a-]", "-", true},
      {"[!]", "[!]", true},
      {"[]", "[]", true},
      {"[]", "a", false},
      {"[\\\\]]", "\\]", true},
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

// A set of patterns answers as its patterns would one by one, whatever
// order the texts come in (the automaton behind it is built as they come).
TEST(GlobSet, AnswersAsAnyOfItsPatterns) {
  const std::vector<std::string> patterns{"*.grp", "bg/?", "sub.pak/*", "[!s]*.txt", u8"背景/*",
                                          "a*b*c", "[]"};
  const std::vector<std::string> texts{"x.grp",       "bg/a",     "bg/ab",   "sub.pak/a/b",
                                       "sub.pak",     "t.txt",    "s.txt",   u8"背景/朝.grp",
                                       "aXbYc",       "aXbY",     "[]",      "",
                                       "bg/a/x.grp",  "s.pak/x.y"};
  GlobSet set;
  for (const std::string& pattern : patterns) set.add(pattern);
  EXPECT_EQ(set.size(), patterns.size());
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      bool any = false;
      bool mayAny = false;
      for (const std::string& pattern : patterns) {
        any = any || GlobPattern(pattern).matches(text);
        mayAny = mayAny || GlobPattern(pattern).mayMatchAfter(text + "/");
      }
      EXPECT_EQ(set.matchesAny(text), any) << text;
      EXPECT_EQ(set.mayMatchAfter(text + "/"), mayAny) << text;
    }
  }
  EXPECT_FALSE(GlobSet().matchesAny(""));
  EXPECT_FALSE(GlobSet().mayMatchAfter(""));
}

// Thousands of patterns, and a pattern of tens of thousands of unclosed
// brackets, take their part in no time (bench/list_bench.sh times them).
TEST(GlobSet, ManyPatternsAndLongOnesMatchAsEachWould) {
  GlobSet set;
  for (int i = 0; i < 5000; ++i) set.add("dir" + std::to_string(i) + "/file.grp");
  EXPECT_TRUE(set.matchesAny("dir4999/file.grp"));
  EXPECT_TRUE(set.matchesAny("dir0/file.grp"));
  EXPECT_FALSE(set.matchesAny("dir5000/file.grp"));
  EXPECT_TRUE(set.mayMatchAfter("dir12/"));
  EXPECT_FALSE(set.mayMatchAfter("dix/"));
  std::string brackets;
  for (int i = 0; i < 40000; ++i) brackets += "[a";
  const GlobPattern literal(brackets);
  EXPECT_TRUE(literal.matches(brackets));
  EXPECT_FALSE(literal.matches(brackets.substr(2)));
}

}  // namespace
}  // namespace miroha
