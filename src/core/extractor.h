// The decoder contract: every decoder (PAK archives, GRP images) is driven
// through an Extractor, and created by a constructor of one common form.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "core/memory.h"
#include "platform/file_time.h"

namespace miroha {

class PathManager;
class Stream;
struct ProgressSink;
struct StatusContext;

class Extractor {
 public:
  virtual ~Extractor() = default;

  // Unpacks everything the decoder holds below the path manager's current
  // directories. Non-zero when the walk over the entries ended (all done, or
  // the user aborted); 0 when it broke off, with an error recorded.
  virtual int32_t extract(PathManager* pathManager, ProgressSink* sink, StatusContext* status) = 0;

  // Destroys the decoder, which puts the stream back where it was at
  // creation. 1, or 0 when that failed (recorded). The object itself is freed
  // by its owner afterwards; calling destroy again does nothing and returns 0.
  virtual int32_t destroy(StatusContext* status) = 0;

  static void* operator new(size_t size, const std::nothrow_t&) noexcept { return memAlloc(size); }
  static void operator delete(void* block) noexcept { memFree(block); }

 protected:
  Extractor() = default;
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;
};

using ExtractorPtr = std::unique_ptr<Extractor>;

// Destroys the decoder and frees the extractor; returns destroy's result (0
// for an empty pointer).
inline int32_t destroyExtractor(ExtractorPtr& extractor, StatusContext* status) {
  if (extractor == nullptr) return 0;
  const int32_t result = extractor->destroy(status);
  extractor.reset();
  return result;
}

// A decoder constructor. It covers the bytes of `stream` from its current
// position, `length` bytes long (kToEnd: up to the end); `name` is the file or
// entry name that output names derive from; `time` is optional. Empty with no
// error recorded: the data is not of this format. Empty with an error
// recorded: it was taken and failed. Creation leaves the stream's position as
// it found it.
using DecoderConstructor = ExtractorPtr (*)(const char* name, Stream* stream, uint64_t length,
                                            const FileTime* time, StatusContext* status);

}  // namespace miroha
