// One entry on its way to an output file: what every writer is handed.
#pragma once

#include <cstdint>

#include "core/output_options.h"
#include "platform/file_time.h"

namespace miroha {

class PathManager;
class Stream;
class ProgressSink;
struct StatusContext;

// The size of an output file that is known only once it is made (a PNG,
// text as UTF-8).
inline constexpr uint64_t kUnknownSize = ~uint64_t{0};

struct EntryOutput {
  PathManager* pathManager;  // where the file goes and what it is named
  const char* name;          // the entry's relative, backslash-separated name
  Stream* source;            // positioned at the entry's first byte; put back there
  uint64_t length;           // its bytes (kToEnd: the rest of the stream)
  const FileTime* time;      // optional: the finished file's modification time
  ProgressSink* sink;        // told where files go, and counts them
  StatusContext* status;     // where a failure is recorded
  OutputOptions options;     // how pictures are written
};

}  // namespace miroha
