/*
 * Builds a log line from the inside out: wordRecord gives the base words, and each further part
 * wraps the line so far through a two-argument pattern looked up in lineTexts(). The overload that
 * takes only a record converts its name to native form and hands over to the one with a shown
 * name, which does the joining.
 */
#include "i18n/log_line.h"

#include "i18n/catalogue.h"
#include "i18n/localization.h"
#include "platform/encoding.h"

// Marks a catalogue key for xgettext (scripts/update-po.sh).
#define N_(key) key

namespace miroha::i18n {
namespace {

// How the parts of a line are joined; translations may reorder them.
constexpr TextRow kRows[] = {
    {N_("log.with-name"), "%s(%s)"},
    {N_("log.with-reason"), "%s: %s"},
};

std::string withName(const std::string& words, const std::string& name) {
  return text(lineTexts(), "log.with-name", {words, name});
}

std::string withReason(const std::string& words, const std::string& reason) {
  return text(lineTexts(), "log.with-reason", {words, reason});
}

}  // namespace

const TextTable& lineTexts() {
  // Built on the first call and shared by reference from then on.
  static const TextTable table(kRows, TextEncoding::utf8);
  return table;
}

std::string logLine(const LogRecord& record) {
  const std::string name = record.name != nullptr ? platform::toNative(record.name) : std::string();
  return logLine(record, record.name != nullptr ? name.c_str() : nullptr);
}

// The order of the steps fixes the nesting: with every part present the English line reads
// "words(name): reason: refusal".
std::string logLine(const LogRecord& record, const char* shownName) {
  std::string line = wordRecord(record);
  if (shownName != nullptr) line = withName(line, shownName);
  if (record.reason != 0 && takesSystemReason(record)) {
    line = withReason(line, systemReason(record.reason));
  }
  const std::string refusal = wordRefusal(record);
  if (!refusal.empty()) line = withReason(line, refusal);
  return line;
}

std::string logLine(const std::string& words, const std::string& shownName) {
  return shownName.empty() ? words : withName(words, shownName);
}

}  // namespace miroha::i18n
