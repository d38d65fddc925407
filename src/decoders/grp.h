// GRP pictures as an Extractor: the picture is decoded into a bitmap and
// written through the image output.
#pragma once

#include "core/extractor.h"

namespace miroha {

// The GRP decoder constructor (see DecoderConstructor).
ExtractorPtr createGrpExtractor(const char* name, Stream* stream, uint64_t length,
                                const FileTime* time, StatusContext* status);

}  // namespace miroha
