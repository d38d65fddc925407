/*
 * Opens data as one format and walks what is inside. createExtractor has the format's createSource
 * make an entry source and gives it to a new extractor. extract later walks that source with the
 * archive steps for a container and the picture steps for any other role.
 */
#include "walk/source_extractor.h"

#include <cstdlib>
#include <cstring>

#include "core/reporting.h"

namespace miroha {

bool SourceExtractor::extract(const WalkContext& context) {
  // No source was adopted, or destroy has already taken it.
  if (source_ == nullptr) return false;
  const WalkRules& rules = walkRules(context);
  const ContentSteps& steps =
      format_.role == FormatRole::container ? rules.archiveEntries : rules.pictureEntries;
  return walkEntries(*source_, steps, *format_.walkTexts, context, &refused_,
                     format_.role == FormatRole::container);
}

ExtractorPtr createExtractor(const InputFormat& format, const char* name, Stream* stream,
                             uint64_t length, const FileTime* time, StatusContext* status) {
  if (name == nullptr || stream == nullptr) return nullptr;
  if (format.createSource == nullptr) return nullptr;
  // Allocated before the source, so running out of memory here leaves no source to destroy.
  std::unique_ptr<SourceExtractor> extractor(new (std::nothrow) SourceExtractor(format));
  if (extractor == nullptr) {
    reportAllocFailure(status, format.extractorArea, sizeof(SourceExtractor), format.label);
    return nullptr;
  }
  EntrySource* source = format.createSource(name, stream, length, time, status);
  if (source == nullptr) return nullptr;
  extractor->adopt(source);
  return extractor;
}

const InputFormat& standardFormat(const char* name) {
  for (const InputFormat& format : standardInputFormats()) {
    if (std::strcmp(format.name, name) == 0) return format;
  }
  std::abort();  // a programming error: every caller names a built-in format
}

}  // namespace miroha
