/*
 * Converts names between an internal CP932 form separated by backslashes and native UTF-8
 * separated by slashes. Both directions use one pair of lookup tables, filled through iconv on
 * first use. What CP932 cannot carry, including stray bytes that are not UTF-8, travels as a
 * six-byte escape made of user-defined characters, which toNative turns back. CP932 bytes without
 * a Unicode meaning become %XX instead, and nothing turns those back. The UTF-8 decoder is strict,
 * and both the table building and the name conversion rely on that.
 */
#include "platform/encoding.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace miroha::platform {
namespace {

// The code set name that keeps 0x5C a backslash.
constexpr char kCodeSet[] = "CP932";

constexpr uint16_t kEscapeMarker = 0xF9FC;
constexpr uint32_t kEscapeDigits = 1880;  // user-defined characters F040..F9FC
// 63 trail bytes 40..7E plus 125 trail bytes 80..FC; the ten lead bytes F0..F9 then give the 1880
// digits above.
constexpr uint32_t kDigitsPerLead = 188;
// One past the last Unicode code point, so an escaped raw byte can never be mistaken for an
// escaped character.
constexpr uint32_t kRawByteBase = 0x110000;

bool isLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrailByte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// CP932 <-> Unicode tables, built once from glibc's converter. Only mappings
// that survive the round trip are kept, and no double-byte character may stand
// for an ASCII one (which could otherwise smuggle in a separator).
class Cp932Tables {
 public:
  Cp932Tables() : singleToUnicode_{}, doubleToUnicode_(65536, 0), unicodeToCp932_(65536, 0) {
    iconv_t cd = iconv_open("UTF-8", kCodeSet);
    // Without the converter the tables stay zero: ASCII still passes, while other characters
    // become escapes in one direction and %XX in the other.
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (uint32_t b = 0; b < 0x100; ++b) {
      if (isLeadByte(static_cast<uint8_t>(b))) continue;
      const char in[1] = {static_cast<char>(b)};
      singleToUnicode_[b] = convertOne(cd, in, 1);
    }
    for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
      if (!isLeadByte(static_cast<uint8_t>(lead))) continue;
      for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
        if (!isTrailByte(static_cast<uint8_t>(trail))) continue;
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        const uint32_t cp = convertOne(cd, in, 2);
        // Zero means "no mapping" in the tables, so a failed conversion is dropped here too;
        // values from 0x10000 up would not fit the 16-bit entries.
        if (cp >= 0x80 && cp < 0x10000)
          doubleToUnicode_[(lead << 8) | trail] = static_cast<uint16_t>(cp);
      }
    }
    iconv_close(cd);
    // The lowest code wins where several CP932 codes share a character.
    for (uint32_t b = 0x80; b < 0x100; ++b) {
      const uint32_t cp = singleToUnicode_[b];
      if (cp >= 0x80 && cp < 0x10000 && unicodeToCp932_[cp] == 0)
        unicodeToCp932_[cp] = static_cast<uint16_t>(b);
    }
    // Runs after the single bytes and in ascending order, which together with the zero test
    // settles duplicates. A name that used a higher duplicate gets the lowest code when converted
    // back.
    for (uint32_t code = 0x8100; code < 0x10000; ++code) {
      const uint32_t cp = doubleToUnicode_[code];
      if (cp != 0 && unicodeToCp932_[cp] == 0) unicodeToCp932_[cp] = static_cast<uint16_t>(code);
    }
  }

  // Unicode of a single byte at or above 0x80 that is not a lead byte; 0 when none.
  uint32_t single(uint8_t b) const { return b >= 0x80 ? singleToUnicode_[b] : b; }
  uint32_t pair(uint8_t lead, uint8_t trail) const { return doubleToUnicode_[(lead << 8) | trail]; }
  // CP932 code for a non-ASCII character (a byte value or lead << 8 | trail); 0 when none.
  uint16_t encode(uint32_t cp) const { return cp < 0x10000 ? unicodeToCp932_[cp] : 0; }

 private:
  // Gives 0 unless the bytes are consumed whole and yield exactly one character. The call with
  // null buffers resets the converter, so a failed earlier sequence cannot affect this one.
  static uint32_t convertOne(iconv_t cd, const char* bytes, size_t length) {
    char inBuffer[2];
    std::memcpy(inBuffer, bytes, length);
    char outBuffer[16];
    char* in = inBuffer;
    char* out = outBuffer;
    size_t inLeft = length;
    size_t outLeft = sizeof(outBuffer) - 1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
    uint32_t cp = 0;
    const size_t produced = sizeof(outBuffer) - 1 - outLeft;
    if (produced == 0) return 0;
    if (decodeUtf8(std::string_view(outBuffer, produced), 0, &cp) != produced) return 0;
    return cp;
  }

  std::array<uint32_t, 256> singleToUnicode_;
  std::vector<uint16_t> doubleToUnicode_;
  std::vector<uint16_t> unicodeToCp932_;
};

