// Where every entry that is not an archive ends: identified by its bytes and
// written out. Bitmaps go to the image output; PNG, Ogg and RIFF-WAVE streams
// are copied unchanged with their extension; anything else keeps its name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/input_format.h"
#include "formats/text/text_entry.h"
#include "output/entry_output.h"

namespace miroha {

// Identifies a window (current position, `length` bytes) by the content
// formats of `formats`, in their order: `content` gets the first that takes
// it, or null for other data; a picture content (one without an extension,
// for the image output) is tested after the others and wins over them. False with the format's message recorded when
// a test met a fault of the stream. The stream is left where it was.
bool identifyContent(InputFormatTable formats, Stream* source, uint64_t length,
                     const InputFormat** content, StatusContext* status);

struct ImageEncoder;

// What the raw output writes a window as, decided from its bytes (the entry
// plan, walk/entry_plan.h, asks it for the entries it does not take as a
// container or picture).
struct ContentPlan {
  uint64_t start = 0;  // the window, cut to what the stream holds
  uint64_t length = 0;
  const InputFormat* content = nullptr;   // the content format that took it; null: other data
  const ImageEncoder* encoder = nullptr;  // a bitmap's encoder, as the options choose it
  bool hasAlpha = false;                  // a bitmap's alpha, where it was tested
  bool asText = false;                    // other data that is text, written as UTF-8
  // The file's size where its headers tell it (a copy, a BMP); kUnknownSize
  // otherwise, and when `withSize` was not asked for.
  uint64_t outputSize = kUnknownSize;
};
// The window of `stream` (its current position, `length` bytes; kToEnd:
// the rest) identified by the content formats of `formats` as the raw
// output takes it, for the entry called `name`. `withSize` also tests a
// 32-bit bitmap's alpha for the size of its BMP file. False with the
// message recorded when the window could not be measured or a test met a
// fault of the stream. The stream is left where it was.
bool planContent(Stream* stream, uint64_t length, const char* name, const OutputOptions& options,
                 InputFormatTable formats, bool withSize, ContentPlan* plan, StatusContext* status);

// The entry planned by planContent with the formats of `formats` and
// written: a bitmap by the image output with its encoder, a content format
// copied unchanged with its extension, other data under its own name (as
// UTF-8 when it is text and the options' text.asUtf8 asks for that, as
// stored otherwise). True when the output file was written completely;
// false otherwise, with a message recorded unless an argument was missing.
// The source is left at its position.
bool writeRawEntry(const EntryOutput& entry, InputFormatTable formats = standardInputFormats());

// The window copied unchanged under the entry's name as it is (no content
// identification, its own extension), for an entry whose conversion failed
// for a reason in its data. A copy that breaks off leaves nothing. True when
// the file was written; a failure records its message as writeRawEntry does
// (the first error recorded wins). `publishedPath` (optional) receives the
// full internal path the file was published under.
bool writeStoredEntry(const EntryOutput& entry, std::string* publishedPath = nullptr);

// The window copied unchanged under the entry's name as it is, for
// unpacking: no content identification, the entry's own name and extension.
// A copy that breaks off is kept beside its error, as writeRawEntry keeps
// it. True when the whole file was published; `publishedPath` (optional)
// then receives the full internal path it went to (it is left alone for a
// partial file). With the options' text.asUtf8 an entry that is text (a text
// extension and CP932 bytes) is written as UTF-8 instead, and `conversion`
// (optional) then receives what the conversion needs to be undone (it is
// left alone otherwise).
bool writeUnchangedEntry(const EntryOutput& entry, std::string* publishedPath,
                         std::optional<TextConversion>* conversion = nullptr);

}  // namespace miroha
