#include "cli/pack_plan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "i18n/catalogue.h"
#include "i18n/log_line.h"
#include "i18n/localization.h"
#include "cli/messages.h"
#include "core/reporting.h"
#include "core/sha256.h"
#include "formats/pak/pak.h"
#include "io/file_stream.h"
#include "io/stream_window.h"
#include "platform/encoding.h"
#include "platform/file_system.h"

namespace miroha::cli {
namespace {

// Deeper directories than this are not entered: no name below them could fit
// a record, and the walk's depth stays bounded.
constexpr size_t kMaxDirectoryDepth = 256;
// The writer's limits on one entry.
constexpr uint64_t kLargestEntry = 0xFFFFFFFFu;
// Text files are read and encoded in blocks of this size.
constexpr uint32_t kTextBlock = 64 * 1024;

// Closes a descriptor it holds on every way out.
class Descriptor {
 public:
  explicit Descriptor(int file = platform::kInvalidFile) : file_(file) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : file_(std::exchange(other.file_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(std::exchange(other.file_, -1));
    return *this;
  }
  int get() const { return file_; }
  int release() { return std::exchange(file_, -1); }
  void reset(int file = platform::kInvalidFile) {
    if (file_ >= 0) platform::closeDirectory(file_);
    file_ = file;
  }

 private:
  int file_;
};

struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

FileId idOf(const platform::EntryInfo& info) { return {info.device, info.inode}; }

std::string joined(const std::vector<std::string>& components) {
  std::string text;
  for (const std::string& part : components) text += (text.empty() ? "" : "/") + part;
  return text;
}

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The directory holding the last of `components` below `root`, entered
// without following a link; invalid with the reason recorded.
Descriptor openParent(int root, const std::vector<std::string>& components) {
  Descriptor current(::dup(root));
  for (size_t i = 0; i + 1 < components.size() && current.get() >= 0; ++i) {
    current.reset(platform::openDirectoryIn(current.get(), components[i].c_str()));
  }
  return current;
}

std::string withReason(const std::string& path, int32_t reason) {
  return formatMessage("cli.log.with-reason", {path, systemReason(reason)});
}

std::string hexByte(uint8_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 0x0F]};
}

// "U+00E9" and the character itself, for the line that refuses it.
std::string codePointText(uint32_t cp) {
  char text[16];
  std::snprintf(text, sizeof(text), "U+%04X", cp);
  return text;
}

std::string utf8Of(uint32_t cp) {
  std::string text;
  platform::appendUtf8(text, cp);
  return text;
}

// The line that says why a text file cannot be encoded.
std::string encodeProblemLine(const std::string& shown, const TextEncodeProblem& problem) {
  const std::string line = std::to_string(problem.line);
  const std::string column = std::to_string(problem.column);
  if (problem.kind == TextEncodeProblem::Kind::notUtf8) {
    return formatMessage("cli.pack.text-not-utf8", {shown, line, column, hexByte(problem.byte)});
  }
  return formatMessage("cli.pack.text-no-cp932", {shown, line, column,
                                                  codePointText(problem.character),
                                                  utf8Of(problem.character)});
}

// What encoding a text file came to: its CP932 size and checksum, and the
// checksum of the file itself.
struct EncodedText {
  uint64_t size = 0;
  std::string sha256;
  std::string fileSha256;
};

// Reads the file `file` (closed here) and encodes it with `forms`; false with
// the line that says why.
bool encodeTextFile(int file, const std::string& shown, const Cp932Forms& forms,
                    EncodedText* encoded, std::string* problemLine) {
  StreamPtr stream = adoptFileForReading(file, platform::toInternal(shown.c_str()).c_str());
  if (stream == nullptr) {
    *problemLine = translate("cli.out-of-memory");
    return false;
  }
  Cp932TextEncoder encoder(&forms);
  Sha256 fileHash;
  Sha256 encodedHash;
  std::vector<char> block(kTextBlock);
  std::string out;
  for (;;) {
    platform::clearLastSystemError();
    const uint32_t got = stream->read(block.data(), kTextBlock);
    if (got == 0) {
      if (platform::lastSystemError() != 0) {
        *problemLine = withReason(shown, platform::lastSystemError());
        return false;
      }
      break;
    }
    fileHash.update(block.data(), got);
    out.clear();
    if (!encoder.feed(block.data(), got, &out)) {
      *problemLine = encodeProblemLine(shown, encoder.problem());
      return false;
    }
    encodedHash.update(out.data(), out.size());
    encoded->size += out.size();
  }
  if (!encoder.finish()) {
    *problemLine = encodeProblemLine(shown, encoder.problem());
    return false;
  }
  encoded->sha256 = encodedHash.finishHex();
  encoded->fileSha256 = fileHash.finishHex();
  return true;
}

// A file found below the tree that joins an archive, before it is named.
struct Found {
  std::string relative;                 // native, '/', relative to its archive's directory
  std::vector<std::string> components;  // below the tree's root
  platform::EntryInfo info;
};

class Planner {
 public:
  // Files the manifest does not list are named in planning->appended.
  void setWithManifest(bool withManifest) { withManifest_ = withManifest; }

