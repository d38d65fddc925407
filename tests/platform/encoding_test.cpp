#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace miroha::platform {
namespace {

// Native names that CP932 cannot hold, or that are not even valid UTF-8, must
// come back unchanged after a trip through the core's encoding.
TEST(Encoding, NativeNamesSurviveTheRoundTrip) {
  const char* const names[] = {
      u8"/home/user/Téléchargements/data.pak", u8"/tmp/emoji-\U0001F600.pak",
      "/tmp/invalid-\xFF-byte\xC0.pak",        u8"/tmp/日本語/表示.pak",
      u8"/tmp/half\u0020width\uFF71.pak",      "/tmp/back\\slash",
      u8"/tmp/pua-\uE757\uE000\uE001",         u8"/tmp/yen-\u00A5-overline-\u203E",
  };
  for (const char* name : names) {
    const std::string internal = toInternal(name);
    EXPECT_EQ(toNative(internal.c_str()), name) << name;
  }
}

TEST(Encoding, SlashesBecomeBackslashesAndBack) {
  EXPECT_EQ(toInternal("/a/b.txt"), "\\a\\b.txt");
  EXPECT_EQ(toNative("\\a\\b.txt"), "/a/b.txt");
}

TEST(Encoding, TrailByte5CStaysPartOfItsCharacter) {
  // 95 5C is 表: not a directory split.
  EXPECT_EQ(toNative("\x95\x5C\\x"), u8"表/x");
  EXPECT_EQ(toInternal(u8"表/x"), "\x95\x5C\\x");
}

TEST(Encoding, JapaneseLiteralsOfTheCoreAreCp932) {
  // The core is compiled with a CP932 execution character set.
  EXPECT_EQ(std::string("表示"), "\x95\x5C\x8E\xA6");
  EXPECT_EQ(toNative("表示"), u8"表示");
}

TEST(Encoding, BytesThatAreNotCp932ShowAsPercentHex) {
  struct Case {
    const char* internal;
    const char* native;
  } cases[] = {
      {"a\x80z", "a%80z"},         // not a CP932 byte
      {"a\xFDz", "a%FDz"},         // not a CP932 byte
      {"end\x81", "end%81"},       // lead byte at the end of the text
      {"\x81\x20x", "%81 x"},      // lead byte without a trail byte
      {"\x85\x5C..", "%85%5C.."},  // unassigned pair: its 5C is not a separator
  };
  for (const Case& c : cases) EXPECT_EQ(toNative(c.internal), c.native) << c.native;
}

TEST(Encoding, CharactersCp932LacksUseTheUserDefinedEscape) {
  const std::string internal = toInternal(u8"é");
  ASSERT_EQ(internal.size(), 6u);
  EXPECT_EQ(static_cast<uint8_t>(internal[0]), 0xF9);
  EXPECT_EQ(static_cast<uint8_t>(internal[1]), 0xFC);
  for (size_t i = 2; i < 6; i += 2) {
    EXPECT_GE(static_cast<uint8_t>(internal[i]), 0xF0);
    EXPECT_LE(static_cast<uint8_t>(internal[i]), 0xF9);
  }
}

TEST(Encoding, AnEscapeCannotProduceASeparatorOrAsciiCharacter) {
  // F9 FC followed by the digits of '/' (0x2F = 0 * 1880 + 47): not an escape
  // our encoder makes, so it is shown as the characters it is made of.
  const std::string forged = "\xF9\xFC\xF0\x40\xF0\x6F";
  const std::string native = toNative(forged.c_str());
  EXPECT_EQ(native.find('/'), std::string::npos);
  EXPECT_EQ(native, u8"\uE757\uE000\uE02F");
}

// Names stored in archives must be plain CP932: whatever would need the
// escape is refused, and what is accepted converts as toInternal does.
TEST(Encoding, PlainCp932TakesOnlyWhatCp932Holds) {
  struct Case {
    const char* native;
    bool plain;
  } cases[] = {
      {"bg/title.grp", true},  {u8"背景/表示.grp", true},     {u8"half\uFF71width", true},
      {u8"pua-\uE000", true},  // a user-defined character CP932 has
      {u8"café.txt", false},   {u8"emoji-\U0001F600", false}, {"back\\slash", false},
      {"invalid-\xFF", false}, {u8"marker-\uE757", false},  // the escape's own marker character
  };
  for (const Case& c : cases) {
    std::string internal = "untouched";
    EXPECT_EQ(toPlainInternal(c.native, &internal), c.plain) << c.native;
    if (c.plain) {
      EXPECT_EQ(internal, toInternal(c.native)) << c.native;
      EXPECT_EQ(toNative(internal.c_str()), c.native);
    } else {
      EXPECT_EQ(internal, "untouched") << c.native;
    }
  }
}

}  // namespace
}  // namespace miroha::platform
