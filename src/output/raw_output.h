// Where every entry that is not an archive ends: identified by its bytes and
// written out. Bitmaps go to the image output; PNG, Ogg and RIFF-WAVE streams
// are copied unchanged with their extension; anything else keeps its name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_time.h"

namespace miroha {

class PathManager;
class Stream;
struct ProgressSink;
struct StatusContext;

// Content checks over a stream window (current position, `length` bytes,
// kToEnd for the rest). True when the window holds that format; `errorFlag` is
// set only for a fault of the stream. The stream is left where it was.
bool checkPngStream(Stream* stream, uint64_t length, bool* errorFlag);
bool checkOggStream(Stream* stream, uint64_t length, bool* errorFlag);
bool checkWaveStream(Stream* stream, uint64_t length, bool* errorFlag);

// What writeRawEntry makes of a window (current position, `length` bytes):
// a bitmap (for the image output), a PNG, Ogg or RIFF-WAVE stream (copied
// with its extension), or other data (copied under its own name). False with
// the message recorded when a check met a fault of the stream. The stream is
// left where it was.
enum class RawContent : uint8_t { bitmap, png, ogg, wave, data };
bool identifyRawContent(Stream* source, uint64_t length, RawContent* content,
                        StatusContext* status);

// True when the output file was written completely (for a bitmap: when
// writeImage succeeded); false otherwise, with a message recorded unless an
// argument was missing. The source is left at its position.
bool writeRawEntry(PathManager* pathManager, const char* entryName, Stream* source, uint64_t length,
                   const FileTime* fileTime, ProgressSink* sink, StatusContext* status);

// The window copied unchanged under `entryName` as it is (no content
// identification, its own extension), for an entry whose conversion failed
// for a reason in its data. A copy that breaks off leaves nothing. True when
// the file was written; a failure records its message as writeRawEntry does
// (the first error recorded wins). `publishedPath` (optional) receives the
// full internal path the file was published under.
bool writeStoredEntry(PathManager* pathManager, const char* entryName, Stream* source,
                      uint64_t length, const FileTime* fileTime, ProgressSink* sink,
                      StatusContext* status, std::string* publishedPath = nullptr);

// The window copied unchanged under `entryName` as it is, for unpacking: no
// content identification, the entry's own name and extension. A copy that
// breaks off is kept beside its error, as writeRawEntry keeps it. True when
// the whole file was published; `publishedPath` (optional) then receives the
// full internal path it went to (it is left alone for a partial file).
bool writeUnchangedEntry(PathManager* pathManager, const char* entryName, Stream* source,
                         uint64_t length, const FileTime* fileTime, ProgressSink* sink,
                         StatusContext* status, std::string* publishedPath);

}  // namespace miroha
