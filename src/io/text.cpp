/*
 * Searches and in-place edits of CP932 paths in a buffer the caller owns; nothing here allocates.
 * The searches and the segment scans move forward by whole characters, because a byte seen alone
 * may be the second half of a character. Edits then work at the byte indexes these scans give.
 * Only replaceExtension can make a text longer.
 */
#include "io/text.h"

#include <cstring>

namespace miroha {

int32_t findChar(const char* text, char c) {
  if (text == nullptr) return -1;
  for (int32_t i = 0; text[i] != '\0';) {
    const uint32_t length = characterLength(text + i);
    if (length == 1 && text[i] == c) return i;
    // A lead byte right before the terminator counts as length 1, so the step cannot jump over the
    // end.
    i += static_cast<int32_t>(length);
  }
  return -1;
}

int32_t findLastChar(const char* text, char c) {
  if (text == nullptr) return -1;
  int32_t found = -1;
  for (int32_t i = 0; text[i] != '\0';) {
    const uint32_t length = characterLength(text + i);
    if (length == 1 && text[i] == c) found = i;
    i += static_cast<int32_t>(length);
  }
  return found;
}

void dotsToUnderscores(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == '.') *p = '_';
  }
}

void replaceExtension(char* text, const char* extension) {
  if (text == nullptr) return;
  if (extension == nullptr) extension = "";
  const int32_t separator = findLastChar(text, '\\');
  // Without a separator the index is -1, so the component starts at the text itself. Dots in
  // directories don't count: "a.b\c" with ".png" becomes "a.b\c.png".
  char* component = text + separator + 1;
  const int32_t dot = findLastChar(component, '.');
  char* end = dot >= 0 ? component + dot : component + std::strlen(component);
  std::memmove(end, extension, std::strlen(extension) + 1);
}

void slashesToBackslashes(char* text) {
  if (text == nullptr) return;
  for (int32_t i = findChar(text, '/'); i >= 0; i = findChar(text, '/')) text[i] = '\\';
}

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes that the root of `text` occupies and that ".." never removes.
size_t rootLength(const char* text) {
  if (isAsciiLetter(text[0]) && text[1] == ':' && text[2] == '\\') return 3;
  if (text[0] == '\\' && text[1] == '\\') {
    const int32_t server = findChar(text + 2, '\\');
    // An incomplete share path has no root at all, so ".." may remove its segments.
    // "\\srv\share\x" gives 6 + 5 + 1 = 12.
    if (server < 0) return 0;
    const char* share = text + 2 + server + 1;
    const int32_t shareEnd = findChar(share, '\\');
    if (shareEnd < 0) return 0;
    return static_cast<size_t>(share + shareEnd + 1 - text);
  }
  if (text[0] == '\\') return 1;  // this platform's root directory
  return 0;
}

// Start of the last segment in text[from, to), where that range is a run of
// whole segments each ending in a backslash.
size_t lastSegmentStart(const char* text, size_t from, size_t to) {
  size_t start = from;
  size_t i = from;
  while (i < to) {
    const uint32_t length = characterLength(text + i);
    // The backslash closing the range starts no further segment: "a\b\" gives 2, not 4.
    if (length == 1 && text[i] == '\\' && i + 1 < to) start = i + 1;
    i += length;
  }
  return start;
}

}  // namespace

int32_t normalizePath(char* text, bool keepRoot) {
  if (text == nullptr) return 0;
  const size_t root = keepRoot ? rootLength(text) : 0;
  size_t read = root;
  size_t write = root;
  while (text[read] != '\0') {
    // One segment: up to and including its backslash, if it has one.
    size_t end = read;
    bool hasSeparator = false;
    while (text[end] != '\0') {
      const uint32_t length = characterLength(text + end);
      if (length == 1 && text[end] == '\\') {
        hasSeparator = true;
        break;
      }
      end += length;
    }
    const size_t nameLength = end - read;
    const size_t segmentLength = nameLength + (hasSeparator ? 1 : 0);
    if (nameLength == 1 && text[read] == '.') {
      // "." is dropped.
    } else if (nameLength == 2 && text[read] == '.' && text[read + 1] == '.') {
      // Everything kept so far ends in a backslash, as lastSegmentStart needs. In "a\b\..\c",
      // write falls from 4 to 2, giving "a\c"; at the root ".." is just dropped.
      if (write > root) write = lastSegmentStart(text, root, write);
    } else {
      // write never passes read, so unread text stays intact, but the two ranges may overlap.
      std::memmove(text + write, text + read, segmentLength);
      write += segmentLength;
    }
    read += segmentLength;
  }
  text[write] = '\0';
  return 1;
}

}  // namespace miroha