// The language runs this initialisation once even when threads race for it, and the tables are
// constant afterwards, so readers need no lock.
const Cp932Tables& tables() {
  static const Cp932Tables instance;
  return instance;
}

void appendCode(std::string& out, uint16_t code) {
  if (code >= 0x100) out += static_cast<char>(code >> 8);
  out += static_cast<char>(code & 0xFF);
}

// Expects a digit below 1880. The jump at index 63 skips 0x7F, which is no trail byte: digit 62
// gives F0 7E, digit 63 gives F0 80.
void appendEscapeDigit(std::string& out, uint32_t digit) {
  const uint32_t lead = 0xF0 + digit / kDigitsPerLead;
  const uint32_t index = digit % kDigitsPerLead;
  const uint32_t trail = index < 63 ? 0x40 + index : 0x80 + (index - 63);
  out += static_cast<char>(lead);
  out += static_cast<char>(trail);
}

// Two base-1880 digits follow the marker, high one first. A backslash is 92, so its digits are 0
// and 92 and the bytes are F9 FC F0 40 F0 9D.
void appendEscape(std::string& out, uint32_t value) {
  appendCode(out, kEscapeMarker);
  appendEscapeDigit(out, value / kEscapeDigits);
  appendEscapeDigit(out, value % kEscapeDigits);
}

// The digit (0..1879) that a user-defined character stands for, or -1.
int32_t escapeDigit(uint8_t lead, uint8_t trail) {
  if (lead < 0xF0 || lead > 0xF9 || !isTrailByte(trail)) return -1;
  const uint32_t index = trail < 0x7F ? trail - 0x40 : trail - 0x80 + 63;
  return static_cast<int32_t>((lead - 0xF0) * kDigitsPerLead + index);
}

// Only values that toInternal produces count as escapes, so that no archive
// name can escape its way to an ASCII character such as '/'.
bool isEscapeValue(uint32_t value) {
  if (value == '\\') return true;
  // Surrogates are refused because UTF-8 has no valid form for them.
  if (value >= 0x80 && value < kRawByteBase) return value < 0xD800 || value > 0xDFFF;
  return value >= kRawByteBase + 0x80 && value <= kRawByteBase + 0xFF;
}

