// The file implementation of Stream.
#pragma once

#include "io/stream.h"

namespace miroha {

// A new closed FileStream; empty when memory runs out.
StreamPtr createFileStream();

// A FileStream reading the file open on `descriptor`, which it owns from now
// on (also when it fails: the descriptor is then closed); `path` (internal
// text) is what path() reports. Empty when memory runs out.
StreamPtr adoptFileForReading(int descriptor, const char* path);

// Resolves `name` for opening: a drive ("C:\..."), UNC ("\\server\share\...")
// or rooted ("\...", this platform's "/") name is taken unchanged; any other
// name is placed in the executable's directory. With `createDirectories`, every
// missing directory on the path behind its root is created (never the last
// component). Returns a new heap text (memFree), or null on failure.
char* resolvePath(const char* name, bool createDirectories);

}  // namespace miroha
