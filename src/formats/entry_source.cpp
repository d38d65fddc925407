#include "formats/entry_source.h"

#include <cstring>

#include "core/reporting.h"
#include "io/text.h"

namespace miroha {
namespace {

constexpr char kDefaultName[] = "noname";

}  // namespace

EntrySource::~EntrySource() { memFree(name); }

char* EntrySource::containerName() const {
  char* copy = memDuplicateText(name);
  slashesToBackslashes(copy);
  return copy;
}

bool EntrySource::containerTime(FileTime* outTime) const {
  if (outTime == nullptr || !hasTime) return false;
  *outTime = time;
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

EntrySource* setUpSource(EntrySource* source, Stream* stream, const StreamWindow& window,
                         const char* name, const FileTime* time, StatusContext* status) {
  source->stream = stream;
  source->windowStart = window.start;
  source->streamSize = window.streamSize;
  source->windowLength = window.length;
  if (time != nullptr) {
    source->hasTime = 1;
    source->time = *time;
  }
  const char* given = name[0] != '\0' ? name : kDefaultName;
  source->name = memDuplicateText(given);
  bool accepted = false;
  if (source->name == nullptr) {
    reportAllocFailure(status, source->texts_.nameArea,
                       static_cast<uint32_t>(std::strlen(given) + 1), source->texts_.label);
  } else {
    accepted = source->accept(status);
  }
  // Whatever the test did, the stream goes back to where creation found it.
  if (!seekTo(stream, window.start)) {
    reportError(status, source->texts_.createRestoreError, source->texts_.label);
    accepted = false;
  }
  if (!accepted) {
    destroySource(source, status);
    return nullptr;
  }
  return source;
}

bool destroySource(EntrySource* source, StatusContext* status) {
  if (source == nullptr) return false;
  bool result = true;
  if (source->stream != nullptr && !seekTo(source->stream, source->windowStart)) {
    reportError(status, source->texts_.destroyRestoreError, source->texts_.label);
    result = false;
  }
  delete source;
  return result;
}

}  // namespace miroha
