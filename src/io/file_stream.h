// The file implementation of Stream.
#pragma once

#include "io/stream.h"

namespace miroha {

// A new closed FileStream; empty when memory runs out.
StreamPtr createFileStream();

// Resolves `name` for opening: a drive ("C:\..."), UNC ("\\server\share\...")
// or rooted ("\...", this platform's "/") name is taken unchanged; any other
// name is placed in the executable's directory. With `createDirectories`, every
// missing directory on the path behind its root is created (never the last
// component). Returns a new heap text (memFree), or null on failure.
char* resolvePath(const char* name, bool createDirectories);

}  // namespace miroha
