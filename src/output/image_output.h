// One bitmap written as an image file, BMP or PNG by the sink's image format
// setting, under a collision-free name, counted and time-stamped.
#pragma once

#include <cstdint>

#include "platform/file_time.h"

namespace miroha {

class PathManager;
class Stream;
struct ProgressSink;
struct StatusContext;

// True when the image file was written; false otherwise, with a message recorded
// (except for missing arguments). `source` is positioned at the bitmap's first
// byte and is left there.
bool writeImage(PathManager* pathManager, const char* entryName, Stream* source, uint64_t length,
                const FileTime* fileTime, ProgressSink* sink, StatusContext* status);

}  // namespace miroha
