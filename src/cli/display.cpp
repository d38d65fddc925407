/*
 * Makes text fit for a terminal: escapes control characters and broken UTF-8, measures columns and
 * cuts lines. All three public functions walk the text with decodeUtf8, whose length of 0 marks a
 * byte that cannot be decoded; they then step one byte on. Text should be escaped before it is
 * measured or cut, since an escape takes more columns than the character it replaces.
 */
#include "cli/display.h"

#include <cstdint>
#include <cstdio>

#include "platform/encoding.h"

namespace miroha::cli {
namespace {

void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
  out += buffer;
}

bool isWide(uint32_t cp) {
  // Both ends of each range are included: U+3042 is wide, while the half-width U+FF71 lies past
  // 0xFF60 and takes one column.
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
         (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
         (cp >= 0x20000 && cp <= 0x3FFFD);
}

}  // namespace

std::string escapeForDisplay(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t length = platform::decodeUtf8(text, i, &cp);
    if (length == 0) {
      // The cast keeps a negative char from being extended: byte 0xFF gives "\xff" and not
      // "\xffffffff".
      appendHex(out, "\\x", static_cast<uint8_t>(text[i]), 2);
      i += 1;
      continue;
    }
    if (cp == '\\') {
      // So that "\\t" in a name is not read as an escaped tab.
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      appendHex(out, "\\x", cp, 2);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      appendHex(out, "\\u", cp, 4);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

size_t displayWidth(std::string_view text) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t length = platform::decodeUtf8(text, i, &cp);
    columns += length != 0 && isWide(cp) ? 2 : 1;
    i += length != 0 ? length : 1;
  }
  return columns;
}

std::string fitToWidth(std::string_view text, size_t columns) {
  if (displayWidth(text) <= columns) return std::string(text);
  // Keeps three columns for the dots; the test stops the unsigned subtraction from wrapping.
  // "abcdefgh" in 6 columns leaves room for 3 and gives "abc...".
  const size_t room = columns > 3 ? columns - 3 : 0;
  size_t used = 0;
  size_t end = 0;
  while (end < text.size()) {
    uint32_t cp = 0;
    const size_t length = platform::decodeUtf8(text, end, &cp);
    const size_t width = length != 0 && isWide(cp) ? 2 : 1;
    // A wide character that would pass the limit is left out whole, so the result can be one
    // column short.
    if (used + width > room) break;
    used += width;
    end += length != 0 ? length : 1;
  }
  return std::string(text.substr(0, end)) + "...";
}

}  // namespace miroha::cli
