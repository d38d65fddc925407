// PAK archives as an Extractor: every entry is written out, nested archives
// into subdirectories named after them.
#pragma once

#include "core/extractor.h"

namespace miroha {

// The PAK decoder constructor (see DecoderConstructor).
ExtractorPtr createPakExtractor(const char* name, Stream* stream, uint64_t length,
                                const FileTime* time, StatusContext* status);

}  // namespace miroha
