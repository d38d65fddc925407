#include "cli/manifest_builder.h"

#include <algorithm>

#include "formats/pak/pak.h"
#include "io/path_manager.h"
#include "io/text.h"
#include "platform/encoding.h"

namespace miroha::cli {
namespace {

constexpr char kManifestSuffix[] = ".manifest.json";

// `full` (internal) relative to `base` (internal, ending in a backslash), in
// native form as the file system names the file: without a leading or
// trailing slash and with no empty component (an entry stored as "\a.txt"
// is written to dir/a.txt, whose internal path reads "dir\\a.txt").
std::string relativeNative(const std::string& base, const std::string& full) {
  const std::string relative =
      full.compare(0, base.size(), base) == 0 ? full.substr(base.size()) : full;
  const std::string native = platform::toNative(relative.c_str());
  std::string path;
  for (size_t start = 0; start <= native.size();) {
    const size_t end = std::min(native.find('/', start), native.size());
    if (end > start) {
      if (!path.empty()) path += '/';
      path.append(native, start, end - start);
    }
    start = end + 1;
  }
  return path;
}

}  // namespace

std::string manifestFileName(const Manifest& manifest) {
  return manifest.directory + kManifestSuffix;
}

void ManifestBuilder::sourceEntered(const EntrySource& source, const WalkContext& context) {
  const PathManager& paths = *context.pathManager;
  base_ = paths.baseDirectory() != nullptr ? paths.baseDirectory() : "";
  Frame frame;
  frame.archive = dynamic_cast<const PakDecoder*>(&source);
  if (frame.archive != nullptr) {
    const PakStorage storage = frame.archive->storage();
    frame.manifest.archive.version = frame.archive->version();
    frame.manifest.archive.scrambleKey = storage.scrambleKey;
    frame.manifest.archive.packedIndex = storage.packedIndexSize != 0;
    frame.manifest.archive.dataAfterIndex = storage.dataAfterIndex();
    frame.manifest.archive.droppedEmptyRecords = storage.fileCount - frame.archive->entryCount();
  }
  const char* top = paths.currentDirectory();
  const char* subdirectory = paths.currentSubdirectory();
  frame.manifest.directory = relativeNative(
      "", std::string(top != nullptr ? top : "") + (subdirectory != nullptr ? subdirectory : ""));
  frame.manifest.archiveName = platform::toNative(source.sourceName());
  frames_.push_back(std::move(frame));
}

void ManifestBuilder::entryWalked(const WalkedEntry& walked) {
  if (frames_.empty()) return;
  Frame& frame = frames_.back();
  ManifestEntry entry;
  entry.index = walked.index;
  if (frame.archive != nullptr) entry.storedName = frame.archive->storedName(walked.index);
  // Version-4 records hold no time: what the walk gives is the archive's.
  if (frame.manifest.archive.version == 5 && walked.time != nullptr) entry.time = *walked.time;
  entry.size = walked.size;
  if (walked.converted != nullptr) entry.text = *walked.converted;
  if (walked.written != nullptr) {
    entry.path = relativeNative(base_, walked.written);
    entryWritten(*entry.path);
  } else if (walked.walkedAsArchive && nested_.has_value()) {
    entry.path = nested_->manifest.directory;
    entry.archive = std::make_unique<ManifestArchive>(std::move(nested_->manifest.archive));
    frame.unwritten += nested_->unwritten;
  } else {
    // No file holds the entry: a manifest would pack it back from nothing.
    ++frame.unwritten;
  }
  nested_.reset();
  frame.manifest.archive.entries.push_back(std::move(entry));
}

void ManifestBuilder::sourceLeft(const EntrySource&) {
  if (frames_.empty()) return;
  Frame frame = std::move(frames_.back());
  frames_.pop_back();
  if (!frames_.empty()) {
    nested_ = std::move(frame);
  } else {
    unwritten_ = frame.unwritten;
    archiveDone(frame.manifest);
  }
}

}  // namespace miroha::cli
