// Helpers for the core's texts: zero-terminated CP932 byte strings whose paths
// use the backslash. Every search skips double-byte characters, so a trail
// byte 0x5C or 0x2F is never taken for a separator.
#pragma once

#include <cstdint>

namespace miroha {

// Lead bytes 81-9F and E0-FC start a double-byte character when the next byte
// is a trail byte (40-7E or 80-FC).
inline bool isLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool isTrailByte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Length in bytes of the character at `text` (1 or 2; 0 at the terminator).
inline uint32_t characterLength(const char* text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  if (s[0] == 0) return 0;
  return isLeadByte(s[0]) && isTrailByte(s[1]) ? 2 : 1;
}

// Byte index of the first or last occurrence of the ASCII character `c`; -1
// when there is none or the text is missing or empty.
int32_t findChar(const char* text, char c);
int32_t findLastChar(const char* text, char c);

// Replaces the extension of the last component (from its last '.') by
// `extension` (with its dot), or appends it when the component has no dot. A
// null extension removes the old one. The caller guarantees room.
void replaceExtension(char* text, const char* extension);

// Turns every '.' into '_', as a directory named after a file is named
// (dots would make it look like a file with an extension; '.' is never a
// trail byte).
void dotsToUnderscores(char* text);

// Turns every '/' into '\'.
void slashesToBackslashes(char* text);

// Resolves "." and ".." segments in place; ".." never climbs above the start
// (or above the root when keepRoot is set and the text starts with "C:\" or
// "\\server\share\", or with this platform's root "\"). Returns 0 only for a
// missing text.
int32_t normalizePath(char* text, bool keepRoot);

}  // namespace miroha