  Planner(const PackRequest& request, PackPlanning* planning)
      : request_(request), planning_(planning) {}

  void problem(const std::string& line) {
    planning_->lines.push_back(line);
    planning_->failed = true;
  }

  // Opens the tree's directory (and the manifest's), following a link there
  // as for any path the user names.
  bool openRoots(bool withManifest) {
    planning_->directoryRoot = openRoot(request_.directory);
    if (planning_->directoryRoot == nullptr) return false;
    if (withManifest) {
      planning_->manifestRoot = openRoot(request_.manifestDirectory.empty()
                                             ? parentOf(request_.manifest)
                                             : request_.manifestDirectory);
      if (planning_->manifestRoot == nullptr) return false;
    }
    if (request_.manifestFile.has_value()) {
      excluded_.insert(FileId{request_.manifestFile->first, request_.manifestFile->second});
    }
    for (const std::string* path : {&request_.manifest, &request_.replacedOutput}) {
      if (!path->empty()) exclude(*path);
    }
    return true;
  }
  // The manifest's entries of one archive, in its order.
  void resolve(const ManifestArchive& archive, PackPlan* plan, uint32_t depth) {
    plan->options.version = archive.version;
    plan->options.scrambleKey = archive.scrambleKey;
    plan->options.packedIndex = archive.packedIndex;
    plan->options.dataFirst = !archive.dataAfterIndex;
    // A layout whose records are no longer the entries (a manifest edited
    // since) no longer describes the archive.
    if (archive.layout.has_value() && archive.layout->recordsSha256 == layoutRecordsSha256(archive)) {
      plan->layout = archive.layout;
    }
    const PackRoot* root = planning_->manifestRoot.get();
    for (const ManifestEntry& entry : archive.entries) {
      const std::string shownName = platform::toNative(entry.storedName.c_str());
      if (!entry.path.has_value()) {
        if (!request_.dropMissing) {
          problem(formatMessage("cli.pack.not-unpacked", {std::to_string(entry.index), shownName}));
        }
        continue;
      }
      PackItem item;
      item.name = entry.storedName;
      item.root = root;
      item.components = split(*entry.path);
      platform::clearLastSystemError();
      Descriptor parent = openParent(root->directory, item.components);
      platform::EntryInfo info;
      const bool found =
          parent.get() >= 0 &&
          platform::inspectEntry(parent.get(), item.components.back().c_str(), &info);
      if (!found) {
        const int32_t reason = platform::lastSystemError();
        if (reason == ENOENT) {
          if (!request_.dropMissing) {
            problem(formatMessage("cli.pack.missing", {item.shown(), shownName}));
          }
        } else {
          problem(withReason(item.shown(), reason));
        }
        continue;
      }
      const platform::EntryKind wanted =
          entry.archive != nullptr ? platform::EntryKind::directory : platform::EntryKind::file;
      if (info.kind != wanted) {
        problem(formatMessage(
            entry.archive != nullptr ? "cli.pack.entry-not-directory" : "cli.pack.entry-not-file",
            {item.shown(), shownName}));
        continue;
      }
      item.time = entry.time.has_value() ? *entry.time : info.modified;
      if (entry.archive != nullptr) {
        if (depth + 1 > kMaxManifestNesting) continue;  // refused when the manifest was read
        item.archive = std::make_unique<PackPlan>();
        archiveDirectories_[idOf(info)] = item.archive.get();
        resolve(*entry.archive, item.archive.get(), depth + 1);
      } else if (entry.text.has_value()) {
        if (!planText(*entry.text, parent.get(), &item)) continue;
        claimed_.insert(idOf(info));
      } else {
        if (!checkSize(item.shown(), info.size)) continue;
        item.size = info.size;
        claimed_.insert(idOf(info));
      }
      item.storedOffset = entry.offset;
      item.storedSize = entry.size;
      plan->items.push_back(std::move(item));
      count();
    }
    // An entry left out (dropped as missing) changes the archive.
    if (plan->items.size() != archive.entries.size()) plan->layout.reset();
  }

