// Every text the command line prints, keyed by a stable identifier that is
// the catalogue key (msgid) of the text domain "miroha".
//
// The table holds each text's original, the exact Japanese of the core's
// messages (UTF-8 here), which is what the user sees when the catalogue has
// no translation: under C/POSIX and under locales without a catalogue. The
// catalogues in po/ translate the identifiers; po/ja.po repeats the originals.
//
// A template marks its variable parts with "%s" (filled in order) or "%N$s"
// (the N-th value, so that a translation can reorder them); formatMessage
// fills them, never printf, since a catalogue is data, not a format.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace miroha::cli {

enum class MessageKind {
  coreText,      // a core message, passed to the log slot exactly as this text
  corePrefix,    // a core message: this text up to "%s", then a path or a value
  corePurpose,   // what an allocation was for, inside "core.alloc-failed"
  coreTemplate,  // the core's allocation-failure format (purpose, then size)
  own,           // a line of the command line itself
};

struct Message {
  const char* id;
  const char* original;  // UTF-8 Japanese
  MessageKind kind;
  // The core reports it when a system call failed (open, create, write,
  // mkdir, read of an input file): the line gets the system's reason.
  bool systemReason;
};

std::span<const Message> messageTable();
// The entry for `id`, or null.
const Message* findMessage(std::string_view id);

// The text of `id` in the user's language: the catalogue's translation, else
// the original. An unknown identifier comes back as itself.
std::string translate(const char* id);

// translate(id) with each "%s" replaced by the next argument and each "%N$s"
// by the N-th; missing arguments leave nothing, extra ones are dropped.
std::string formatMessage(const char* id, std::initializer_list<std::string> arguments);

// A core log message as the user sees it.
struct ShownMessage {
  std::string text;        // UTF-8, translated; variable tails kept in native form
  bool systemReason;       // whether a system reason belongs after it
  const Message* message;  // the table entry it matched, or null when unknown
};

// Maps a core message (CP932, as the core passes it to the log slot) to its
// identifier by exact text or known prefix and translates it. The tail of a
// prefix message and the allocation size are kept (converted to UTF-8); the
// allocation's purpose is translated too. An unknown text comes back
// converted to UTF-8, unchanged otherwise.
ShownMessage showCoreMessage(const char* cp932);

}  // namespace miroha::cli
