// The plural forms of a message catalogue, as its header's "Plural-Forms:"
// line gives them ("nplurals=2; plural=(n != 1);"): which of a translation's
// forms a count takes. gettext's own ngettext does this for installed
// catalogues; this is for the catalogues compiled into the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace miroha::i18n {

// The form `count` takes under the header `header` (a catalogue's entry for
// the empty key): the value of its plural expression, a C expression over n
// (?:, ||, &&, comparisons, + - * / %, !, parentheses, numbers), when it is
// below nplurals; 0 when the header says nothing, or what it says cannot be
// read (a division by 0 included).
uint32_t pluralForm(std::string_view header, uint64_t count);

}  // namespace miroha::i18n
