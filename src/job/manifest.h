// The manifest that `unpack` writes beside the entries of an archive and
// `pack --manifest` reads to build the archive again: how the archive was
// stored (version, scramble key, index packed or plain, data before or after
// the index) and, in their order, its entries with their exact stored names,
// times and sizes, and where each was written.
//
// On disk it is one JSON document (UTF-8):
//
//   { "manifest": "miroha-pak", "manifestVersion": 1,
//     "archive": "data.pak",          the file that was unpacked, for the reader
//     "directory": "data_pak",        where its entries went
//     "version": 5, "scrambleKey": 55, "index": "packed" | "plain",
//     "data": "before-index" | "after-index",
//     "droppedEmptyRecords": 0,       records of size 0, which no reader shows
//     "entries": [
//       { "index": 0, "name": "bg/title.grp", "nameHex": "...",
//         "time": 132537600000000000, "timeUtc": "2021-01-01T00:00:00Z",
//         "size": 1234, "path": "data_pak/bg/title.grp" },
//       { ..., "path": "data_pak/inner_pak", "archive": { "version": 4, ... } },
//       { "index": 2, "name": "scenario/op.txt", ..., "path": "data_pak/scenario/op.txt",
//         "text": { "encoding": "utf-8", "sha256": "...", "fileSha256": "...",
//                   "forms": [ { "char": "\u2160", "code": "fa4a", "at": [0, 3] } ] } } ] }
//
// - "name" is the stored name as UTF-8: the parts between separators through
//   the system's lossless mapping, each separator ('\' or '/') as stored.
//   "nameHex" (the stored bytes in hex) is added where that text does not
//   give back the exact bytes (bytes that are not CP932), and then it is
//   what counts. A record without a name has the name "".
// - "time" is the record's FILETIME (version 5 only; "timeUtc" is for people
//   and is not read back).
// - "path" is relative to the manifest's own directory, with '/'; "pathHex"
//   gives the file name's bytes where they are not UTF-8. An entry that could
//   not be written has no path.
// - "archive" describes a nested archive unpacked (with --nested) into the
//   directory "path"; it has the fields of the top level from "version" on.
// - "text" marks an entry written as UTF-8 text (unpack --text utf-8): pack
//   encodes its file back to CP932. "sha256" is the checksum of the bytes as
//   stored, "fileSha256" that of the file as written: a file still as written
//   must encode back to exactly the stored bytes. "forms" lists the
//   characters the stored text wrote with a code other than their default
//   (cp932_text.h): the code, in hex, and at which occurrences of the
//   character counted from 0 ("at"), or at all of them (no "at").
// - "layout" (optional, in any archive object) is how the archive lay in
//   its file: "size", the bytes outside its entries (header, index, padding)
//   as "gaps" ([{ "at": offset, "hex": "..." }], ascending), and "records",
//   the SHA-256 of the entries' names, sizes, times and offsets as they were
//   unpacked; each entry then has its "offset". Pack writes the archive in
//   this layout again (every entry's current bytes at its offset) when its
//   entries are still those the manifest lists, each of its size, so that an
//   archive nothing changed in comes back byte for byte at every depth.
// - "manifestVersion" is 2 when an entry has "text" (so that a reader that
//   does not know it refuses the manifest rather than packing UTF-8), else 1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/text/text_entry.h"
#include "platform/file_time.h"

namespace miroha {

struct ManifestArchive;

// How an archive lay in its file (see "layout" above).
struct StoredLayout {
  uint64_t size = 0;
  std::vector<std::pair<uint64_t, std::string>> gaps;  // offset and bytes, ascending
  std::string recordsSha256;
};

struct ManifestEntry {
  uint32_t index = 0;
  std::string storedName;  // the record's name bytes (CP932), exactly
  std::optional<FileTime> time;
  uint64_t size = 0;
  // Native, '/' separators, relative to the manifest's directory: the file
  // written, or the directory a nested archive was unpacked into.
  std::optional<std::string> path;
  std::unique_ptr<ManifestArchive> archive;  // a nested archive unpacked into `path`
  std::optional<TextConversion> text;        // written as UTF-8 text
  std::optional<uint64_t> offset;            // where its bytes lay in the archive
};

struct ManifestArchive {
  int32_t version = 5;
  uint32_t scrambleKey = 0;
  bool packedIndex = true;
  bool dataAfterIndex = false;
  uint32_t droppedEmptyRecords = 0;
  std::vector<ManifestEntry> entries;
  std::optional<StoredLayout> layout;
};

// The checksum a layout's "records" holds, of the entries as they are now;
// empty when an entry has no offset.
std::string layoutRecordsSha256(const ManifestArchive& archive);

struct Manifest {
  std::string archiveName;  // UTF-8
  std::string directory;    // native, relative to the manifest's directory
  ManifestArchive archive;
};

// Archives nested deeper than this in a manifest are refused, as the walk
// refuses to unpack them.
constexpr uint32_t kMaxManifestNesting = 16;

// The document, indented, ending in a newline.
std::string manifestToJson(const Manifest& manifest);

// Why a document is not a manifest: a message identifier of the command line
// and the value for its placeholder (a byte position, a field's place such as
// "entries[3].size").
struct ManifestProblem {
  const char* id = nullptr;
  std::string detail;
};

// Reads a document; false with `problem` set when it is not valid JSON or
// not a manifest of this kind (a field missing, of the wrong type or out of
// range, a path that is absolute or leaves its directory).
bool manifestFromJson(std::string_view text, Manifest* manifest, ManifestProblem* problem);

// The most bytes a manifest may have (some 200 000 entries, more than any
// archive of the game holds).
constexpr uint64_t kLargestManifest = uint64_t{64} << 20;

// Reading a manifest's text from a source that may hand it out in pieces of
// any size (a pipe, a terminal): `read` behaves as read(2) (bytes, 0 at the
// end, -1 with errno set; EINTR is asked again). More than `limit` bytes is
// tooLarge, found after reading limit + 1 bytes at most; a failed read is
// failed with `error` set to its errno.
enum class ManifestRead : uint8_t { ok, tooLarge, failed };
ManifestRead readManifestText(const std::function<long(char*, size_t)>& read, uint64_t limit,
                              std::string* text, int* error);

}  // namespace miroha
