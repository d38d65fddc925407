// The translators' files on any bytes: the PO and CSV readers never crash,
// and what they accept is written out and read back to the same units.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "formats/text/translation_files.h"

namespace {

using miroha::TranslationUnit;

// The fields a catalogue carries through a write and a read: PO keeps the
// context, source, translation and fuzzy flag; CSV the location, source and
// translation.
bool samePo(const std::vector<TranslationUnit>& a, const std::vector<TranslationUnit>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].context != b[i].context || a[i].source != b[i].source || a[i].target != b[i].target ||
        a[i].fuzzy != b[i].fuzzy) {
      return false;
    }
  }
  return true;
}

bool sameCsv(const std::vector<TranslationUnit>& a, const std::vector<TranslationUnit>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].location != b[i].location || a[i].source != b[i].source ||
        a[i].target != b[i].target) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  miroha::TranslationFileProblem problem;

  std::vector<TranslationUnit> units;
  if (miroha::readPoCatalogue(text, &units, &problem)) {
    const std::string written = miroha::poCatalogue(units, {"fuzz", "en", "2027-01-01 00:00+0000"});
    std::vector<TranslationUnit> again;
    if (!miroha::readPoCatalogue(written, &again, &problem) || !samePo(units, again)) std::abort();
  } else if (problem.what.empty()) {
    std::abort();
  }

  units.clear();
  if (miroha::readCsvCatalogue(text, &units, &problem)) {
    const std::string written = miroha::csvCatalogue(units);
    std::vector<TranslationUnit> again;
    if (!miroha::readCsvCatalogue(written, &again, &problem) || !sameCsv(units, again)) std::abort();
  } else if (problem.what.empty()) {
    std::abort();
  }
  return 0;
}
