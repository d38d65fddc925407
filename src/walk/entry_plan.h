// What an entry becomes, answered once from the format and encoder tables
// for every front end: the format row that takes its bytes (a container, a
// picture, a content, or none), the bomb guard's verdict, what writes it
// (the image encoder, the extension), whether it is text written as UTF-8,
// and the size of the file where the headers tell it. The walk's steps run
// its stages one at a time (a nested archive is walked, and heavy work
// handed to a worker, between them); the listing, the mount, the browser
// and the thumbnails ask for the whole answer with planEntry. No front end
// names a decoder or keeps its own list of formats.
#pragma once

#include <cstdint>
#include <string>

#include "core/messages.h"
#include "core/output_options.h"
#include "core/reporting.h"
#include "formats/entry_source.h"
#include "formats/input_format.h"
#include "output/raw_output.h"

namespace miroha {

struct ImageEncoder;
struct StatusContext;

// Whether `format` is tried in `role` for the entries of archives.
bool triedForEntries(const InputFormat& format, FormatRole role);
// Whether entries of `format` are written by the image output (a picture's
// bitmap, a bitmap): their encoder, and so their extension, follows from
// the options and their alpha.
bool writtenAsImage(const InputFormat& format);

// What working on the entry costs by the first format of `role` tried for
// archive entries (null: every role but containers, what the steps after a
// nested archive decode) whose estimate knows it, read from the entry's
// first bytes; `format` (optional) gets that format, or null (and the cost is
// empty) when none does.
WorkMemory estimateWork(const EntryData& data, InputFormatTable formats, const FormatRole* role,
                        const InputFormat** format = nullptr);
// The same from the entry's first bytes (`head`, `available` of them: at
// least kEstimateHead, or all the entry has) and its size.
WorkMemory estimateWork(const uint8_t* head, size_t available, uint64_t size,
                        InputFormatTable formats, const FormatRole* role,
                        const InputFormat** format = nullptr);

// What the sequencer reserves for an entry's work: the peak its format's
// estimate gives and the share of the encoders the options may choose (for
// a bomb the guard keeps, its bytes and a copy buffer); 0 when no format
// knows the entry.
uint64_t memoryToReserve(const EntryData& data, const OutputOptions& options,
                         InputFormatTable formats);
// What planning the entry holds at its peak when nothing is written (telling
// it, which may decode it whole): the same without the encoders' share.
uint64_t memoryToDecode(const EntryData& data, const OutputOptions& options,
                        InputFormatTable formats);

// The bomb guard's verdict: an entry whose format of one role would expand
// it past the guard's limits is written as it is stored instead, with a line
// saying why.
struct KeptAsStored {
  const InputFormat* format = nullptr;  // whose estimate found it; null: not kept
  MessageId reason = MessageId::none;   // the line's message
  std::string sizes;                    // its argument: what it expands to, from what
  explicit operator bool() const { return format != nullptr; }
  // Records the line's message as the entry's error.
  void report(StatusContext* status) const;
};
// The verdict before a step of `role` decodes the entry (never kept without
// the options' guard).
KeptAsStored bombVerdict(FormatRole role, const EntryData& data, const OutputOptions& options,
                         InputFormatTable formats);

// How much planEntry works out.
enum class PlanDepth : uint8_t {
  // What the entry is: the row that takes it (every source's own test run,
  // as the conversion runs it) and the bomb guard's verdict.
  kind,
  // What is written too: a picture's bitmap decoded, its encoder chosen by
  // its alpha, the extension, text as UTF-8, and the size where the headers
  // tell it.
  output,
};

struct PlanRequest {
  OutputOptions options;
  InputFormatTable formats = {};  // empty: the standard ones
  PlanDepth depth = PlanDepth::kind;
  // The first and last roles tried: a caller that walked the entry's
  // containers itself starts with the pictures; one that opens archives
  // alone stops after the containers.
  FormatRole from = FormatRole::container;
  FormatRole last = FormatRole::content;
  // Keep the source a container or picture format opened (and, at depth
  // output, a picture's bitmap) in the plan for the caller.
  bool keepSource = false;
  // Where the entry stands: an archive's entry, or a file given directly
  // (which the job tries as its containers and pictures only, unguarded).
  FormatPlace place = kArchiveEntry;
};

// The whole answer for one entry.
// The format that bytes no format took were most likely meant for, and
// why it refused them, as noteRefusal gave it (frame, reason, value).
struct LikelyFormat {
  const InputFormat* format = nullptr;  // null: none came near
  MessageId frame = MessageId::none;
  MessageId reason = MessageId::none;
  uint64_t value = 0;
  explicit operator bool() const { return format != nullptr; }
};

// A record carrying only `likely`'s refusal, for i18n::wordRefusal.
LogRecord refusalRecord(const LikelyFormat& likely);

struct EntryPlan {
  // The row that takes the entry (or whose estimate the bomb guard judged
  // it by); null: none of them, other data.
  const InputFormat* format = nullptr;
  KeptAsStored kept;
  // A container or picture source opened on the entry's stream
  // (PlanRequest::keepSource), which puts the stream back when it goes.
  SourcePtr<> source;
  // A picture's bitmap (keepSource at depth output), owned here.
  EntryData bitmap;
  // What writes the entry at depth output: see ContentPlan (for a picture,
  // its bitmap's).
  ContentPlan written;
  // Other data that is text (a text extension and CP932 bytes): at depth
  // kind whatever the options, at depth output when they write text as UTF-8.
  bool text = false;
  // Other data that a picture format's header claims but that format
  // refused (a damaged picture, written as stored).
  LikelyFormat likely;

