// What an entry is, told by its bytes as the conversion tells it: a PAK
// archive, a GRP picture, a PNG, Ogg or RIFF-WAVE stream, a bitmap, or other
// data. For listing, without writing anything.
#pragma once

#include <cstdint>

namespace miroha {

class Stream;
struct StatusContext;

enum class EntryKind : uint8_t { unknown, archive, grp, png, ogg, wave, bmp, data };

// "archive", "grp", "png", "ogg", "wave", "bmp", "data"; "" for unknown.
const char* entryKindName(EntryKind kind);

// The kind of the window of `stream` (current position, `length` bytes),
// tried in the conversion's order: archive, picture, then a bitmap, PNG, Ogg
// or RIFF-WAVE stream, else data. `name` is the entry's, for the decoders.
// When a check fails for a reason of its own (a read, a damaged archive) the
// error is recorded as the conversion records it, and the kind is that of
// the check (data for the checks of plain entries). The stream is left where
// it was.
EntryKind identifyEntry(const char* name, Stream* stream, uint64_t length, StatusContext* status);

}  // namespace miroha
