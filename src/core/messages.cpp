/*
 * Expands the message list three times, into the info table, the text rows and the identifier
 * strings, so all three share the list's row order and a lookup finds its row from the numeric id
 * alone.
 */
#include "core/messages.h"

namespace miroha {
namespace {

constexpr MessageInfo kNone{MessageId::none, "", "", 0};

constexpr MessageInfo kTable[] = {
#define MIROHA_MESSAGE(identifier, key, original, flags) \
  {MessageId::identifier, key, original, flags},
#include "core/message_list.h"
#undef MIROHA_MESSAGE
};

constexpr TextRow kTextRows[] = {
#define MIROHA_MESSAGE(identifier, key, original, flags) {key, original},
#include "core/message_list.h"
#undef MIROHA_MESSAGE
};

}  // namespace

const TextTable& coreTexts() {
  // Built on the first call; the language makes that initialization thread-safe.
  static const TextTable table(kTextRows, TextEncoding::cp932);
  return table;
}

const char* messageIdentifier(MessageId id) {
  static constexpr const char* kIdentifiers[] = {
#define MIROHA_MESSAGE(identifier, key, original, flags) #identifier,
#include "core/message_list.h"
#undef MIROHA_MESSAGE
  };
  const auto index = static_cast<size_t>(id);
  if (index == 0 || index > std::size(kIdentifiers)) return "none";
  return kIdentifiers[index - 1];
}

const MessageInfo& messageInfo(MessageId id) {
  const auto index = static_cast<size_t>(id);
  // Id 0 has no row, so id 1 reads row 0 and an id equal to the row count is still valid, hence >
  // rather than >=.
  if (index == 0 || index > std::size(kTable)) return kNone;
  return kTable[index - 1];
}

std::span<const MessageInfo> messageTable() { return kTable; }

}  // namespace miroha
