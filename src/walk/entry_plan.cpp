#include "walk/entry_plan.h"

#include <algorithm>
#include <cstring>

#include "core/byte_size.h"
#include "core/memory.h"
#include "core/reporting.h"
#include "formats/text/text_entry.h"
#include "io/stream_window.h"
#include "io/text.h"
#include "output/image_encoders.h"
#include "output/raw_output.h"

namespace miroha {
namespace {

// An entry's first bytes, for the formats' estimates: its buffer, or what its
// stream holds at the entry's start (the stream is put back).
struct EntryHead {
  const uint8_t* bytes = nullptr;
  size_t available = 0;
  uint8_t copy[kEstimateHead] = {};
};

void readEntryHead(const EntryData& data, EntryHead* head) {
  if (data.buffer != nullptr) {
    head->bytes = data.buffer.get();
    head->available = static_cast<size_t>(data.size);
    return;
  }
  if (data.stream == nullptr) return;
  uint64_t start = 0;
  if (!data.stream->tell(&start)) return;
  const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(data.size, kEstimateHead));
  const bool read = readExactly(data.stream, head->copy, wanted);
  if (seekTo(data.stream, start) && read) {
    head->bytes = head->copy;
    head->available = wanted;
  }
}

// A decompression bomb: what the stored bytes expand to is more than
// kBombRatio times as much as they are, and more than kBombFloor.
constexpr uint64_t kBombRatio = 1024;
constexpr uint64_t kBombFloor = uint64_t{64} << 20;
bool isBomb(const WorkMemory& cost, uint64_t storedSize) {
  return cost.decoded > kBombFloor && cost.decoded / kBombRatio >= storedSize + 1;
}

// What keeping a bomb as stored holds: its bytes and the copy buffers.
constexpr uint64_t kStoredCopyMemory = uint64_t{512} << 10;

// Whether the source of a container or picture format takes the window; the
// source is kept in `kept` when asked for, else destroyed (which puts the
// stream back). An error recorded means it took the window and failed.
bool sourceTakes(const InputFormat& format, const char* name, Stream* stream, uint64_t length,
                 const FileTime* time, SourcePtr<>* kept, StatusContext* status) {
  SourcePtr<> source{format.createSource(name, stream, length, time, status)};
  if (source == nullptr) return false;
  if (kept != nullptr) {
    *kept = std::move(source);
  } else {
    destroySource(source.release(), status);
  }
  return true;
}

// Plans a picture's bitmap as its own walk would hand it to the raw output.
bool planPictureOutput(EntrySource& picture, const PlanRequest& request, InputFormatTable formats,
                       EntryPlan* plan, StatusContext* status) {
  EntryData bitmap;
  if (picture.entryCount() == 0 || !picture.openEntryData(0, &bitmap, status)) return false;
  MemPtr<char> name(picture.entryName(0));
  if (!planContent(bitmap.stream, bitmap.size, name != nullptr ? name.get() : "", request.options,
                   formats, true, &plan->written, status)) {
    return false;
  }
  if (request.keepSource) plan->bitmap.takeFrom(bitmap);
  return true;
}

// Whether `candidate` estimates the entries it is tried for in `role` (null:
// every role but containers).
bool estimates(const InputFormat& candidate, const FormatRole* role) {
  return candidate.memoryEstimate != nullptr && (candidate.places & kArchiveEntry) != 0 &&
         (role != nullptr ? candidate.role == *role : candidate.role != FormatRole::container);
}

}  // namespace

bool triedForEntries(const InputFormat& format, FormatRole role) {
  return format.role == role && (format.places & kArchiveEntry) != 0;
}

bool writtenAsImage(const InputFormat& format) {
  return format.role == FormatRole::picture ||
         (format.role == FormatRole::content && format.extension == nullptr);
}

WorkMemory estimateWork(const uint8_t* head, size_t available, uint64_t size,
                        InputFormatTable formats, const FormatRole* role,
                        const InputFormat** format) {
  if (format != nullptr) *format = nullptr;
  for (const InputFormat& candidate : formats) {
    if (!estimates(candidate, role)) continue;
    const WorkMemory cost = candidate.memoryEstimate(head, available, size);
    if (cost.decoded != 0) {
      if (format != nullptr) *format = &candidate;
      return cost;
    }
  }
  return {};
}

