/*
 * Checks the byte-level text helpers on Shift_JIS strings, where the second byte of a character
 * may be 5C, the same value as a backslash. The helpers have to step over whole characters when
 * they look for separators, dots or "..". Searches return byte offsets, while the other helpers
 * edit the caller's buffer in place.
 */
#include "io/text.h"

#include <gtest/gtest.h>

#include <string>

namespace miroha {
namespace {

TEST(TextSearch, TrailBytesAreNeverTakenForSeparators) {
  // Offsets count bytes and -1 means not found. In the first row 95 5C fills offsets 0 and 1, so
  // the real backslash is at 2.
  struct Case {
    const char* text;
    char c;
    int32_t first;
    int32_t last;
  } cases[] = {
      {"\x95\x5C\\x", '\\', 2, 2},  // 表 then a backslash
      {"a\\\x95\x5C", '\\', 1, 1},  // a backslash then 表
      {"\x81\x2F/x", '/', 1, 2},    // 2F is no trail byte, so it is compared
      {"\x88\x2F", '/', 1, 1},     {"\x83\x5C\x83\x5C", '\\', -1, -1},  // ソソ
      {"", '\\', -1, -1},          {"a.b.c", '.', 1, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findChar(c.text, c.c), c.first) << c.text;
    EXPECT_EQ(findLastChar(c.text, c.c), c.last) << c.text;
  }
  EXPECT_EQ(findChar(nullptr, 'a'), -1);
}

TEST(TextSearch, SlashesInsideDoubleByteCharactersStay) {
  // The text must be a writable array because the slashes are replaced in place; the length does
  // not change.
  char text[] = "a/\x95\x2F/\x90\x5C";  // 95 2F is no pair: its 2F is a slash
  slashesToBackslashes(text);
  EXPECT_STREQ(text, "a\\\x95\\\\\x90\x5C");
  char pair[] = "\x89\x5C/b";
  slashesToBackslashes(pair);
  EXPECT_STREQ(pair, "\x89\x5C\\b");
}

// A dot before the last backslash belongs to a directory, so dir.x\name gains an extension instead
// of losing part of its path. Only the text from the last dot is replaced, and a null extension
// just removes it.
TEST(ReplaceExtension, WorksOnTheLastComponentOnly) {
  struct Case {
    const char* text;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"dir.x\\name", ".bmp", "dir.x\\name.bmp"}, {"a\\b.tar.gz", ".ogg", "a\\b.tar.ogg"},
      {"title.dat", ".png", "title.png"},         {"title.dat", nullptr, "title"},
      {"\x95\x5C.dat", ".wav", "\x95\x5C.wav"},
  };
  for (const Case& c : cases) {
    // The result can be longer than the input, as when 10 characters grow to 14, so the buffer
    // needs spare room.
    char text[64];
    std::snprintf(text, sizeof(text), "%s", c.text);
    replaceExtension(text, c.extension);
    EXPECT_STREQ(text, c.expected);
  }
}

// With keepRoot a drive, a leading backslash or a \\server\share prefix survives every "..".
// Without it C: is an ordinary part, so C:\..\x becomes x.
TEST(NormalizePath, ResolvesDotsWithoutClimbingAboveTheStart) {
  struct Case {
    const char* text;
    bool keepRoot;
    const char* expected;
  } cases[] = {
      {"a\\.\\b\\..\\c", false, "a\\c"},
      {"..\\x", false, "x"},
      {"..\\..\\x", false, "x"},
      {"a\\..\\..\\b", false, "b"},
      {"C:\\..\\x", true, "C:\\x"},
      {"C:\\..\\x", false, "x"},
      {"\\\\server\\share\\a\\..\\..\\b", true, "\\\\server\\share\\b"},
      {"\\\\server", true, "\\\\server"},
      {"\\tmp\\..\\..\\x", true, "\\x"},
      {"a\\\\b", false, "a\\\\b"},
      {"a\\b\\.", false, "a\\b\\"},
      {"a\\b\\..", false, "a\\"},
      {"\x95\x5C..\\x", false, "\x95\x5C..\\x"},  // 表.. is a name, not ".."
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ASSERT_EQ(normalizePath(text.data(), c.keepRoot), 1);
    // Compares through c_str() because the edit shortens the text without changing the string's
    // size().
    EXPECT_STREQ(text.c_str(), c.expected) << c.text;
  }
  EXPECT_EQ(normalizePath(nullptr, false), 0);
}

}  // namespace
}  // namespace miroha
