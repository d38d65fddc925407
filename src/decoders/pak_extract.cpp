#include "decoders/pak_extract.h"

namespace miroha {

// Archives are not read yet: nothing is taken.
ExtractorPtr createPakExtractor(const char*, Stream*, uint64_t, const FileTime*, StatusContext*) {
  return nullptr;
}

}  // namespace miroha