  // Every file below the tree that no manifest entry claimed.
  void scan(PackPlan* plan) {
    std::vector<std::string> components;
    scanDirectory(planning_->directoryRoot->directory, &components, plan, 0);
    for (auto& [owner, files] : found_) {
      std::sort(files.begin(), files.end(),
                [](const Found& a, const Found& b) { return a.relative < b.relative; });
      for (Found& file : files) {
        PackItem item;
        item.root = planning_->directoryRoot.get();
        item.components = std::move(file.components);
        item.size = file.info.size;
        item.time = file.info.modified;
        if (!nameFor(file.relative, item.shown(), &item.name)) continue;
        if (withManifest_) planning_->appended.push_back(item.shown());
        owner->items.push_back(std::move(item));
        owner->layout.reset();
      }
    }
  }

  // Names already in a manifest are stored as they were; every other name
  // must fit a record as plain CP932.
  bool nameFor(const std::string& relative, const std::string& shown, std::string* name) {
    std::string internal;
    if (!platform::toPlainInternal(relative.c_str(), &internal)) {
      problem(formatMessage("cli.pack.bad-name", {shown}));
      return false;
    }
    if (internal.size() > pak_format::kNameSize) {
      problem(formatMessage("cli.pack.name-too-long", {shown, std::to_string(internal.size())}));
      return false;
    }
    *name = std::move(internal);
    return true;
  }

  bool overLimit() const { return tooMany_; }

 private:
  // Encodes the text file of `item` (in `parent`) to learn its size; a file
  // still as unpack wrote it must give the stored bytes.
  bool planText(const TextConversion& text, int parent, PackItem* item) {
    platform::clearLastSystemError();
    const int file = platform::openFileIn(parent, item->components.back().c_str());
    if (file < 0) {
      problem(withReason(item->shown(), platform::lastSystemError()));
      return false;
    }
    EncodedText encoded;
    std::string line;
    if (!encodeTextFile(file, item->shown(), text.forms, &encoded, &line)) {
      problem(line);
      return false;
    }
    if (encoded.fileSha256 == text.fileSha256 && encoded.sha256 != text.storedSha256) {
      problem(formatMessage("cli.pack.text-not-rebuilt", {item->shown()}));
      return false;
    }
    if (!checkSize(item->shown(), encoded.size)) return false;
    item->size = encoded.size;
    item->text = text;
    item->encodedSha256 = encoded.sha256;
    return true;
  }

  static std::string parentOf(const std::string& native) {
    const size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : native.substr(0, slash);
  }

  // Leaves the file `native` (absolute) out of the tree, whatever its name
  // there.
  void exclude(const std::string& native) {
    Descriptor parent(
        platform::openDirectory(platform::toInternal(parentOf(native).c_str()).c_str(), false));
    platform::EntryInfo info;
    if (parent.get() >= 0 &&
        platform::inspectEntry(parent.get(), native.substr(native.find_last_of('/') + 1).c_str(),
                               &info)) {
      excluded_.insert(idOf(info));
    }
  }

  std::unique_ptr<PackRoot> openRoot(const std::string& native) {
    auto root = std::make_unique<PackRoot>();
    root->shown = native;
    platform::clearLastSystemError();
    root->directory = platform::openDirectory(platform::toInternal(native.c_str()).c_str(), false);
    if (root->directory < 0) {
      problem(withReason(native, platform::lastSystemError()));
      return nullptr;
    }
    return root;
  }

  bool checkSize(const std::string& shown, uint64_t size) {
    if (size <= kLargestEntry) return true;
    problem(formatMessage("cli.pack.file-too-large", {shown}));
    return false;
  }

  void count() {
    if (++entries_ <= request_.maxEntries || tooMany_) return;
    tooMany_ = true;
    problem(formatMessage("cli.pack.too-many-entries",
                          {request_.directory, std::to_string(request_.maxEntries)}));
  }

