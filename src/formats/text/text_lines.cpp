/*
 * Cuts UTF-8 text into lines that keep their own ends, joins them again, and judges single lines
 * by decoding them one character at a time.
 */
#include "formats/text/text_lines.h"

#include "platform/encoding.h"

namespace miroha {

std::vector<TextLine> splitTextLines(std::string_view text) {
  std::vector<TextLine> lines;
  uint64_t number = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t feed = text.find('\n', at);
    TextLine line;
    line.number = ++number;
    if (feed == std::string_view::npos) {
      line.text = text.substr(at);
      at = text.size();
    } else {
      size_t end = feed;
      // A carriage return belongs to the end only right before the line feed; the test against
      // `at` keeps an empty line from looking at the byte before it.
      if (end > at && text[end - 1] == '\r') --end;
      line.text = text.substr(at, end - at);
      line.end = text.substr(end, feed + 1 - end);
      at = feed + 1;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string joinTextLines(const std::vector<TextLine>& lines) {
  std::string text;
  for (const TextLine& line : lines) text += line.text + line.end;
  return text;
}

bool holdsText(std::string_view line) {
  bool text = false;
  for (size_t at = 0; at < line.size();) {
    uint32_t cp = 0;
    const size_t length = platform::decodeUtf8(line, at, &cp);
    // One malformed sequence makes the whole line false, even after readable characters.
    if (length == 0) return false;
    if (cp >= 0x20 && cp != 0x7F) text = true;
    at += length;
  }
  return text;
}

uint64_t textCells(std::string_view line) {
  uint64_t cells = 0;
  for (size_t at = 0; at < line.size();) {
    uint32_t cp = 0;
    size_t length = platform::decodeUtf8(line, at, &cp);
    // Without this step the loop would stay on the same byte forever.
    if (length == 0) length = 1;  // a stray byte counts as one cell
    // CP932's single-byte characters: ASCII and the half-width katakana.
    cells += cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F) ? 1 : 2;
    at += length;
  }
  return cells;
}

}  // namespace miroha
