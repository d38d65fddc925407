// What `miroha pack` puts into an archive, and building it.
//
// Planning reads a directory tree without following any symbolic link below
// it (the directory named on the command line may itself be one) and, with a
// manifest, the files the manifest names below the manifest's directory:
// - Without a manifest every regular file below DIR becomes an entry, in
//   byte order of its path relative to DIR with '/' separators (so "a.txt"
//   comes before "a/b.txt"); its name is that path with '\' separators in
//   CP932, its time the file's modification time.
// - With a manifest its entries come first, in its order, with its names,
//   times and storage (command-line options may override the storage of the
//   top archive), each taking the bytes of the file now at its path; then
//   the files below DIR that no manifest entry claims, as above (each named
//   in PackPlanning::appended, for pack to tell). A file below
//   the directory a nested archive was unpacked into joins that archive
//   (named relative to its directory), and the archive is built again.
// - Symbolic links and other files that are not regular files are left out,
//   each with a line saying so; the manifest itself and an archive being
//   replaced are never taken in.
// - A manifest entry marked as text (unpack --text utf-8) takes its file
//   encoded from UTF-8 to CP932 with the forms the manifest records, so that
//   a file still as unpack wrote it gives the stored bytes exactly; a
//   character CP932 cannot hold, or a byte that is not UTF-8, is a problem
//   naming the file, line and column.
// A file whose size or content changes between planning and writing (grown,
// shrunk, or encoding to other bytes) fails the build, naming it.
// A name that plain CP932 cannot hold (a character outside CP932, a byte that
// is not UTF-8, a backslash) or that is longer than the 64 bytes of a record,
// a file of 4 GiB or more, more files than a record table holds, a manifest
// entry whose file is gone (unless dropping those was asked for) or that is
// not a regular file: each is a problem, and a plan with problems is not
// built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job/manifest.h"
#include "formats/text/cp932_text.h"
#include "formats/pak/pak_writer.h"
#include "io/atomic_file.h"
#include "platform/file_time.h"

namespace miroha::cli {

struct PackPlan;

// A directory the plan's files are found below, open for the plan's life.
struct PackRoot {
  int directory = -1;
  std::string shown;  // native path, for messages
};

struct PackItem {
  std::string name;  // stored name, CP932
  FileTime time{};
  uint64_t size = 0;
  const PackRoot* root = nullptr;
  std::vector<std::string> components;  // native, below the root
  std::unique_ptr<PackPlan> archive;    // a nested archive built from its own plan
  // A file encoded from UTF-8 text: the forms to encode it with, and the
  // checksum of what it encoded to when planned (`size` is that many bytes).
  std::optional<TextConversion> text;
  std::string encodedSha256;
  // Where the entry lay in the archive the manifest describes, and its size
  // there (for an archive written in its stored layout).
  std::optional<uint64_t> storedOffset;
  uint64_t storedSize = 0;
  std::string shown() const;            // native path for messages
};

// An archive planned from a manifest with a layout is written in that layout
// (its bytes outside the entries as they were, every entry at its offset)
// when its items are the manifest's entries, each of its stored size;
// otherwise, and for an archive without one, the writer lays it out anew.
struct PackPlan {
  PakWriterOptions options;
  std::vector<PackItem> items;
  std::optional<StoredLayout> layout;
};

struct PackRequest {
  std::string directory;  // DIR, native absolute
  std::string manifest;   // native absolute, or empty
  // What the manifest's paths are relative to (native absolute); empty: the
  // directory that holds `manifest`. For a manifest read from standard input.
  std::string manifestDirectory;
  // The manifest's file (device, inode), never taken in; for one read from
  // standard input, when that is a file.
  std::optional<std::pair<uint64_t, uint64_t>> manifestFile;
  bool dropMissing = false;
  // Files never taken in, besides the manifest: the archive about to be
  // replaced (native absolute), when it exists.
  std::string replacedOutput;
  // The most entries one archive may have; the format's limit by default
  // (a smaller one lets tests reach it with a handful of files).
  uint64_t maxEntries = 0;
};

// The outcome of planning: the plan, the lines to show (left-out files and
// problems) and whether any line was a problem.
struct PackPlanning {
  PackPlan plan;
  std::vector<std::string> lines;
  bool failed = false;
  // With a manifest: the files it does not list that join the archive
  // (native paths, in the order they are added).
  std::vector<std::string> appended;
  std::unique_ptr<PackRoot> directoryRoot;
  std::unique_ptr<PackRoot> manifestRoot;
  ~PackPlanning();
};

// The most records a table of `version` holds (the writer's limit).
uint64_t maxPakEntries(int32_t version);

// What the command line says of the top archive's storage; what it leaves
// unsaid comes from the manifest, or else from PakWriterOptions' defaults
// (version 5, an index packed and not scrambled, the data before it).
struct PackOverrides {
  std::optional<int32_t> version;
  std::optional<uint32_t> scrambleKey;
  bool plainIndex = false;
};

// Plans the archive of `request` (with `manifest`, when given).
void planPack(const PackRequest& request, const Manifest* manifest, const PackOverrides& overrides,
              PackPlanning* planning);

// Why building failed: the writer's log line (i18n::logLine, with the item
// it concerns) or a line of the command line's own, in the user's language.
struct PackFailure {
  std::string ownLine;  // UTF-8
};

// Builds the archive of `plan` into `out` (from its current position); nested
// archives are built first into unnamed files beside `out`.
bool buildPack(const PackPlan& plan, AtomicFile& out, LzssMode mode, PackFailure* failure);

}  // namespace miroha::cli