  void scanDirectory(int directory, std::vector<std::string>* components, PackPlan* owner,
                     size_t ownerDepth) {
    std::vector<std::string> names;
    const std::string here = joined(*components);
    if (!platform::listDirectory(directory, &names)) {
      problem(withReason(shownBelowTree(here), platform::lastSystemError()));
      return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (tooMany_) return;
      components->push_back(name);
      const std::string shown = shownBelowTree(joined(*components));
      platform::EntryInfo info;
      platform::clearLastSystemError();
      if (!platform::inspectEntry(directory, name.c_str(), &info)) {
        problem(withReason(shown, platform::lastSystemError()));
      } else if (excluded_.contains(idOf(info)) || claimed_.contains(idOf(info))) {
        // The manifest, the archive being replaced, or a file a manifest
        // entry has taken.
      } else if (info.kind == platform::EntryKind::file) {
        if (checkSize(shown, info.size)) {
          const std::vector<std::string> relative(components->begin() + ownerDepth,
                                                  components->end());
          found_[owner].push_back(Found{joined(relative), *components, info});
          count();
        }
      } else if (info.kind == platform::EntryKind::directory) {
        if (components->size() > kMaxDirectoryDepth) {
          problem(formatMessage("cli.pack.too-deep", {shown}));
        } else {
          Descriptor inner(platform::openDirectoryIn(directory, name.c_str()));
          if (inner.get() < 0) {
            problem(withReason(shown, platform::lastSystemError()));
          } else if (const auto nested = archiveDirectories_.find(idOf(info));
                     nested != archiveDirectories_.end()) {
            // The directory a nested archive was unpacked into: what is new
            // there joins that archive.
            scanDirectory(inner.get(), components, nested->second, components->size());
          } else {
            scanDirectory(inner.get(), components, owner, ownerDepth);
          }
        }
      } else {
        planning_->lines.push_back(formatMessage("cli.pack.skipped", {shown}));
      }
      components->pop_back();
    }
  }

  std::string shownBelowTree(const std::string& relative) const {
    return relative.empty() ? request_.directory : request_.directory + "/" + relative;
  }

  const PackRequest& request_;
  bool withManifest_ = false;
  PackPlanning* planning_;
  std::set<FileId> excluded_;
  std::set<FileId> claimed_;
  std::map<FileId, PackPlan*> archiveDirectories_;
  std::map<PackPlan*, std::vector<Found>> found_;
  uint64_t entries_ = 0;
  bool tooMany_ = false;
};

// A stream that reads another it does not own: a nested archive built into
// an unnamed file, handed to the writer of its parent.
class BorrowedStream final : public Stream {
 public:
  explicit BorrowedStream(Stream* stream) : stream_(stream) {}
  bool open(const char*, uint32_t, uint32_t) override { return false; }
  void close() override {}
  uint32_t read(void* destination, uint32_t count) override {
    return stream_->read(destination, count);
  }
  uint32_t write(const void*, uint32_t) override { return 0; }
  bool tell(uint64_t* position) override { return stream_->tell(position); }
  bool seek(int64_t distance, int32_t origin) override { return stream_->seek(distance, origin); }
  bool size(uint64_t* size) override { return stream_->size(size); }
  bool flush() override { return true; }
  const char* path() const override { return stream_->path(); }

 private:
  Stream* stream_;
};

// What the writer reads an entry's file through once, from start to end:
// it cannot be opened, written, positioned or measured, and bears the file's
// path.
class ForwardReader : public Stream {
 public:
  explicit ForwardReader(StreamPtr file) : file_(std::move(file)) {}
  bool open(const char*, uint32_t, uint32_t) override { return false; }
  void close() override {}
  uint32_t write(const void*, uint32_t) override { return 0; }
  bool tell(uint64_t*) override { return false; }
  bool seek(int64_t, int32_t) override { return false; }
  bool size(uint64_t*) override { return false; }
  bool flush() override { return true; }
  const char* path() const override { return file_->path(); }

