// The messages the core reports, by identifier. Code reports a MessageId (and
// at most one argument); the original Japanese text of each stands only in
// the table (core/message_list.h), from which the core renders its texts and
// the front ends find the catalogue key to translate. Nothing is ever matched
// back by its text.
#pragma once

#include <cstdint>
#include <span>

#include "core/text_table.h"

namespace miroha {

enum class MessageId : uint16_t {
  none,  // a text without an identifier (tests' stand-ins report such texts)
#define MIROHA_MESSAGE(identifier, key, original, flags) identifier,
#include "core/message_list.h"
#undef MIROHA_MESSAGE
};

// Flags of a message.
inline constexpr uint8_t kSystemReason = 1;  // a failed system call's reason belongs after it
inline constexpr uint8_t kPurpose = 2;       // what an allocation was for
// Why a format refused a file (a frame naming the format, or a reason that
// goes in it): said after the line of a file nothing took, never on its own.
inline constexpr uint8_t kRefusal = 4;

// A message whose text has several "%s" takes them in one argument, the
// values separated by this byte (never part of a CP932 text): each value
// fills the next mark in turn.
inline constexpr char kArgumentSeparator = '\x1F';

struct MessageInfo {
  MessageId id;
  const char* key;       // the catalogue key, "pak.v5.index.header"
  const char* original;  // CP932; "%s" where the argument goes
  uint8_t flags;
};

// The row of `id`; for none, a row with an empty key and text.
const MessageInfo& messageInfo(MessageId id);
// Every row, in table order (none excluded).
std::span<const MessageInfo> messageTable();
// The same messages as a text table (keys and CP932 originals), for the
// lookup every text shares.
const TextTable& coreTexts();
// The identifier's name as the table spells it ("jobOpenFailed"; "none"
// for none): a stable name for scripts, which the key may outgrow.
const char* messageIdentifier(MessageId id);

}  // namespace miroha
