// What an entry is, told by its bytes as the conversion tells it: a format of
// the table (a PAK archive, a GRP picture, a PNG, Ogg or RIFF-WAVE stream, a
// bitmap), or other data. For listing, without writing anything.
#pragma once

#include <cstdint>

#include "formats/input_format.h"

namespace miroha {

class Stream;
struct StatusContext;

// The kind (InputFormat::kind, or kPlainDataKind) of the window of `stream`
// (current position, `length` bytes), with the formats of `formats` tried for
// archive entries in the conversion's order: containers, pictures, then the
// contents. `name` is the entry's, for the sources. When a test fails for a
// reason of its own (a read, a damaged archive) the error is recorded as the
// conversion records it, and the kind is that of the format that failed
// (plain data for the content tests). The stream is left where it was.
const char* identifyEntry(InputFormatTable formats, const char* name, Stream* stream,
                          uint64_t length, StatusContext* status);

}  // namespace miroha