 protected:
  StreamPtr file_;
};

// An entry's file as the writer reads it: exactly the planned bytes, the
// file checked to hold no more (a file that shrank gives a short read, one
// that grew is noticed at its planned end), each noted in `changed`.
class PlannedFileStream final : public ForwardReader {
 public:
  PlannedFileStream(StreamPtr file, uint64_t size, bool* changed)
      : ForwardReader(std::move(file)), left_(size), changed_(changed) {}
  uint32_t read(void* destination, uint32_t count) override {
    if (count > left_) count = static_cast<uint32_t>(left_);
    const uint32_t got = count == 0 ? 0 : file_->read(destination, count);
    left_ -= got;
    if (got < count) {
      *changed_ = true;
      return got;
    }
    char more = 0;
    if (left_ == 0 && file_->read(&more, 1) != 0) {
      *changed_ = true;
      return 0;
    }
    return got;
  }

 private:
  uint64_t left_;
  bool* changed_;
};

// A text entry's file encoded to CP932 as the writer reads it: the bytes
// must come to the planned size and checksum, all of the file read, or the
// last read falls short and `changed` is noted.
class EncodingStream final : public ForwardReader {
 public:
  EncodingStream(StreamPtr file, const PackItem& item, bool* changed)
      : ForwardReader(std::move(file)),
        encoder_(&item.text->forms),
        left_(item.size),
        expected_(item.encodedSha256),
        changed_(changed) {}
  uint32_t read(void* destination, uint32_t count) override {
    if (count > left_) count = static_cast<uint32_t>(left_);
    // At the planned end the whole file must have been encoded.
    while (!ended_ && (pending_.size() - taken_ < count || count == left_)) {
      if (!fill()) return fail();
    }
    if (pending_.size() - taken_ < count) return fail();
    std::memcpy(destination, pending_.data() + taken_, count);
    hash_.update(pending_.data() + taken_, count);
    taken_ += count;
    left_ -= count;
    if (left_ == 0 && (taken_ != pending_.size() || hash_.finishHex() != expected_)) return fail();
    return count;
  }

 private:
  // Encodes the next block of the file; false when it no longer encodes.
  bool fill() {
    pending_.erase(0, taken_);
    taken_ = 0;
    block_.resize(kTextBlock);
    const uint32_t got = file_->read(block_.data(), kTextBlock);
    if (got == 0) {
      ended_ = true;
      return encoder_.finish();
    }
    return encoder_.feed(block_.data(), got, &pending_);
  }

  uint32_t fail() {
    *changed_ = true;
    return 0;
  }

  Cp932TextEncoder encoder_;
  uint64_t left_;
  std::string expected_;
  bool* changed_;
  std::vector<char> block_;
  std::string pending_;
  size_t taken_ = 0;
  bool ended_ = false;
  Sha256 hash_;
};

// The entries' bytes for the writer: each file opened again below its root
// without following links, checked to be the size it was planned with, and
// read as PlannedFileStream or EncodingStream check it.
class PlanSource final : public PakEntrySource {
 public:
  PlanSource(const PackPlan& plan, const std::vector<AtomicFilePtr>& built)
      : plan_(plan), built_(built) {}

  StreamPtr openEntry(uint32_t index, StatusContext*) override {
    const PackItem& item = plan_.items[index];
    if (item.archive != nullptr) {
      AtomicFile* file = built_[index].get();
      if (file == nullptr || !file->seek(0, seekBegin)) return nullptr;
      return StreamPtr(new (std::nothrow) BorrowedStream(file));
    }
    platform::clearLastSystemError();
    Descriptor parent = openParent(item.root->directory, item.components);
    if (parent.get() < 0) return nullptr;
    const int file = platform::openFileIn(parent.get(), item.components.back().c_str());
    if (file < 0) return nullptr;
    uint64_t size = 0;
    if (!item.text.has_value() && (!platform::fileSize(file, &size) || size != item.size)) {
      platform::closeFile(file);
      changed = index;
      return nullptr;
    }
    const std::string path = platform::toInternal(item.shown().c_str());
    StreamPtr stream = adoptFileForReading(file, path.c_str());
    if (stream == nullptr) return nullptr;
    changedNow_ = false;
    current_ = index;
    Stream* checked =
        item.text.has_value()
            ? static_cast<Stream*>(new (std::nothrow)
                                       EncodingStream(std::move(stream), item, &changedNow_))
            : new (std::nothrow) PlannedFileStream(std::move(stream), item.size, &changedNow_);
    return StreamPtr(checked);
  }

  // The entry whose file changed while it was read or opened.
  std::optional<uint32_t> changedEntry() const {
    if (changed.has_value()) return changed;
    if (changedNow_) return current_;
    return std::nullopt;
  }

