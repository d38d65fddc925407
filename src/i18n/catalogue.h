// The message catalogues of the text domain "miroha", for every front end:
// a text is looked up by its key (the msgid), and what the core reports is
// worded from its message identifier, never from its text.
//
// A template marks its variable parts with "%s" (filled in order) or "%N$s"
// (the N-th value, so that a translation can reorder them); fillTemplate
// fills them, never printf, since a catalogue is data, not a format.
#pragma once

#include <initializer_list>
#include <string>

#include "core/messages.h"
#include "core/reporting.h"
#include "core/text_table.h"

namespace miroha::i18n {

// The one lookup of every text table: the text of `key` in the user's
// language (UTF-8), the catalogue's translation, else the row's original;
// a key the table lacks comes back as itself, so that what lacks a text
// shows what it lacks.
std::string text(const TextTable& table, const char* key);
// text(table, key) with its "%s" / "%N$s" filled with `arguments`.
std::string text(const TextTable& table, const char* key,
                 std::initializer_list<std::string> arguments);
// A text that words a count (`count`, which the arguments hold as well),
// in the form the user's language gives that count ("1 channel", "2
// channels"): gettext's ngettext on the catalogue, whose entry for `key`
// has plural forms (its msgid_plural is the key again), else the row's
// original (Japanese has one form).
std::string countedText(const TextTable& table, const char* key, uint64_t count,
                        std::initializer_list<std::string> arguments);
// The text of a row of `table` found already.
std::string text(const TextTable& table, const TextRow& row);

// `text` with each "%s" replaced by the next argument and each "%N$s" by the
// N-th; missing arguments leave nothing, extra ones are dropped.
std::string fillTemplate(const std::string& text, std::initializer_list<std::string> arguments);

// A core message in the user's language (UTF-8), with its argument (CP932,
// may be null) where its text has "%s"; the original Japanese when the
// catalogue has no entry.
std::string wordMessage(MessageId message, const char* argument);

// What a log record says, in the user's language (UTF-8), without the name
// it concerns and the system's reason: the message worded from its
// identifier (an allocation failure with its purpose and size), or the text
// itself for a record without one.
std::string wordRecord(const LogRecord& record);

// Whether the system's reason belongs after the record's message.
bool takesSystemReason(const LogRecord& record);

// Why the most likely format refused the file a record concerns, in the
// user's language ("by its signature a PAK version 5 archive, but its index
// is cut short"), to be said after the line as a system reason is; empty
// when the record carries none.
std::string wordRefusal(const LogRecord& record);

}  // namespace miroha::i18n
