// Every text of the browser window, keyed by its catalogue key (the msgid of
// the text domain "miroha", "browser.*"), with its Japanese original, which
// is what shows where the catalogue has no entry. po/ja.po repeats the
// originals; po/en.po has the English.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>

#include "core/text_table.h"

namespace miroha::ui::browser {

// The browser's texts ("browser.*"), originals UTF-8.
const TextTable& browserTexts();

// The text of `key` in the user's language; an unknown key comes back as
// itself.
QString browserText(const char* key);
// browserText(key) with "%s" and "%N$s" filled in order (see i18n::fillTemplate).
QString browserText(const char* key, std::initializer_list<QString> arguments);
// The same for a text that words `count` (one of the arguments too), in
// the plural form the language gives it (see i18n::countedText).
QString browserText(const char* key, uint64_t count, std::initializer_list<QString> arguments);

}  // namespace miroha::ui::browser
