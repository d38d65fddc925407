// Where the dialog saves its log: beside the executable, under the
// executable's name with its extension replaced by "_log.txt".
#pragma once

#include "core/memory.h"

namespace miroha::ui {

// Replaces, in the last component of `path` (after its last backslash), the
// part from the last '.' on by "_log.txt", or appends "_log.txt" when that
// component has no dot. `path` must have room for 8 more bytes.
void applyLogFileSuffix(char* path);

// The log file's path as an internal text (CP932, backslashes), built from the
// executable's path; empty when memory runs out.
MemPtr<char> logFilePath();

}  // namespace miroha::ui
