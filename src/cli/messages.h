// Every text the command line prints of its own, keyed by a stable
// identifier that is the catalogue key (msgid) of the text domain "miroha".
//
// The table holds each text's original, the program's Japanese (UTF-8 here),
// which is what the user sees when the catalogue has no translation. The
// catalogues in po/ translate the identifiers; po/ja.po repeats the originals.
// What the core reports is worded by i18n/catalogue from its own table; the
// rows are TextRows and looked up as every table is (i18n::text).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/text_table.h"
#include "i18n/localization.h"

namespace miroha::cli {

// The locale and the system's reasons, as every front end has them.
using i18n::initLocalization;
using i18n::systemReason;

// The command line's own texts ("cli.*"), originals UTF-8.
const TextTable& cliTexts();

// The text of `id` (one of this table's, or a core message's key) in the
// user's language: the catalogue's translation, else the original. An unknown
// identifier comes back as itself.
std::string translate(const char* id);

// translate(id) with each "%s" replaced by the next argument and each "%N$s"
// by the N-th; missing arguments leave nothing, extra ones are dropped.
std::string formatMessage(const char* id, std::initializer_list<std::string> arguments);
// formatMessage for a text that words `count` (one of the arguments too),
// in the plural form the user's language gives it ("1 problem", "2
// problems"; see i18n::countedText).
std::string formatCounted(const char* id, uint64_t count,
                          std::initializer_list<std::string> arguments);

}  // namespace miroha::cli
