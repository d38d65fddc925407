// The lines of a script as a translator sees them: UTF-8 text cut at its
// line feeds, each line with its own end ("\r\n", "\n", or none for a last
// line without one), which lines can hold text a game shows, and how wide a
// line is in a text box that gives a full-width character two cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace miroha {

struct TextLine {
  std::string text;     // without its end
  std::string end;      // "\r\n", "\n" or ""
  uint64_t number = 0;  // from 1
};

// The lines of `text` in order; joining text and end of each gives `text`
// back exactly. An empty text has no lines; a text ending in a line feed has
// no empty line after it.
std::vector<TextLine> splitTextLines(std::string_view text);
std::string joinTextLines(const std::vector<TextLine>& lines);

// Whether a line holds anything to translate: false when it is empty or made
// of control characters only (C0, DEL), and for bytes that are not UTF-8.
bool holdsText(std::string_view line);

// The cells `line` (UTF-8) takes: 1 for a character CP932 writes in one byte
// (ASCII and the half-width katakana), 2 for every other character.
uint64_t textCells(std::string_view line);

}  // namespace miroha
