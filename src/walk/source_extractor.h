// An Extractor over one entry source: it owns the source, walks its entries
// with the steps the walk's rules give its kind, and destroys it one way.
#pragma once

#include <cstdint>

#include "core/extractor.h"
#include "core/reporting.h"
#include "formats/entry_source.h"
#include "walk/entry_walk.h"

namespace miroha {

// How a kind of source is walked: its messages and which of the rules' step
// lists its entries go through.
struct SourceWalk {
  const WalkTexts* texts;
  ContentSteps WalkRules::*steps;
  const char* extractorArea;  // allocation purpose: the extractor object
};

class SourceExtractor final : public Extractor {
 public:
  explicit SourceExtractor(const SourceWalk& walk) : walk_(walk) {}
  ~SourceExtractor() override { destroy(nullptr); }

  using Extractor::extract;
  bool extract(const WalkContext& context) override {
    if (source_ == nullptr) return false;
    return walkEntries(*source_, walkRules(context).*(walk_.steps), *walk_.texts, context,
                       &refused_);
  }
  uint32_t refusedEntries() const override { return refused_; }

  // Destroys the source, which puts the stream back; false when that failed
  // (recorded). Later calls do nothing and return false.
  bool destroy(StatusContext* status) override {
    EntrySource* source = source_;
    source_ = nullptr;
    return destroySource(source, status);
  }

  EntrySource* source() const { return source_; }
  // Takes ownership of the source to walk.
  void adopt(EntrySource* source) { source_ = source; }

 private:
  EntrySource* source_ = nullptr;
  const SourceWalk& walk_;
  uint32_t refused_ = 0;
};

// The decoder constructor every source kind offers (see DecoderConstructor):
// a source made by `create`, inside an extractor. A failed allocation of the
// extractor is recorded with the walk's `extractorArea`; a source that is not
// made leaves whatever its creation recorded.
template <typename Source>
ExtractorPtr createSourceExtractor(Source* (*create)(const char*, Stream*, uint64_t,
                                                     const FileTime*, StatusContext*),
                                   const SourceWalk& walk, const char* name, Stream* stream,
                                   uint64_t length, const FileTime* time, StatusContext* status) {
  if (name == nullptr || stream == nullptr) return nullptr;
  std::unique_ptr<SourceExtractor> extractor(new (std::nothrow) SourceExtractor(walk));
  if (extractor == nullptr) {
    reportAllocFailure(status, walk.extractorArea, sizeof(SourceExtractor));
    return nullptr;
  }
  Source* source = create(name, stream, length, time, status);
  if (source == nullptr) return nullptr;
  extractor->adopt(source);
  return extractor;
}

}  // namespace miroha
