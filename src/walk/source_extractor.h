// What drives a container or picture given to the walk: it owns one entry
// source, walks its entries with the steps the walk's rules give its
// format's role, and destroys it one way.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "core/memory.h"
#include "formats/entry_source.h"
#include "formats/input_format.h"
#include "walk/entry_walk.h"

namespace miroha {

class SourceExtractor final {
 public:
  explicit SourceExtractor(const InputFormat& format) : format_(format) {}
  ~SourceExtractor() { destroy(nullptr); }
  SourceExtractor(const SourceExtractor&) = delete;
  SourceExtractor& operator=(const SourceExtractor&) = delete;

  // Unpacks everything the source holds below the path manager's current
  // directories. True when the walk over the entries ended (all done, or
  // the user aborted); false when it broke off, with an error recorded.
  bool extract(const WalkContext& context);
  // How many entries the walks so far could not convert for a reason in
  // their data (logged, but without anything written for them), so that the
  // walk that offered this source an entry can keep the entry's bytes.
  uint32_t refusedEntries() const { return refused_; }

  // Destroys the source, which puts the stream back; false when that failed
  // (recorded). Later calls do nothing and return false.
  bool destroy(StatusContext* status) {
    EntrySource* source = source_;
    source_ = nullptr;
    return destroySource(source, status);
  }

  EntrySource* source() const { return source_; }
  const InputFormat& format() const { return format_; }
  // Takes ownership of the source to walk.
  void adopt(EntrySource* source) { source_ = source; }

  // Extractors live in blocks from memAlloc, so running out of memory while
  // creating one is an ordinary null result.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept { return memAlloc(size); }
  static void operator delete(void* block) noexcept { memFree(block); }

 private:
  EntrySource* source_ = nullptr;
  const InputFormat& format_;
  uint32_t refused_ = 0;
};

using ExtractorPtr = std::unique_ptr<SourceExtractor>;

// Destroys the source and frees the extractor; returns destroy's result
// (false for an empty pointer).
inline bool destroyExtractor(ExtractorPtr& extractor, StatusContext* status) {
  if (extractor == nullptr) return false;
  const bool result = extractor->destroy(status);
  extractor.reset();
  return result;
}

// The window of `stream` (from its current position, `length` bytes; kToEnd:
// up to the end) opened as `format`, a container or picture format, inside
// an extractor; `name` is the file or entry name output names derive from,
// `time` optional. Empty with no error recorded: the data is not of this
// format; empty with an error recorded: it was taken and failed. The
// stream's position is left as it was found. A
// failed allocation of the extractor is recorded with the format's
// extractorArea.
ExtractorPtr createExtractor(const InputFormat& format, const char* name, Stream* stream,
                             uint64_t length, const FileTime* time, StatusContext* status);

// The standard format called `name` ("PAK"), which must exist.
const InputFormat& standardFormat(const char* name);

}  // namespace miroha
