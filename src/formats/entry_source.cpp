/*
 * Sets up, names and tears down sources that stand on a window of a stream. The window is measured
 * first; setUpSource then fills the object, runs its accept test and returns either a ready source
 * or null. Errors are reported with the texts of the source at hand.
 */
#include "formats/entry_source.h"

#include <cstdio>
#include <cstring>

#include "core/reporting.h"
#include "io/text.h"

namespace miroha {
namespace {

constexpr char kDefaultName[] = "noname";

}  // namespace

EntrySource::~EntrySource() { memFree(name_); }

// Index 7 gives "noname00007"; five digits is a minimum, so 4294967295 prints all ten and fills
// the 17 bytes exactly, terminator included.
char* unnamedEntryName(uint32_t index) {
  constexpr char kUnnamedEntryFormat[] = "noname%05u";
  constexpr size_t kUnnamedSize = sizeof("noname") + 10;  // "noname" + up to 10 digits
  char* text = static_cast<char*>(memAlloc(kUnnamedSize));
  if (text != nullptr) std::snprintf(text, kUnnamedSize, kUnnamedEntryFormat, index);
  return text;
}

char* EntrySource::containerName() const {
  char* copy = memDuplicateText(name_);
  slashesToBackslashes(copy);
  return copy;
}

bool EntrySource::containerTime(FileTime* outTime) const {
  if (outTime == nullptr || !hasTime_) return false;
  *outTime = time_;
  return true;
}

bool measureSourceWindow(Stream* stream, uint64_t length, const SourceTexts& texts,
                         StreamWindow* window, StatusContext* status) {
  switch (measureWindow(stream, length, window)) {
    case WindowResult::ok:
      return true;
    case WindowResult::queryFailed:
      reportError(status, texts.queryError, texts.label);
      return false;
    case WindowResult::beyondEnd:
      reportError(status, texts.positionError, texts.label);
      return false;
  }
  return false;
}

void reportSourceAllocation(const SourceTexts& texts, size_t size, StatusContext* status) {
  reportAllocFailure(status, texts.objectArea, static_cast<uint32_t>(size), texts.label);
}

// Takes over `source`: on failure it is destroyed and must not be used again. `name` may be empty
// but not null, since its first character is read.
EntrySource* setUpSource(EntrySource* source, Stream* stream, const StreamWindow& window,
                         const char* name, const FileTime* time, StatusContext* status) {
  source->stream_ = stream;
  source->windowStart_ = window.start;
  source->streamSize_ = window.streamSize;
  source->windowLength_ = window.length;
  if (time != nullptr) {
    source->hasTime_ = true;
    source->time_ = *time;
  }
  const char* given = name[0] != '\0' ? name : kDefaultName;
  source->name_ = memDuplicateText(given);
  bool accepted = false;
  if (source->name_ == nullptr) {
    reportAllocFailure(status, source->texts_.nameArea,
                       static_cast<uint32_t>(std::strlen(given) + 1), source->texts_.label);
  } else {
    // Runs last, so the test finds stream, window, time and name already in place.
    accepted = source->accept(status);
  }
  // Whatever the test did, the stream goes back to where creation found it.
  if (!seekTo(stream, window.start)) {
    reportError(status, source->texts_.createRestoreError, source->texts_.label);
    accepted = false;
  }
  if (!accepted) {
    // This seeks back once more, so a failed restore above can be followed by a second error.
    destroySource(source, status);
    return nullptr;
  }
  return source;
}

bool destroySource(EntrySource* source, StatusContext* status) {
  if (source == nullptr) return false;
  bool result = true;
  if (source->stream_ != nullptr && !seekTo(source->stream_, source->windowStart_)) {
    reportError(status, source->texts_.destroyRestoreError, source->texts_.label);
    result = false;
  }
  // Deleted even when the seek failed: false for a non-null source means the stream was not
  // restored, not that the source survives.
  delete source;
  return result;
}

}  // namespace miroha