  std::optional<uint32_t> changed;

 private:
  const PackPlan& plan_;
  const std::vector<AtomicFilePtr>& built_;
  bool changedNow_ = false;
  uint32_t current_ = 0;
};

// Whether the archive can be written in its stored layout: every item at
// its stored offset with its stored size (`sizes`), and the items and the
// layout's gaps covering the archive exactly, one after the other.
bool fitsLayout(const PackPlan& plan, const std::vector<uint32_t>& sizes,
                std::vector<std::pair<uint64_t, size_t>>* pieces) {
  if (!plan.layout.has_value()) return false;
  const StoredLayout& layout = *plan.layout;
  constexpr size_t kGap = static_cast<size_t>(-1);
  // Items by their offset; a gap is told apart by its index among the gaps.
  std::vector<std::tuple<uint64_t, uint64_t, size_t, bool>> all;
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const PackItem& item = plan.items[i];
    if (!item.storedOffset.has_value() || sizes[i] != item.storedSize) return false;
    all.emplace_back(*item.storedOffset, sizes[i], i, false);
  }
  for (size_t g = 0; g < layout.gaps.size(); ++g) {
    all.emplace_back(layout.gaps[g].first, layout.gaps[g].second.size(), g, true);
  }
  std::sort(all.begin(), all.end());
  uint64_t at = 0;
  pieces->clear();
  for (const auto& [offset, size, index, gap] : all) {
    if (offset != at) return false;
    at += size;
    pieces->emplace_back(gap ? kGap : index, gap ? index : 0);
  }
  return at == layout.size;
}

// Writes the archive in its stored layout (fitsLayout said it fits): the
// gaps as they were, every entry's bytes as its source gives them now.
bool writeInLayout(const PackPlan& plan, const std::vector<uint32_t>& sizes,
                   const std::vector<std::pair<uint64_t, size_t>>& pieces, PlanSource& source,
                   AtomicFile* out, const std::string& shownOut, PackFailure* failure) {
  constexpr uint64_t kGap = static_cast<uint64_t>(-1);
  const auto writeFailed = [&]() {
    failure->ownLine = formatMessage(
        "cli.output.write-failed",
        {shownOut, systemReason(platform::lastSystemError() != 0 ? platform::lastSystemError()
                                                                 : EIO)});
    return false;
  };
  std::vector<char> buffer(1u << 20);
  for (const auto& [item, gap] : pieces) {
    platform::clearLastSystemError();
    if (item == kGap) {
      const std::string& bytes = plan.layout->gaps[gap].second;
      if (!writeExactly(out, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        return writeFailed();
      }
      continue;
    }
    const uint32_t index = static_cast<uint32_t>(item);
    StreamPtr stream = source.openEntry(index, nullptr);
    if (stream == nullptr) {
      if (source.changedEntry().has_value()) {
        failure->ownLine = formatMessage("cli.pack.changed", {plan.items[index].shown()});
      } else {
        failure->ownLine = withReason(plan.items[index].shown(), platform::lastSystemError());
      }
      return false;
    }
    for (uint64_t left = sizes[index]; left > 0;) {
      const uint32_t block = static_cast<uint32_t>(std::min<uint64_t>(left, buffer.size()));
      if (!readExactly(stream.get(), buffer.data(), block)) {
        failure->ownLine = formatMessage("cli.pack.changed", {plan.items[index].shown()});
        return false;
      }
      if (!writeExactly(out, buffer.data(), block)) return writeFailed();
      left -= block;
    }
    // The file's end is checked at the entry's last byte: one that grew
    // since it was planned is noticed there.
    stream.reset();
    if (source.changedEntry().has_value()) {
      failure->ownLine = formatMessage("cli.pack.changed", {plan.items[index].shown()});
      return false;
    }
  }
  return true;
}

bool buildInto(const PackPlan& plan, AtomicFile* out, const std::string& outPath, LzssMode mode,
               const std::string& shownOut, PackFailure* failure) {
  // Nested archives first: their sizes go into this archive's records.
  std::vector<AtomicFilePtr> built(plan.items.size());
  std::vector<uint32_t> sizes(plan.items.size());
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const PackItem& item = plan.items[i];
    sizes[i] = static_cast<uint32_t>(item.size);
    if (item.archive == nullptr) continue;
    platform::clearLastSystemError();
    built[i] = AtomicFile::create(outPath.c_str(), /*readable=*/true);
    if (built[i] == nullptr) {
      failure->ownLine = formatMessage("cli.output.write-failed",
                                       {shownOut, systemReason(platform::lastSystemError())});
      return false;
    }
    if (!buildInto(*item.archive, built[i].get(), outPath, mode, item.shown(), failure)) {
      return false;
    }
    uint64_t size = 0;
    if (!built[i]->size(&size) || size > kLargestEntry) {
      failure->ownLine = formatMessage("cli.pack.file-too-large", {item.shown()});
      return false;
    }
    sizes[i] = static_cast<uint32_t>(size);
  }

  if (std::vector<std::pair<uint64_t, size_t>> pieces; fitsLayout(plan, sizes, &pieces)) {
    PlanSource source(plan, built);
    return writeInLayout(plan, sizes, pieces, source, out, shownOut, failure);
  }
  std::vector<PakWriterEntry> entries;
  for (size_t i = 0; i < plan.items.size(); ++i) {
    entries.push_back(PakWriterEntry{plan.items[i].name.c_str(), sizes[i], plan.items[i].time});
  }
  PakWriterOptions options = plan.options;
  options.indexMode = mode;
  PlanSource source(plan, built);
  StatusContext* status = createStatusContext(0);
  if (status == nullptr) {
    failure->ownLine = translate("cli.out-of-memory");
    return false;
  }
  uint32_t failedEntry = kContainerItself;
  platform::clearLastSystemError();
  const bool written = writePak(out, options, entries.data(), static_cast<uint32_t>(entries.size()),
                                source, status, &failedEntry);
  if (!written) {
    if (const std::optional<uint32_t> changed = source.changedEntry(); changed.has_value()) {
      failure->ownLine = formatMessage("cli.pack.changed", {plan.items[*changed].shown()});
    } else {
      // A write that failed concerns the archive, whichever entry it was at.
      const std::string where = failedEntry < plan.items.size() && !out->writeFailed()
                                    ? plan.items[failedEntry].shown()
                                    : shownOut;
      failure->ownLine = i18n::logLine(recordOfStatus(status, nullptr), where.c_str());
    }
  }
  destroyStatusContext(status);
  return written;
}

}  // namespace

