#include "walk/entry_kind.h"

#include "core/reporting.h"
#include "formats/entry_source.h"
#include "output/raw_output.h"

namespace miroha {
namespace {

// Whether a source format takes the window; an error recorded counts as
// taken. The source puts the stream back when it is destroyed.
bool sourceTakes(const InputFormat& format, const char* name, Stream* stream, uint64_t length,
                 StatusContext* status) {
  if (SourcePtr<> source{format.createSource(name, stream, length, nullptr, status)}) {
    destroySource(source.release(), status);
    return true;
  }
  return hasError(status) != 0;
}

}  // namespace

const char* identifyEntry(InputFormatTable formats, const char* name, Stream* stream,
                          uint64_t length, StatusContext* status) {
  if (name == nullptr || stream == nullptr) return nullptr;
  for (const FormatRole role : {FormatRole::container, FormatRole::picture}) {
    for (const InputFormat& format : formats) {
      if (format.role != role || (format.places & kArchiveEntry) == 0) continue;
      if (sourceTakes(format, name, stream, length, status)) return format.kind;
    }
  }
  const InputFormat* content = nullptr;
  identifyContent(formats, stream, length, &content, status);
  return content != nullptr ? content->kind : kPlainDataKind;
}

}  // namespace miroha