WorkMemory estimateWork(const EntryData& data, InputFormatTable formats, const FormatRole* role,
                        const InputFormat** format) {
  if (format != nullptr) *format = nullptr;
  // Read only when some format of the role estimates its entries.
  if (std::none_of(formats.begin(), formats.end(),
                   [role](const InputFormat& candidate) { return estimates(candidate, role); })) {
    return {};
  }
  EntryHead head;
  readEntryHead(data, &head);
  if (head.bytes == nullptr) return {};
  return estimateWork(head.bytes, head.available, data.size, formats, role, format);
}

namespace {

// What working on the entry holds, with the encoders' share or without.
uint64_t workMemory(const EntryData& data, const OutputOptions& options, InputFormatTable formats,
                    bool written) {
  const InputFormat* format = nullptr;
  const WorkMemory cost = estimateWork(data, formats, nullptr, &format);
  if (format == nullptr) return 0;
  if (options.bombGuard && isBomb(cost, data.size)) return data.size + kStoredCopyMemory;
  if (!written) return cost.peak;
  return cost.peak + encoderWorkMemory(options, cost.width, cost.rows, cost.bitCount);
}

}  // namespace

uint64_t memoryToReserve(const EntryData& data, const OutputOptions& options,
                         InputFormatTable formats) {
  return workMemory(data, options, formats, true);
}

uint64_t memoryToDecode(const EntryData& data, const OutputOptions& options,
                        InputFormatTable formats) {
  return workMemory(data, options, formats, false);
}

void KeptAsStored::report(StatusContext* status) const {
  if (format != nullptr) reportError(status, reason, sizes.c_str());
}

KeptAsStored bombVerdict(FormatRole role, const EntryData& data, const OutputOptions& options,
                         InputFormatTable formats) {
  KeptAsStored verdict;
  if (!options.bombGuard || data.stream == nullptr) return verdict;
  const InputFormat* format = nullptr;
  const WorkMemory cost = estimateWork(data, formats, &role, &format);
  if (format == nullptr || !isBomb(cost, data.size)) return verdict;
  verdict.format = format;
  verdict.reason = role == FormatRole::container ? MessageId::walkIndexExpansionKept
                                                 : MessageId::walkExpansionKept;
  verdict.sizes = shownByteSize(cost.decoded);
  verdict.sizes += kArgumentSeparator;
  verdict.sizes += shownByteSize(data.size);
  return verdict;
}

const char* EntryPlan::extension() const {
  if (kept || format == nullptr || role() == FormatRole::container) return nullptr;
  if (written.encoder != nullptr) return written.encoder->extension;
  if (role() == FormatRole::content) return format->extension;
  // A picture whose bitmap the image output does not take: copied as the
  // content it is.
  return written.content != nullptr ? written.content->extension : nullptr;
}

const char* outputExtension(const InputFormat* format, bool kept, bool hasAlpha,
                            const OutputOptions& options) {
  if (kept || format == nullptr || format->role == FormatRole::container) return nullptr;
  if (writtenAsImage(*format)) return encoderFor(options, hasAlpha).extension;
  return format->extension;
}

void EntryPlan::reset() {
  format = nullptr;
  kept = KeptAsStored{};
  source.reset();
  bitmap.clear();
  written = ContentPlan{};
  text = false;
  likely = LikelyFormat{};
}

LogRecord refusalRecord(const LikelyFormat& likely) {
  LogRecord record{};
  record.refusalFrame = likely.frame;
  record.refusalReason = likely.reason;
  record.refusalValue = likely.value;
  return record;
}

namespace {

// Keeps in `plan` the refusal a picture format noted while the plan was made,
// for an entry that ends as other data.
void keepRefusal(const StatusContext* status, const InputFormat* likely, EntryPlan* plan) {
  if (status == nullptr || likely == nullptr || plan->format != nullptr) return;
  plan->likely =
      LikelyFormat{likely, status->refusalFrame, status->refusalReason, status->refusalValue};
}

}  // namespace

