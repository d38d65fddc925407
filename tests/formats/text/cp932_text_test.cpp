// The CP932 text test and the conversion to UTF-8 and back: decoding agrees
// with glibc's iconv on every code, every code comes back to its bytes with
// the forms the decoder noted, and what cannot be encoded is refused with
// its place.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/text/cp932_text.h"
#include "formats/text/text_entry.h"
#include "io/text.h"
#include "support/fake_streams.h"

namespace miroha {
namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string decoded(const std::string& cp932, Cp932Forms* forms = nullptr) {
  std::string utf8;
  EXPECT_TRUE(decodeCp932Text(reinterpret_cast<const uint8_t*>(cp932.data()), cp932.size(), &utf8,
                              forms));
  return utf8;
}

// What glibc's converter makes of `from`; empty when it refuses it.
std::string iconvOf(const char* to, const char* fromCode, const std::string& from) {
  iconv_t cd = iconv_open(to, fromCode);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = from;
  std::string out(in.size() * 4 + 8, '\0');
  char* inPointer = in.data();
  char* outPointer = out.data();
  size_t inLeft = in.size();
  size_t outLeft = out.size();
  const size_t result = iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1) || inLeft != 0) return "";
  out.resize(out.size() - outLeft);
  return out;
}

std::string codeBytes(uint16_t code) {
  std::string text;
  if (code >= 0x100) text += static_cast<char>(code >> 8);
  text += static_cast<char>(code & 0xFF);
  return text;
}

TEST(Cp932Text, TellsTextFromOtherBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    bool text;
  };
  const Case cases[] = {
      {"ASCII with tab, form feed, CR LF and LF", "a\tb\fc\r\nd\n", true},
      {"kana and kanji", "\x82\xa9\x82\xc8\x8a\xbf\x8e\x9a", true},
      {"half-width kana", "\xb6\xc0\xb6\xc5", true},
      {"trail byte 0x5C (hyou)", "\x95\x5c\x8e\xa6", true},
      {"NEC row 13 and IBM extension", "\x87\x54\xfa\x4a\xed\x40", true},
      {"user-defined character", "\xf0\x40", true},
      {"nothing at all", "", true},
      {"a stray 0x80", "abc\x80" "def", false},
      {"0xA0", "\xa0", false},
      {"0xFD", "\xfd", false},
      {"NUL", std::string("a\0b", 3), false},
      {"escape", "a\x1b[0m", false},
      {"DEL", "a\x7f", false},
      {"a lead byte at the end", "abc\x82", false},
      {"a lead byte before a byte that is no trail byte", "\x82\x20", false},
      {"an unassigned code", "\x85\x40", false},
      {"UTF-8 with a byte order mark", "\xef\xbb\xbf" "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> data = bytes(c.bytes);
    EXPECT_EQ(isCp932Text(data.data(), data.size()), c.text);
  }
}

// Every code glibc reads, and every byte: the decoder takes exactly those
// and gives exactly iconv's UTF-8 for them; noted with their forms, each
// comes back to its own bytes.
TEST(Cp932Text, EveryCodeDecodesAsIconvDoesAndComesBack) {
  std::string all;
  size_t codes = 0;
  for (uint32_t code = 0; code < 0x10000; ++code) {
    if (code >= 0x100 && (!isLeadByte(static_cast<uint8_t>(code >> 8)) ||
                          !isTrailByte(static_cast<uint8_t>(code & 0xFF)))) {
      continue;
    }
    if (code < 0x100 && isLeadByte(static_cast<uint8_t>(code))) continue;
    const std::string original = codeBytes(static_cast<uint16_t>(code));
    const std::string expected = iconvOf("UTF-8", "CP932", original);
    const bool control = code < 0x20 ? !std::strchr("\t\n\f\r", static_cast<int>(code)) || code == 0
                                     : code == 0x7F;
    const std::vector<uint8_t> data = bytes(original);
    std::string utf8;
    Cp932Forms forms;
    const bool text = decodeCp932Text(data.data(), data.size(), &utf8, &forms);
    ASSERT_EQ(text, !expected.empty() && !control) << std::hex << code;
    if (!text) continue;
    EXPECT_EQ(utf8, expected) << std::hex << code;
    std::string back;
    ASSERT_TRUE(encodeCp932Text(utf8, &forms, &back)) << std::hex << code;
    EXPECT_EQ(back, original) << std::hex << code;
    all += original;
    ++codes;
  }
  // All of them in one text: the forms of the characters that have several
  // codes follow their occurrences.
  EXPECT_GT(codes, 7000u);
  Cp932Forms forms;
  const std::string utf8 = decoded(all, &forms);
  EXPECT_EQ(utf8, iconvOf("UTF-8", "CP932", all));
  EXPECT_FALSE(forms.empty());
  std::string back;
  ASSERT_TRUE(encodeCp932Text(utf8, &forms, &back));
  EXPECT_TRUE(back == all);
}