  // Back to a plan of nothing (a source held goes, putting its stream back).
  void reset();

  FormatRole role() const { return format != nullptr ? format->role : FormatRole::content; }
  bool isContainer() const { return format != nullptr && !kept && role() == FormatRole::container; }
  // What `list --json` calls the entry: its row's kind, or "data".
  const char* kind() const { return format != nullptr ? format->kind : kPlainDataKind; }
  // The extension its file gets instead of its own (depth output); null:
  // its own, as for anything kept as stored.
  const char* extension() const;
};

// Plans the entry whose bytes are `data`, called `name` (what its output is
// named after, CP932), with `time` (optional) for the sources. False with
// the error recorded as the conversion would record it when a format took
// the bytes and failed or the stream failed; `plan` then still says which
// format failed. The stream is left at the entry's first byte.
bool planEntry(const EntryData& data, const char* name, const FileTime* time,
               const PlanRequest& request, EntryPlan* plan, StatusContext* status);

// The extension the conversion gives the file of an entry of `format`
// (null: other data), kept as stored or not, whose picture has alpha or
// not, under `options`; null: its own. For front ends that keep what a
// plan found and name the entry again when the options change.
const char* outputExtension(const InputFormat* format, bool kept, bool hasAlpha,
                            const OutputOptions& options);

// The name the conversion gives the entry called `name` (CP932, its last
// component or its whole path): a container's directory ('.' made '_'),
// other entries with `extension` in place of their own (null: their own).
// A new heap text (memFree); null when memory runs out.
char* plannedName(const char* name, const InputFormat* format, bool kept, const char* extension);
char* plannedName(const char* name, const EntryPlan& plan);

// The bitmap a picture format decodes the window to (entry 0 of its
// source), or a content format's own bytes as a bitmap (a BMP as it is, a
// PNG through its row's toBitmap): what previews and thumbnails show. False
// with the error recorded when the bytes are not a picture of `format` or
// cannot be decoded. The stream is left where it was.
bool decodeToBitmap(const InputFormat& format, Stream* stream, uint64_t length, EntryData* bitmap,
                    StatusContext* status);
// Whether decodeToBitmap can show entries of `format`.
bool showsAsPicture(const InputFormat& format);

}  // namespace miroha
