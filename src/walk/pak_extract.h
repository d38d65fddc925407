// PAK archives as an Extractor: every entry is offered, in the order of the
// walk's rules, to a nested archive (unpacked into a subdirectory named after
// the entry), to the GRP picture decoder and to the raw entry output. A failed
// entry gives one log line and the walk goes on.
#pragma once

#include <cstdint>

#include "core/extractor.h"

namespace miroha {

// The PAK decoder constructor (see DecoderConstructor).
ExtractorPtr createPakExtractor(const char* name, Stream* stream, uint64_t length,
                                const FileTime* time, StatusContext* status);

}  // namespace miroha
