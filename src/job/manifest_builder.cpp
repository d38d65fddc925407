#include "job/manifest_builder.h"

#include <algorithm>
#include <cerrno>

#include "formats/pak/pak.h"
#include "io/atomic_file.h"
#include "io/path_manager.h"
#include "io/stream_window.h"
#include "io/text.h"
#include "platform/encoding.h"

namespace miroha {
namespace {

constexpr char kManifestSuffix[] = ".manifest.json";
// As for output files: the manifest's name with up to nine underscores before it.
constexpr int kManifestNameVariants = 10;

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

// The most bytes outside its entries an archive's layout keeps in the
// manifest (an index of some 150 000 records, packed); a larger one is
// packed the ordinary way.
constexpr uint64_t kLargestLayoutGaps = uint64_t{4} << 20;

// How `archive` lies in its window: its bytes outside the entries, read
// from its stream (which is put back where it was). None when entries
// overlap, the gaps are too large or reading failed.
std::optional<StoredLayout> layoutOf(const PakDecoder& archive) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (uint32_t i = 0; i < archive.entryCount(); ++i) {
    uint64_t offset = 0;
    if (!archive.entryOffset(i, &offset)) return std::nullopt;
    ranges.emplace_back(offset, archive.entrySize(i));
  }
  std::sort(ranges.begin(), ranges.end());
  StoredLayout layout;
  layout.size = archive.windowLength();
  std::vector<std::pair<uint64_t, uint64_t>> gaps;
  uint64_t at = 0;
  uint64_t total = 0;
  for (const auto& [offset, size] : ranges) {
    if (offset < at || size > layout.size || offset > layout.size - size) return std::nullopt;
    if (offset > at) gaps.emplace_back(at, offset - at);
    total += offset - at;
    at = offset + size;
  }
  if (at < layout.size) gaps.emplace_back(at, layout.size - at);
  total += layout.size - at;
  if (total > kLargestLayoutGaps) return std::nullopt;
  Stream* stream = archive.sourceStream();
  uint64_t position = 0;
  if (stream == nullptr || !stream->tell(&position)) return std::nullopt;
  bool read = true;
  for (const auto& [offset, size] : gaps) {
    std::string bytes(size, '\0');
    read = stream->seek(static_cast<int64_t>(archive.windowStart() + offset), seekBegin) &&
           readExactly(stream, bytes.data(), static_cast<uint32_t>(size));
    if (!read) break;
    layout.gaps.emplace_back(offset, std::move(bytes));
  }
  if (!stream->seek(static_cast<int64_t>(position), seekBegin) || !read) return std::nullopt;
  return layout;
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
    frame.manifest.archive.layout = layoutOf(*frame.archive);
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
  // What the selection left is not part of what was extracted, nor is a
  // nested archive entered only for entries of which none was taken.
  const bool nothingTaken = walked.walkedAsArchive && nested_.has_value() &&
                            nested_->left > 0 && nested_->manifest.archive.entries.empty();
  if (walked.left || nothingTaken) {
    frame.left += nothingTaken ? nested_->left : 1;
    nested_.reset();
    return;
  }
  ManifestEntry entry;
  entry.index = walked.index;
  if (frame.archive != nullptr) entry.storedName = frame.archive->storedName(walked.index);
  // Version-4 records hold no time: what the walk gives is the archive's.
  if (frame.manifest.archive.version == 5 && walked.time != nullptr) entry.time = *walked.time;
  entry.size = walked.size;
  uint64_t offset = 0;
  if (frame.manifest.archive.layout.has_value() && frame.archive != nullptr &&
      frame.archive->entryOffset(walked.index, &offset)) {
    entry.offset = offset;
  }
  if (walked.converted != nullptr) entry.text = *walked.converted;
  if (walked.written != nullptr) {
    entry.path = relativeNative(base_, walked.written);
    entryWritten(*entry.path);
  } else if (walked.walkedAsArchive && nested_.has_value()) {
    entry.path = nested_->manifest.directory;
    entry.archive = std::make_unique<ManifestArchive>(std::move(nested_->manifest.archive));
    frame.unwritten += nested_->unwritten;
    frame.left += nested_->left;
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
  // The layout stands for the archive only with every entry in it.
  ManifestArchive& archive = frame.manifest.archive;
  if (archive.layout.has_value()) {
    archive.layout->recordsSha256 = layoutRecordsSha256(archive);
    if (archive.layout->recordsSha256.empty() || frame.archive == nullptr ||
        archive.entries.size() != frame.archive->entryCount()) {
      archive.layout.reset();
    }
  }
  if (!archive.layout.has_value()) {
    for (ManifestEntry& entry : archive.entries) entry.offset.reset();
  }
  // Records of size 0 were not extracted either when only some entries were.
  if (frame.left > 0) archive.droppedEmptyRecords = 0;
  if (!frames_.empty()) {
    nested_ = std::move(frame);
  } else {
    unwritten_ = frame.unwritten;
    left_ = frame.left;
    archiveDone(frame.manifest);
  }
}

ManifestFile writeManifestFile(const std::string& directory, const Manifest& manifest,
                               bool replace) {
  const std::string text = manifestToJson(manifest);
  ManifestFile result;
  for (int underscores = 0; underscores < kManifestNameVariants; ++underscores) {
    result.name = std::string(static_cast<size_t>(underscores), '_') + manifestFileName(manifest);
    const std::string path = directory + platform::toInternal(result.name.c_str());
    platform::clearLastSystemError();
    AtomicFilePtr file = AtomicFile::create(path.c_str(), false);
    if (file == nullptr ||
        !writeExactly(file.get(), text.data(), static_cast<uint32_t>(text.size()))) {
      break;
    }
    const AtomicFile::Commit commit = file->commit(replace, nullptr);
    if (commit == AtomicFile::Commit::done) {
      result.written = true;
      return result;
    }
    if (commit != AtomicFile::Commit::exists) break;
  }
  const int32_t reason = platform::lastSystemError();
  result.error = reason != 0 ? reason : EEXIST;
  return result;
}

}  // namespace miroha
