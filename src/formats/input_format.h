// What the program knows about each format it reads, as one row of a table:
// how the format is recognised and opened, where it is tried, where its
// output goes, what its work costs in memory, and the words its messages use.
// The walk, the job, the identification of entries and `list` go through the
// table; adding a format is adding a row (see standardInputFormats).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/messages.h"
#include "platform/file_time.h"

namespace miroha {

class EntrySource;
class Stream;
struct EntryData;
struct StatusContext;

// What a format is to the walk.
enum class FormatRole : uint8_t {
  // A source of many entries, unpacked into a subdirectory named after the
  // entry (or, for a file given directly, after the file).
  container,
  // A source of one entry, a bitmap, written as a picture where the entry
  // stands (a file given directly: in `fileDirectory`).
  picture,
  // Recognised among the bytes of an entry that is neither, and written as
  // it is with `extension`, or (without one) as a picture by the image output.
  content,
};

// Where a format is tried.
enum FormatPlace : uint8_t {
  kGivenFile = 1,     // a file the user names
  kArchiveEntry = 2,  // an entry of an archive
};

// The messages one kind of source words its walk's failures with; each gets
// the format's label for its "%s", if it has one.
struct WalkTexts {
  MessageId noName;                   // the entry's name could not be produced
  MessageId pushNameError;            // pushing it on the name stack failed
  MessageId appendSubdirectoryError;  // entering its subdirectory failed
  MessageId popSubdirectoryError;     // leaving a subdirectory failed
  MessageId outputError;              // the raw output failed without a message
  MessageId popNameError;             // popping the name stack failed
  const char* label = nullptr;
};

// The walk's messages in words every format can use, with its label.
constexpr WalkTexts labelledWalkTexts(const char* label) {
  return {MessageId::walkNoName,          MessageId::walkPushName, MessageId::walkAppendSubdirectory,
          MessageId::walkPopSubdirectory, MessageId::walkOutput,   MessageId::walkPopName,
          label};
}

// A source constructor (see createSource): null with no error recorded when
// the window is not of this format, null with an error when it was taken and
// failed; the stream is back where it was either way.
using SourceConstructor = EntrySource* (*)(const char* name, Stream* stream, uint64_t length,
                                           const FileTime* time, StatusContext* status);

// A content test over a window (current position, `length` bytes): true when
// it holds the format; `fault` set only for a fault of the stream. The stream
// is left where it was.
using ContentTest = bool (*)(Stream* stream, uint64_t length, bool* fault);

// A content format's bytes as a bitmap in memory, for showing it (the
// window: current position, `length` bytes; the stream is left where it
// was). False with the error recorded when they cannot be decoded.
using BitmapReader = bool (*)(Stream* stream, uint64_t length, EntryData* bitmap,
                              StatusContext* status);

// What working on an entry of a format costs in memory, known from its
// headers before anything is decoded.
struct WorkMemory {
  // What its stored bytes expand to: the decoded picture, or an archive's
  // expanded index. 0: the bytes are not of this format.
  uint64_t decoded = 0;
  // What the work holds at its peak, the entry's own bytes included, but
  // not what the image encoder holds besides (see the picture below).
  uint64_t peak = 0;
  // The picture the work writes (0 for none), for the share of the encoder
  // that writes it (ImageEncoder::workMemory).
  uint64_t width = 0;
  uint64_t rows = 0;
  uint32_t bitCount = 0;
};

// The headers an estimate needs at most: a bitmap's file and info headers
// with its masks, a GRP header, a PAK header.
inline constexpr size_t kEstimateHead = 128;

// What an entry's work costs, judged from its first bytes (`head`,
// `available` of them: kEstimateHead, or all the entry has when it is
// shorter) and its size; decoded 0 when the bytes are not of this format.
using MemoryEstimate = WorkMemory (*)(const uint8_t* head, size_t available, uint64_t size);

// A row; written with designated initializers, a field left out is null.
struct InputFormat {
  const char* name = nullptr;  // "PAK", as the documentation names it
  const char* kind = nullptr;  // what `list --json` calls an entry of it: "archive"
  // What its messages call it where they name a format ("%s" of the
  // labelled messages): "PAK".
  const char* label = nullptr;
  FormatRole role = FormatRole::content;
  uint8_t places = 0;  // FormatPlace bits

  // Containers and pictures: the source, and how its walk is worded.
  SourceConstructor createSource = nullptr;
  const WalkTexts* walkTexts = nullptr;
  // Allocation purpose: the extractor over the source.
  MessageId extractorArea = MessageId::walkPurposeExtractor;

  // Content: the test, the extension it is written with (null: a bitmap, for
  // the image output) and the message of a stream fault under the test.
  ContentTest test = nullptr;
  const char* extension = nullptr;
  MessageId testFault = MessageId::outputRawContentCheck;
  // A content written as it is that can still be shown as a picture (a
  // PNG); a picture format shows its bitmap, a bitmap itself.
  BitmapReader toBitmap = nullptr;

  // A file given directly: the directory its output goes to below the
  // output directory; null: named after the file ("data.pak" gives
  // "data_pak").
  const char* fileDirectory = nullptr;
  // What an entry of this format costs in memory: in a parallel conversion,
  // what a worker takes from the job's memory budget before it starts (and
  // such entries are worth a worker of their own); for every conversion,
  // what the bomb guard weighs. Null: judged by size alone.
  MemoryEstimate memoryEstimate = nullptr;
};

using InputFormatTable = std::span<const InputFormat>;

// The formats the program reads, in the order they are tried: PAK, GRP,
// then the contents PNG, Ogg, RIFF-WAVE and bitmaps.
InputFormatTable standardInputFormats();

// The rows of `table` in `role`, in their order (for a job that takes only
// archives, say).
std::vector<InputFormat> formatsOfRole(InputFormatTable table, FormatRole role);

// The kind `list --json` shows for an entry that is none of the formats.
inline constexpr char kPlainDataKind[] = "data";

}  // namespace miroha
