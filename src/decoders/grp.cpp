#include "decoders/grp.h"

namespace miroha {

// Pictures are not read yet: nothing is taken.
ExtractorPtr createGrpExtractor(const char*, Stream*, uint64_t, const FileTime*, StatusContext*) {
  return nullptr;
}

}  // namespace miroha
