#include "walk/entry_kind.h"

#include "core/reporting.h"
#include "formats/grp/grp.h"
#include "formats/pak/pak.h"
#include "output/raw_output.h"

namespace miroha {

const char* entryKindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::unknown:
      return "";
    case EntryKind::archive:
      return "archive";
    case EntryKind::grp:
      return "grp";
    case EntryKind::png:
      return "png";
    case EntryKind::ogg:
      return "ogg";
    case EntryKind::wave:
      return "wave";
    case EntryKind::bmp:
      return "bmp";
    case EntryKind::data:
      return "data";
  }
  return "";
}

EntryKind identifyEntry(const char* name, Stream* stream, uint64_t length, StatusContext* status) {
  if (name == nullptr || stream == nullptr) return EntryKind::unknown;
  // The decoders put the stream back when they are destroyed.
  if (SourcePtr<PakDecoder> archive{createPakDecoder(name, stream, length, nullptr, status)}) {
    destroySource(archive.release(), status);
    return EntryKind::archive;
  }
  if (hasError(status)) return EntryKind::archive;
  if (SourcePtr<GrpDecoder> picture{createGrpDecoder(name, stream, length, nullptr, status)}) {
    destroySource(picture.release(), status);
    return EntryKind::grp;
  }
  if (hasError(status)) return EntryKind::grp;

  RawContent content = RawContent::data;
  identifyRawContent(stream, length, &content, status);
  switch (content) {
    case RawContent::bitmap:
      return EntryKind::bmp;
    case RawContent::png:
      return EntryKind::png;
    case RawContent::ogg:
      return EntryKind::ogg;
    case RawContent::wave:
      return EntryKind::wave;
    case RawContent::data:
      break;
  }
  return EntryKind::data;
}

}  // namespace miroha
