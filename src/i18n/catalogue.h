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

namespace miroha::i18n {

// The catalogue's text for `key` in the user's language, or `fallback` (UTF-8)
// when the catalogue has none.
std::string translate(const char* key, const std::string& fallback);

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

// The record's words with what is said after them, each after ": ": the
// system's reason where it belongs, then the refusal (the name apart, for a
// front end that shows it in a column of its own).
std::string wordRecordWithReasons(const LogRecord& record);

}  // namespace miroha::i18n
