// CP932 text: the test that tells whether bytes are text, and the exact
// conversion of such text to UTF-8 and back.
//
// Decoding follows glibc's "CP932" converter (so `iconv -f CP932 -t UTF-8`
// gives the same UTF-8). Bytes are text when every one of them decodes and
// none is a control character other than tab, line feed, form feed and
// carriage return (NUL, escape and DEL are not text). Line endings pass
// unchanged and no byte order mark is added.
//
// Some characters have more than one CP932 code: the NEC row 13 symbols and
// the IBM extensions (0x8754 and 0xFA4A are both U+2160, 0x81CA, 0xEEF9 and
// 0xFA54 are all U+FFE2, the NEC-selected rows 0xED/0xEE repeat the IBM rows
// 0xFA to 0xFC). Encoding writes each character with its default code, the
// one glibc's converter writes (the JIS row before the NEC row 13, that row
// before the IBM extension, the IBM extension before its NEC-selected copy).
// A decoder notes every character it met under another code as a Cp932Form;
// handed those forms, the encoder writes the same occurrences with the same
// codes again, so text that is not edited comes back byte for byte. After an
// edit the occurrences are still counted from the start of the text, so a
// form follows the n-th occurrence of its character.
//
// The encoder also takes the characters that JIS-based mappings read some
// codes as (U+301C WAVE DASH for 0x8160, which CP932 reads as U+FF5E, and
// likewise U+2016, U+2212, U+00A2, U+00A3, U+00AC), writing the code glibc's
// converter writes for them; these come back from decoding in their CP932
// form. A leading U+FEFF (a byte order mark an editor put there) is left out,
// since CP932 text cannot hold one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace miroha {

// A character written with a code other than its default: the code, and
// which occurrences of the character (counted from 0 over the whole text)
// used it, or all of them.
struct Cp932Form {
  uint32_t character = 0;
  uint16_t code = 0;  // a single byte, or lead << 8 | trail
  bool everywhere = false;
  std::vector<uint64_t> occurrences;  // ascending; empty when everywhere
  bool operator==(const Cp932Form&) const = default;
};
using Cp932Forms = std::vector<Cp932Form>;

// Whether `code` is a code that decodes to `character` and is not its
// default one (what a Cp932Form may name).
bool isCp932AlternateCode(uint16_t code, uint32_t character);

// CP932 bytes fed in pieces, tested as text and decoded to UTF-8.
class Cp932TextDecoder {
 public:
  Cp932TextDecoder();
  ~Cp932TextDecoder();
  Cp932TextDecoder(const Cp932TextDecoder&) = delete;
  Cp932TextDecoder& operator=(const Cp932TextDecoder&) = delete;

  // Takes the next bytes and appends their UTF-8 to `out` (optional). False
  // from the first byte that is not text on (the decoder then stays failed;
  // what it appended up to there is valid UTF-8).
  bool feed(const uint8_t* data, size_t size, std::string* out);
  // True when everything fed was text and no double-byte character was left
  // unfinished.
  bool finish();
  // The characters met under a code other than their default, by character
  // and code.
  Cp932Forms forms() const;

 private:
  struct State;
  State* state_;
};

// Where UTF-8 text could not be encoded, and why.
struct TextEncodeProblem {
  enum class Kind : uint8_t { noCp932Form, notUtf8 };
  Kind kind = Kind::noCp932Form;
  uint64_t line = 0;    // from 1; lines end at line feeds
  uint64_t column = 0;  // from 1, in characters
  uint32_t character = 0;  // noCp932Form: the character
  uint8_t byte = 0;        // notUtf8: the first byte that does not fit
};

// UTF-8 text fed in pieces, encoded to CP932.
class Cp932TextEncoder {
 public:
  // `forms` (optional, borrowed for the encoder's life): the codes the text's
  // original used where they are not the default ones.
  explicit Cp932TextEncoder(const Cp932Forms* forms = nullptr);
  ~Cp932TextEncoder();
  Cp932TextEncoder(const Cp932TextEncoder&) = delete;
  Cp932TextEncoder& operator=(const Cp932TextEncoder&) = delete;

  // Takes the next bytes and appends their CP932 to `out`. False at the
  // first character CP932 cannot hold or the first byte that is not UTF-8
  // (then problem() tells where; nothing more is taken).
  bool feed(const char* data, size_t size, std::string* out);
  // True when everything fed was encoded and no UTF-8 sequence was left
  // unfinished.
  bool finish();
  const TextEncodeProblem& problem() const;

 private:
  struct State;
  State* state_;
};

// The whole-text forms of the two.
bool isCp932Text(const uint8_t* data, size_t size);
// False (with `utf8` holding what came before) when the bytes are not text.
bool decodeCp932Text(const uint8_t* data, size_t size, std::string* utf8,
                     Cp932Forms* forms = nullptr);
bool encodeCp932Text(std::string_view utf8, const Cp932Forms* forms, std::string* cp932,
                     TextEncodeProblem* problem = nullptr);

}  // namespace miroha
