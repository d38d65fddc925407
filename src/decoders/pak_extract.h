// PAK archives as an Extractor: every entry is offered, in this order, to a
// nested archive (unpacked into a subdirectory named after the entry), to the
// GRP picture decoder and to the raw entry output. A failed entry gives one
// log line and the walk goes on.
#pragma once

#include <cstdint>

#include "core/extractor.h"

namespace miroha {

// Archives nested deeper than this inside a file are not unpacked: such an
// entry is logged with kNestingTooDeep (entries of other kinds at that depth
// are still written). Real archives nest a level or two; without a bound a
// small hostile file nested thousands of levels deep would exhaust the stack
// and, through the copies of every level, memory.
constexpr uint32_t kMaxArchiveNesting = 16;

namespace pak_extract_messages {
extern const char kNestingTooDeep[];  // "アーカイブの入れ子が深すぎます(PAK展開)"
}

// The PAK decoder constructor (see DecoderConstructor).
ExtractorPtr createPakExtractor(const char* name, Stream* stream, uint64_t length,
                                const FileTime* time, StatusContext* status);

}  // namespace miroha
