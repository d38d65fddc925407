// GRP pictures as an Extractor: the picture's one entry is built into a
// bitmap and handed to the raw entry output, which passes it to the image
// output. Nothing is offered to other decoders and no subdirectory is pushed.
#pragma once

#include <cstdint>

#include "core/extractor.h"

namespace miroha {

// The GRP decoder constructor (see DecoderConstructor).
ExtractorPtr createGrpExtractor(const char* name, Stream* stream, uint64_t length,
                                const FileTime* time, StatusContext* status);

}  // namespace miroha
