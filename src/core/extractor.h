// The decoder contract: every decoder (PAK archives, GRP images) is driven
// through an Extractor, and created by a constructor of one common form.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "core/memory.h"
#include "platform/file_time.h"

namespace miroha {

class Stream;
struct StatusContext;

// What a walk over entries works with (defined beside the walk).
struct WalkContext;

class Extractor {
 public:
  virtual ~Extractor() = default;

  // Unpacks everything the decoder holds below the path manager's current
  // directories. True when the walk over the entries ended (all done, or
  // the user aborted); false when it broke off, with an error recorded.
  virtual bool extract(const WalkContext& context) = 0;

  // Destroys the decoder, which puts the stream back where it was at
  // creation; false when that failed (recorded). The object itself is freed
  // by its owner afterwards; calling destroy again does nothing and returns
  // false.
  virtual bool destroy(StatusContext* status) = 0;

  // How many entries the walks so far could not convert for a reason in
  // their data (logged, but without anything written for them), so that the
  // walk that offered this decoder an entry can keep the entry's bytes.
  virtual uint32_t refusedEntries() const { return 0; }

  static void* operator new(size_t size, const std::nothrow_t&) noexcept { return memAlloc(size); }
  static void operator delete(void* block) noexcept { memFree(block); }

 protected:
  Extractor() = default;
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;
};

using ExtractorPtr = std::unique_ptr<Extractor>;

// Destroys the decoder and frees the extractor; returns destroy's result (false
// for an empty pointer).
inline bool destroyExtractor(ExtractorPtr& extractor, StatusContext* status) {
  if (extractor == nullptr) return false;
  const bool result = extractor->destroy(status);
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
