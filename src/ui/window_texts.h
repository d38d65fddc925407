// Every text the dialog shows of its own, keyed by a stable identifier that
// is its catalogue key (msgid) in the text domain "miroha".
//
// Each row holds the text's original, the program's Japanese (UTF-8), shown
// exactly under Japanese locales (po/ja.po repeats the originals); po/en.po
// has the English shown under every other locale. The controls of
// main_dialog.ui carry these keys as their texts, and the dialog replaces
// them with the texts at run time. Templates mark their variable parts with
// "%s" or "%N$s" (see i18n::fillTemplate).
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>

#include "core/text_table.h"

namespace miroha::ui {

// The dialog's texts ("ui.*"), originals UTF-8, in no particular order.
const TextTable& uiTexts();

// The text of `key` in the user's language: the catalogue's, else the
// original. A key not in the table comes back as itself, so that a control
// left untranslated shows what it lacks.
QString uiText(const char* key);

// uiText(key) with its "%s" / "%N$s" filled with `arguments`.
QString uiTextWith(const char* key, std::initializer_list<QString> arguments);

// uiTextWith for a text that words `count` (one of the arguments too), in
// the plural form the user's language gives it (see i18n::countedText).
QString uiTextCounted(const char* key, uint64_t count, std::initializer_list<QString> arguments);

}  // namespace miroha::ui