void appendPercent(std::string& out, uint8_t b) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

}  // namespace

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string toNative(const char* internal) {
  std::string out;
  if (internal == nullptr) return out;
  const Cp932Tables& t = tables();
  const auto* s = reinterpret_cast<const uint8_t*>(internal);
  size_t i = 0;
  while (s[i] != 0) {
    const uint8_t b = s[i];
    // Pairs are taken before the backslash test because a trail byte may be 0x5C: 83 5C is one
    // character, not a byte and a separator. A lead byte at the very end meets the terminator,
    // which is no trail byte, and ends up as %XX.
    if (isLeadByte(b) && isTrailByte(s[i + 1])) {
      const uint8_t trail = s[i + 1];
      // The zero tests run left to right and stop at the terminator, so a cut-off escape is never
      // read past its end; it is then decoded as ordinary characters.
      if (((b << 8) | trail) == kEscapeMarker && s[i + 2] != 0 && s[i + 3] != 0 && s[i + 4] != 0 &&
          s[i + 5] != 0) {
        const int32_t high = escapeDigit(s[i + 2], s[i + 3]);
        const int32_t low = escapeDigit(s[i + 4], s[i + 5]);
        if (high >= 0 && low >= 0) {
          const uint32_t value =
              static_cast<uint32_t>(high) * kEscapeDigits + static_cast<uint32_t>(low);
          if (isEscapeValue(value)) {
            // Restores the single byte that was not UTF-8: 0x1100E9 becomes the byte E9, so the
            // result need not be valid UTF-8.
            if (value >= kRawByteBase) {
              out += static_cast<char>(value - kRawByteBase);
            } else {
              appendUtf8(out, value);
            }
            i += 6;
            continue;
          }
        }
      }
      const uint32_t cp = t.pair(b, trail);
      if (cp != 0) {
        appendUtf8(out, cp);
      } else {
        appendPercent(out, b);
        appendPercent(out, trail);
      }
      i += 2;
      continue;
    }
    if (b == '\\') {
      out += '/';
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (const uint32_t cp = isLeadByte(b) ? 0 : t.single(b); cp != 0) {
      appendUtf8(out, cp);
    } else {
      appendPercent(out, b);
    }
    i += 1;
  }
  return out;
}

namespace {

// toInternal; `escaped` counts the characters that needed the escape.
std::string convertToInternal(const char* native, size_t* escaped) {
  std::string out;
  if (native == nullptr) return out;
  const Cp932Tables& t = tables();
  const auto* s = reinterpret_cast<const uint8_t*>(native);
  const std::string_view text(native);
  size_t i = 0;
  while (s[i] != 0) {
    uint32_t cp = 0;
    const size_t length = decodeUtf8(text, i, &cp);
    // Only one byte is consumed, so decoding can resume at the next: E3 81 followed by "A" gives
    // two escapes and a plain "A". A failing byte is always 0x80 or above, the range isEscapeValue
    // accepts.
    if (length == 0) {
      appendEscape(out, kRawByteBase + s[i]);
      ++*escaped;
      i += 1;
      continue;
    }
    i += length;
    if (cp == '/') {
      out += '\\';
    } else if (cp == '\\') {
      // A backslash inside a native name is a character, not a separator.
      appendEscape(out, cp);
      ++*escaped;
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (const uint16_t code = t.encode(cp); code != 0 && code != kEscapeMarker) {
      appendCode(out, code);
    } else {
      // Characters CP932 lacks, and the marker character itself, are escaped.
      appendEscape(out, cp);
      ++*escaped;
    }
  }
  return out;
}

}  // namespace

std::string toInternal(const char* native) {
  size_t escaped = 0;
  return convertToInternal(native, &escaped);
}

// Succeeds only when no character needed an escape; otherwise `internal` is left untouched. A null
// name counts as plain and gives an empty string.
bool toPlainInternal(const char* native, std::string* internal) {
  size_t escaped = 0;
  std::string converted = convertToInternal(native, &escaped);
  if (escaped != 0) return false;
  if (internal != nullptr) *internal = std::move(converted);
  return true;
}

// Returns 0 for a lone lead byte and for unassigned codes. Pairs need no range check, since the
// table has a slot for every 16-bit value.
uint32_t cp932Character(uint16_t code) {
  const Cp932Tables& t = tables();
  if (code < 0x100) return isLeadByte(static_cast<uint8_t>(code)) ? 0 : t.single(static_cast<uint8_t>(code));
  return t.pair(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF));
}

// Asks iconv directly instead of the tables, so ASCII is answered too and the choice among
// duplicate codes is iconv's. Opens a converter on each call; 0 means no code of one or two bytes.
uint16_t cp932CodeOfCharacter(uint32_t codePoint) {
  std::string utf8;
  appendUtf8(utf8, codePoint);
  iconv_t cd = iconv_open(kCodeSet, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char outBuffer[8];
  char* in = utf8.data();
  char* out = outBuffer;
  size_t inLeft = utf8.size();
  size_t outLeft = sizeof(outBuffer);
  const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
  iconv_close(cd);
  const size_t produced = sizeof(outBuffer) - outLeft;
  if (result == static_cast<size_t>(-1) || inLeft != 0 || produced == 0 || produced > 2) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(outBuffer);
  return produced == 1 ? bytes[0] : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Empty text counts as UTF-8, and so do embedded zero bytes.
bool isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t codePoint = 0;
    const size_t length = decodeUtf8(text, i, &codePoint);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Returns the number of bytes used, or 0 at the end of the text and for a malformed sequence;
// `codePoint` is written only on success.
size_t decodeUtf8(std::string_view text, size_t at, uint32_t* codePoint) {
  if (at >= text.size()) return 0;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t b0 = byte(0);
  if (b0 < 0x80) {
    *codePoint = b0;
    return 1;
  }
  size_t length;
  uint32_t value;
  uint32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the continuation bytes without further bounds checks.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // The minimum rejects overlong forms: C0 AF would decode to 0x2F, a slash, but that is below
  // 0x80, so convertToInternal escapes both bytes instead of seeing a separator.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

}  // namespace miroha::platform