// Without forms each character takes the code iconv writes for it.
TEST(Cp932Text, DefaultCodesAreIconvs) {
  const char* texts[] = {u8"Ⅰ", u8"￢", u8"∵", u8"≒", u8"纊", u8"ⅰ", u8"～", u8"表示",
                         u8"ｶﾀｶﾅ", u8"\\~"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string cp932;
    ASSERT_TRUE(encodeCp932Text(text, nullptr, &cp932));
    EXPECT_EQ(cp932, iconvOf("CP932", "UTF-8", text));
  }
  // The characters JIS-based mappings read some codes as are taken too.
  std::string cp932;
  ASSERT_TRUE(encodeCp932Text(u8"〜‖−¢£¬", nullptr, &cp932));
  EXPECT_EQ(cp932, "\x81\x60\x81\x61\x81\x7c\x81\x91\x81\x92\x81\xca");
  EXPECT_EQ(decoded(cp932), u8"～∥－￠￡￢");
}

TEST(Cp932Text, FormsFollowTheOccurrencesTheyWereMetAt) {
  // U+2160 as NEC row 13 (the default), IBM, NEC; U+FFE2 as IBM everywhere.
  const std::string original = "\x87\x54\xfa\x4a\x87\x54-\xfa\x54\xfa\x54";
  Cp932Forms forms;
  const std::string utf8 = decoded(original, &forms);
  EXPECT_EQ(utf8, u8"ⅠⅠⅠ-￢￢");
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0], (Cp932Form{0x2160, 0xFA4A, false, {1}}));
  EXPECT_EQ(forms[1], (Cp932Form{0xFFE2, 0xFA54, true, {}}));
  std::string back;
  ASSERT_TRUE(encodeCp932Text(utf8, &forms, &back));
  EXPECT_EQ(back, original);
  // Edited: a new U+2160 in front takes the first occurrence's code, and the
  // occurrence the form names is the second one again; the new U+FFE2 takes
  // the code used everywhere.
  ASSERT_TRUE(encodeCp932Text(u8"ⅠⅠⅠⅠ-￢￢￢", &forms, &back));
  EXPECT_EQ(back, "\x87\x54\xfa\x4a\x87\x54\x87\x54-\xfa\x54\xfa\x54\xfa\x54");
  // Forms that name a code of another character, or a default code, are not
  // forms and change nothing.
  const Cp932Forms wrong{{0x2160, 0xFA54, true, {}}, {0x2160, 0x8754, true, {}}};
  ASSERT_TRUE(encodeCp932Text(u8"Ⅰ", &wrong, &back));
  EXPECT_EQ(back, "\x87\x54");
  EXPECT_TRUE(isCp932AlternateCode(0xFA4A, 0x2160));
  EXPECT_FALSE(isCp932AlternateCode(0x8754, 0x2160));
  EXPECT_FALSE(isCp932AlternateCode(0xFA54, 0x2160));
}

