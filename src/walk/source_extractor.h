// An Extractor over one entry source: it owns the source, walks its entries
// with the steps the walk's rules give its format's role, and destroys it one
// way.
#pragma once

#include <cstdint>

#include "core/extractor.h"
#include "formats/entry_source.h"
#include "formats/input_format.h"
#include "walk/entry_walk.h"

namespace miroha {

class SourceExtractor final : public Extractor {
 public:
  explicit SourceExtractor(const InputFormat& format) : format_(format) {}
  ~SourceExtractor() override { destroy(nullptr); }

  bool extract(const WalkContext& context) override;
  uint32_t refusedEntries() const override { return refused_; }

  // Destroys the source, which puts the stream back; false when that failed
  // (recorded). Later calls do nothing and return false.
  bool destroy(StatusContext* status) override {
    EntrySource* source = source_;
    source_ = nullptr;
    return destroySource(source, status);
  }

  EntrySource* source() const { return source_; }
  const InputFormat& format() const { return format_; }
  // Takes ownership of the source to walk.
  void adopt(EntrySource* source) { source_ = source; }

 private:
  EntrySource* source_ = nullptr;
  const InputFormat& format_;
  uint32_t refused_ = 0;
};

// The window of `stream` (from its current position, `length` bytes; kToEnd:
// up to the end) opened as `format`, a container or picture format, inside
// an extractor (see DecoderConstructor for what an empty result means). A
// failed allocation of the extractor is recorded with the format's
// extractorArea.
ExtractorPtr createExtractor(const InputFormat& format, const char* name, Stream* stream,
                             uint64_t length, const FileTime* time, StatusContext* status);

// The standard format called `name` ("PAK"), which must exist.
const InputFormat& standardFormat(const char* name);

}  // namespace miroha
