// The one wording of a log line: every front end (the terminal, the mount's
// log, the dialog, the browser, pack and the text commands) shows what the
// core reports as the line these functions put together, and nothing else
// puts a line together.
#pragma once

#include <string>

#include "core/reporting.h"
#include "core/text_table.h"

namespace miroha::i18n {

// The line for `record` in the user's language (UTF-8): what happened
// (wordRecord), the name it concerns in parentheses, then after ": " the
// system's reason where the message takes one (takesSystemReason), then
// after another ": " why the most likely format refused the file, when the
// record says (wordRefusal). A record without a name has no parentheses.
std::string logLine(const LogRecord& record);

// The same with the name shown as `shownName` (UTF-8; null: none) in place
// of the record's own, for a front end that shows names its own way (the
// terminal shows the file it spooled standard input into as "-").
std::string logLine(const LogRecord& record, const char* shownName);

// A front end's own line: its words (UTF-8) concerning `shownName` (UTF-8;
// empty: none), put together as a record's line is.
std::string logLine(const std::string& words, const std::string& shownName);

// The texts that join a line's parts ("log.*").
const TextTable& lineTexts();

}  // namespace miroha::i18n