std::string PackItem::shown() const {
  if (root == nullptr) return joined(components);
  // A root shown as "/" is the separator itself, with no second one after it.
  std::string text = root->shown == "/" ? std::string() : root->shown;
  text += '/';
  text += joined(components);
  return text;
}

PackPlanning::~PackPlanning() {
  for (PackRoot* root : {directoryRoot.get(), manifestRoot.get()}) {
    if (root != nullptr) platform::closeDirectory(root->directory);
  }
}

uint64_t maxPakEntries(int32_t version) {
  return kLargestEntry / (version == 4 ? pak_format::kRecordSizeV4 : pak_format::kRecordSizeV5);
}

void planPack(const PackRequest& request, const Manifest* manifest, const PackOverrides& overrides,
              PackPlanning* planning) {
  PackRequest limited = request;
  const int32_t version = overrides.version.has_value() ? *overrides.version
                          : manifest != nullptr         ? manifest->archive.version
                                                        : PakWriterOptions{}.version;
  if (limited.maxEntries == 0) limited.maxEntries = maxPakEntries(version);
  Planner planner(limited, planning);
  if (!planner.openRoots(manifest != nullptr)) return;
  planner.setWithManifest(manifest != nullptr);
  PackPlan& plan = planning->plan;
  if (manifest != nullptr) planner.resolve(manifest->archive, &plan, 0);
  if (overrides.version.has_value()) plan.options.version = *overrides.version;
  if (overrides.scrambleKey.has_value()) plan.options.scrambleKey = *overrides.scrambleKey;
  if (overrides.plainIndex) plan.options.packedIndex = false;
  if (overrides.version.has_value() || overrides.scrambleKey.has_value() || overrides.plainIndex) {
    plan.layout.reset();
  }
  if (!planner.overLimit()) planner.scan(&plan);
}

bool buildPack(const PackPlan& plan, AtomicFile& out, LzssMode mode, PackFailure* failure) {
  return buildInto(plan, &out, out.path(), mode, platform::toNative(out.path()), failure);
}

}  // namespace miroha::cli
