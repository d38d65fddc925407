// What the command line does to every text before it reaches a terminal or a
// pipe: control characters made visible, lines cut to a terminal's width.
#pragma once

#include <string>
#include <string_view>

namespace miroha::cli {

// `text` (UTF-8) with every control character shown as an escape: "\n", "\r",
// "\t" and "\xhh" (lower-case hex) for the rest of C0 and DEL, "\u0080".."\u009f" for C1,
// and a backslash itself as "\\\\", so that every escape reads one way. A
// byte that is not part of valid UTF-8 becomes "\xhh" too, so that nothing a
// name holds can move the cursor, change colours or break a line. Used for
// every name and message the command line prints.
std::string escapeForDisplay(std::string_view text);

// Columns `text` (UTF-8, already escaped) takes on a terminal: two for East
// Asian wide and full-width characters, one for every other character.
size_t displayWidth(std::string_view text);

// `text` cut so that it fits in `columns`, ending in "..." when it was cut;
// never splits a character.
std::string fitToWidth(std::string_view text, size_t columns);

}  // namespace miroha::cli