TEST(Cp932Text, WhatCannotBeEncodedIsRefusedWithItsPlace) {
  using Kind = TextEncodeProblem::Kind;
  struct Case {
    const char* what;
    std::string utf8;
    Kind kind;
    uint64_t line, column;
    uint32_t character;
    uint8_t byte;
  };
  const Case cases[] = {
      {"e acute on line 3", u8"一行目\r\n二\n漢字é", Kind::noCp932Form, 3, 3, 0xE9, 0},
      {"an emoji", u8"ab😀", Kind::noCp932Form, 1, 3, 0x1F600, 0},
      {"a yen sign, which would turn into a backslash", u8"¥100", Kind::noCp932Form, 1, 1, 0xA5,
       0},
      {"a byte order mark inside", u8"a\uFEFF", Kind::noCp932Form, 1, 2, 0xFEFF, 0},
      {"Latin-1 bytes", "caf\xe9!", Kind::notUtf8, 1, 4, 0, 0xE9},
      {"a sequence cut at the end", "ab\xe3\x81", Kind::notUtf8, 1, 3, 0, 0xE3},
      {"an overlong form", "\xc0\xaf", Kind::notUtf8, 1, 1, 0, 0xC0},
      {"a surrogate", "x\xed\xa0\x80", Kind::notUtf8, 1, 2, 0, 0xED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, and fed a byte at a time.
    for (const bool pieces : {false, true}) {
      Cp932TextEncoder encoder;
      std::string out;
      bool ok = true;
      if (pieces) {
        for (size_t i = 0; i < c.utf8.size() && ok; ++i) ok = encoder.feed(&c.utf8[i], 1, &out);
      } else {
        ok = encoder.feed(c.utf8.data(), c.utf8.size(), &out);
      }
      ok = ok && encoder.finish();
      ASSERT_FALSE(ok);
      const TextEncodeProblem& problem = encoder.problem();
      EXPECT_EQ(problem.kind, c.kind);
      EXPECT_EQ(problem.line, c.line);
      EXPECT_EQ(problem.column, c.column);
      EXPECT_EQ(problem.character, c.character);
      EXPECT_EQ(problem.byte, c.byte);
    }
  }
}

TEST(Cp932Text, ALeadingByteOrderMarkIsLeftOut) {
  std::string cp932;
  ASSERT_TRUE(encodeCp932Text(u8"\uFEFFかな", nullptr, &cp932));
  EXPECT_EQ(cp932, "\x82\xa9\x82\xc8");
}

// Pieces cut anywhere, inside double-byte characters and UTF-8 sequences,
// give what the whole does.
TEST(Cp932Text, PiecesCutAnywhereGiveTheWhole) {
  const std::string original = "\x95\x5c\x8e\xa6\r\n\xb6\x87\x54\xfa\x4a" "abc\x82\xa9";
  Cp932Forms forms;
  const std::string whole = decoded(original, &forms);
  for (size_t cut = 0; cut <= original.size(); ++cut) {
    Cp932TextDecoder decoder;
    std::string utf8;
    const auto* data = reinterpret_cast<const uint8_t*>(original.data());
    ASSERT_TRUE(decoder.feed(data, cut, &utf8));
    ASSERT_TRUE(decoder.feed(data + cut, original.size() - cut, &utf8));
    ASSERT_TRUE(decoder.finish());
    EXPECT_EQ(utf8, whole) << cut;
    Cp932TextEncoder encoder(&forms);
    std::string back;
    ASSERT_TRUE(encoder.feed(whole.data(), cut < whole.size() ? cut : whole.size(), &back));
    if (cut < whole.size()) {
      ASSERT_TRUE(encoder.feed(whole.data() + cut, whole.size() - cut, &back));
    }
    ASSERT_TRUE(encoder.finish());
    EXPECT_EQ(back, original) << cut;
  }
}

TEST(TextEntry, NamesWithATextExtensionAreText) {
  TextOptions options;
  struct Case {
    const char* name;
    bool text;
  };
  const Case cases[] = {
      {"a.txt", true},          {"scenario\\OP.TXT", true}, {"sys\\config.Ini", true},
      {"a.cfg", true},          {"a.csv", true},           {"a.xml", true},
      {"a.json", true},         {".txt", true},            {"a.txt.bak", false},
      {"txt", false},           {"a.txt\\b", false},       {"a.dat", false},
      {"\x95\x5c.txt", true},  // the trail byte 0x5C is no separator
      {"a.md", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasTextExtension(c.name, options), c.text) << c.name;
  options.extraExtensions = std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{normalTextExtension(".MD"), normalTextExtension("ks")});
  EXPECT_TRUE(hasTextExtension("doc\\read.md", options));
  EXPECT_TRUE(hasTextExtension("s.KS", options));
  EXPECT_FALSE(hasTextExtension("s.ksx", options));
  EXPECT_TRUE(isValidTextExtension(".ks"));
  EXPECT_TRUE(isValidTextExtension("c++"));
  for (const char* bad : {"", ".", "a.b", "a/b", "a b", "\x95\x5c"}) {
    EXPECT_FALSE(isValidTextExtension(bad)) << bad;
  }
}

TEST(TextEntry, TheStreamTestReadsTheWholeWindowAndPutsTheStreamBack) {
  std::vector<uint8_t> data(200000, 'a');
  data[150000] = 0x82;
  data[150001] = 0xa9;
  auto stream = testing::makeFakeStream(data);
  ASSERT_TRUE(stream->seek(10, seekBegin));
  bool fault = true;
  EXPECT_TRUE(checkTextStream(stream.get(), kToEnd, &fault));
  EXPECT_FALSE(fault);
  EXPECT_EQ(stream->position(), 10u);
  // A byte that is not text far into the window, and a lead byte cut by the
  // window's end.
  EXPECT_FALSE(checkTextStream(stream.get(), 150001 - 10, &fault));
  EXPECT_FALSE(fault);
  auto broken = testing::makeFakeStream(data);
  broken->failCall(testing::StreamCall::read, 1);
  EXPECT_FALSE(checkTextStream(broken.get(), kToEnd, &fault));
  EXPECT_TRUE(fault);
  EXPECT_EQ(broken->position(), 0u);
}

}  // namespace
}  // namespace miroha
