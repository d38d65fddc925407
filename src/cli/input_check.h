// Checks made before a job starts, so that every problem with the command
// line's paths is one clear line with the system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace miroha::cli {

// Empty when `given` (a path as the user typed it) opens for reading the way
// the job opens its inputs; otherwise the line to show: the path and the
// reason ("missing.pak: No such file or directory", "somedir: Is a
// directory", "fifo: not a regular file").
std::string checkInput(const std::string& given);

// The inputs of `files` that can be opened, in order, as internal absolute
// paths; each other one is reported on its own line ("miroha: <line of
// checkInput>") and counted in `*refused`.
std::vector<std::string> usableInputs(const std::vector<std::string>& files, uint32_t* refused);

// Empty when the output directory `given` exists or could be created (with
// its parents) and may be written; otherwise the line to show, with the
// reason.
std::string checkOutputDirectory(const std::string& given);

}  // namespace miroha::cli
