#include "cli/display.h"

#include <cstdint>
#include <cstdio>

namespace miroha::cli {
namespace {

// Length and code point of the UTF-8 sequence at `text[at]`; 0 when the
// bytes there are not a valid, shortest-form sequence.
size_t decode(std::string_view text, size_t at, uint32_t* cp) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t b0 = byte(0);
  if (b0 < 0x80) {
    *cp = b0;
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
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
  out += buffer;
}

bool isWide(uint32_t cp) {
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
    const size_t length = decode(text, i, &cp);
    if (length == 0) {
      appendHex(out, "\\x", static_cast<uint8_t>(text[i]), 2);
      i += 1;
      continue;
    }
    if (cp == '\n') {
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
    const size_t length = decode(text, i, &cp);
    columns += length != 0 && isWide(cp) ? 2 : 1;
    i += length != 0 ? length : 1;
  }
  return columns;
}

std::string fitToWidth(std::string_view text, size_t columns) {
  if (displayWidth(text) <= columns) return std::string(text);
  const size_t room = columns > 3 ? columns - 3 : 0;
  size_t used = 0;
  size_t end = 0;
  while (end < text.size()) {
    uint32_t cp = 0;
    const size_t length = decode(text, end, &cp);
    const size_t width = length != 0 && isWide(cp) ? 2 : 1;
    if (used + width > room) break;
    used += width;
    end += length != 0 ? length : 1;
  }
  return std::string(text.substr(0, end)) + "...";
}

}  // namespace miroha::cli