bool planEntry(const EntryData& data, const char* name, const FileTime* time,
               const PlanRequest& request, EntryPlan* plan, StatusContext* status) {
  plan->reset();
  if (data.stream == nullptr || name == nullptr) return false;
  const InputFormatTable formats =
      request.formats.empty() ? standardInputFormats() : request.formats;
  const bool givenFile = request.place == kGivenFile;
  // The picture format that refused the bytes with a reason, if any.
  const InputFormat* likely = nullptr;
  // The roles in the order the conversion's steps try them.
  for (const FormatRole role : {FormatRole::container, FormatRole::picture}) {
    if (role == FormatRole::container && request.from != FormatRole::container) continue;
    if (request.from == FormatRole::content) break;
    if (role == FormatRole::picture && request.last == FormatRole::container) return true;
    if (!givenFile) plan->kept = bombVerdict(role, data, request.options, formats);
    if (plan->kept) {
      plan->format = plan->kept.format;
      return true;
    }
    for (const InputFormat& format : formats) {
      if (format.role != role || (format.places & request.place) == 0) continue;
      const uint8_t likelihood =
          status != nullptr ? status->refusalLikelihood : static_cast<uint8_t>(kRefusalNone);
      SourcePtr<> opened;
      const bool keep =
          request.keepSource || (role == FormatRole::picture && request.depth == PlanDepth::output);
      if (sourceTakes(format, name, data.stream, data.size, time, keep ? &opened : nullptr,
                      status)) {
        plan->format = &format;
        if (role == FormatRole::picture && request.depth == PlanDepth::output &&
            !planPictureOutput(*opened, request, formats, plan, status)) {
          return false;
        }
        if (request.keepSource) plan->source = std::move(opened);
        return true;
      }
      if (hasError(status)) {
        plan->format = &format;
        return false;
      }
      if (role == FormatRole::picture && status != nullptr &&
          status->refusalLikelihood > likelihood) {
        likely = &format;
      }
    }
  }
  // A file given directly is a container or picture, or unsupported.
  if (givenFile || request.last != FormatRole::content) return true;
  plan->kept = bombVerdict(FormatRole::content, data, request.options, formats);
  if (plan->kept) {
    plan->format = plan->kept.format;
    return true;
  }
  if (request.depth == PlanDepth::output) {
    if (!planContent(data.stream, data.size, name, request.options, formats, true, &plan->written,
                     status)) {
      return false;
    }
    plan->format = plan->written.content;
    plan->text = plan->written.asText;
    keepRefusal(status, likely, plan);
    return true;
  }
  if (!identifyContent(formats, data.stream, data.size, &plan->format, status)) return false;
  keepRefusal(status, likely, plan);
  // Text whatever the options say, for listing.
  if (plan->format == nullptr && hasTextExtension(name, request.options.text)) {
    bool fault = false;
    plan->text = checkTextStream(data.stream, data.size, &fault);
    if (fault) {
      reportError(status, MessageId::outputRawReadFailed);
      return false;
    }
  }
  return true;
}

char* plannedName(const char* name, const EntryPlan& plan) {
  return plannedName(name, plan.format, static_cast<bool>(plan.kept), plan.extension());
}

char* plannedName(const char* name, const InputFormat* format, bool kept, const char* extension) {
  if (name == nullptr) return nullptr;
  if (format != nullptr && !kept && format->role == FormatRole::container) {
    char* directory = memDuplicateText(name);
    if (directory != nullptr) dotsToUnderscores(directory);
    return directory;
  }
  const size_t length = std::strlen(name);
  const size_t extra = extension != nullptr ? std::strlen(extension) : 0;
  char* planned = static_cast<char*>(memAlloc(length + extra + 1));
  if (planned == nullptr) return nullptr;
  std::memcpy(planned, name, length + 1);
  if (extension != nullptr) replaceExtension(planned, extension);
  return planned;
}

bool showsAsPicture(const InputFormat& format) {
  return format.role == FormatRole::picture ||
         (format.role == FormatRole::content &&
          (format.extension == nullptr || format.toBitmap != nullptr));
}

bool decodeToBitmap(const InputFormat& format, Stream* stream, uint64_t length, EntryData* bitmap,
                    StatusContext* status) {
  bitmap->clear();
  if (stream == nullptr) return false;
  if (format.role == FormatRole::picture && format.createSource != nullptr) {
    SourcePtr<> picture{format.createSource("picture", stream, length, nullptr, status)};
    if (picture == nullptr || picture->entryCount() == 0) return false;
    const bool opened = picture->openEntryData(0, bitmap, status);
    destroySource(picture.release(), status);
    // A picture builds its bitmap in memory of its own.
    if (opened && bitmap->ownedStream == nullptr) bitmap->clear();
    return opened && bitmap->stream != nullptr;
  }
  if (format.role != FormatRole::content) return false;
  if (format.toBitmap != nullptr) return format.toBitmap(stream, length, bitmap, status);
  if (format.extension != nullptr) return false;
  // A bitmap is its own picture: the window, as it is.
  StreamWindow window;
  if (measureWindow(stream, length, &window) != WindowResult::ok) return false;
  bitmap->stream = stream;
  bitmap->size = window.length;
  return true;
}

}  // namespace miroha
