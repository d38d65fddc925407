#include "io/output_tree.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/environment_faults.h"
#include "io/text.h"
#include "platform/encoding.h"

namespace miroha {
namespace {

// The native components of an internal, backslash-separated directory path.
std::vector<std::string> components(const std::string& directories) {
  std::vector<std::string> parts;
  const std::string native = platform::toNative(directories.c_str());
  size_t start = 0;
  while (start <= native.size()) {
    size_t end = native.find('/', start);
    if (end == std::string::npos) end = native.size();
    // normalizePath leaves no "." or ".." segment; an empty one (two
    // separators in a row) stays where it is.
    if (end > start) parts.push_back(native.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A file name longer than a directory entry can hold is refused by every
// file system; such a candidate is passed over without asking the system.
bool tooLongForAName(const std::string& file) { return file.size() > NAME_MAX; }

uint32_t nextPass(uint32_t index) {
  return (index / CandidateNames::kUnderscoreVariants + 1) * CandidateNames::kUnderscoreVariants;
}

}  // namespace

OutputTree::~OutputTree() {
  for (auto& [path, directory] : anchors_) platform::closeDirectory(directory);
  for (auto& [key, directory] : recent_) platform::closeDirectory(directory);
  reserve_.forget(lastDirectory_);
  platform::closeDirectory(lastDirectory_);
}

int OutputTree::anchor(const std::string& path) {
  const auto found = anchors_.find(path);
  if (found != anchors_.end()) return found->second;
  // The output directory (or its parent) is opened as named, links followed,
  // and made when it does not exist yet.
  const int directory = platform::openDirectory(path.c_str(), true);
  if (directory >= 0) anchors_.emplace(path, directory);
  return directory;
}

int OutputTree::cached(const std::string& key) {
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return -1;
  recent_.splice(recent_.begin(), recent_, found->second);
  return found->second->second;
}

void OutputTree::remember(const std::string& key, int directory) {
  recent_.emplace_front(key, directory);
  byKey_[key] = recent_.begin();
  if (recent_.size() > kCachedDirectories) {
    byKey_.erase(recent_.back().first);
    platform::closeDirectory(recent_.back().second);
    recent_.pop_back();
  }
}

void OutputTree::forgetCachedDirectories() {
  for (auto& [key, directory] : recent_) platform::closeDirectory(directory);
  recent_.clear();
  byKey_.clear();
  reserve_.forget(lastDirectory_);
  platform::closeDirectory(lastDirectory_);
  lastDirectory_ = -1;
}

int OutputTree::directoryOf(const CandidateNames& names, uint32_t index,
                            std::vector<MadeDirectory>* made, bool* complete) {
  if (complete != nullptr) *complete = true;
  names.place(index, &anchorText_, &directoriesText_);
  // Most files go where the one before went.
  if (lastDirectory_ >= 0 && anchorText_ == lastAnchor_ && directoriesText_ == lastDirectories_) {
    return lastDirectory_;
  }
  int current = anchor(anchorText_);
  if (current < 0) return -1;
  std::string key = anchorText_;
  // Each level below the anchor is entered without following a link, from
  // the deepest level already open.
  for (const std::string& part : components(directoriesText_)) {
    key += '\n';
    key += part;
    const int known = cached(key);
    if (known >= 0) {
      current = known;
      continue;
    }
    bool created = false;
    const int next =
        platform::openSubdirectory(current, part.c_str(), complete == nullptr, &created);
    if (next < 0) {
      if (complete == nullptr || errno != ENOENT) return -1;
      *complete = false;
      return current;
    }
    if (created) made->push_back({::dup(current), part});
    remember(key, next);
    current = next;
  }
  reserve_.forget(lastDirectory_);
  platform::closeDirectory(lastDirectory_);
  lastDirectory_ = ::dup(current);
  lastAnchor_ = anchorText_;
  lastDirectories_ = directoriesText_;
  return current;
}

void OutputTree::undo(std::vector<MadeDirectory>* made) {
  if (made->empty()) return;
  // A removed directory may be cached, under its own key or as the parent of
  // others: the cache starts afresh.
  forgetCachedDirectories();
  for (auto it = made->rbegin(); it != made->rend(); ++it) {
    platform::removeEmptyDirectory(it->parent, it->name.c_str());
  }
  forget(made);
}

void OutputTree::forget(std::vector<MadeDirectory>* made) {
  for (MadeDirectory& directory : *made) platform::closeDirectory(directory.parent);
  made->clear();
}

uint32_t OutputTree::firstFree(const CandidateNames& names, uint32_t from) {
  std::vector<MadeDirectory> made;
  for (uint32_t index = from; index < CandidateNames::kCount; ++index) {
    // The directories made to look into a pass go again when it is left.
    if (index % CandidateNames::kUnderscoreVariants == 0) undo(&made);
    const int directory = directoryOf(names, index, &made);
    if (directory < 0) {
      // A pass whose directory cannot be entered fails for all its names.
      undo(&made);
      index = nextPass(index) - 1;
      continue;
    }
    names.nativeFile(index, &fileText_);
    if (tooLongForAName(fileText_)) continue;
    // Anything under the name, a dangling link included, is taken.
    if (!platform::nameTaken(directory, fileText_.c_str())) {
      undo(&made);
      return index;
    }
  }
  undo(&made);
  return CandidateNames::kCount;
}

void OutputTree::used(const CandidateNames& names, uint32_t index, bool kept) {
  // In write mode a name published under its first candidate needs no
  // memory: the disk tells the next search for it that the name is taken.
  // Only names that went further are remembered, which spares the search
  // for a much repeated name its way through the candidates it has used.
  if (mode_ == OutputMode::write && index == 0 && !kept) return;
  // Discarding, the tree in memory holds every name this run took, and the
  // search for a name starts at its first candidate, which it holds.
  if (mode_ == OutputMode::discard && index == 0) return;
  // The candidates up to this one are taken: the next search starts after it.
  Memo& memo = nextCandidate_[names.key()];
  if (index + 1 > memo.next) memo.next = index + 1;
  if (kept && !memo.kept) {
    memo.kept = true;
    ++keptNames_;
  }
  if (mode_ == OutputMode::write && nextCandidate_.size() > kRememberedNames + keptNames_) {
    for (auto it = nextCandidate_.begin(); it != nextCandidate_.end();) {
      it = it->second.kept ? std::next(it) : nextCandidate_.erase(it);
    }
  }
}

uint32_t OutputTree::nextCandidate(const CandidateNames& names) const {
  if (nextCandidate_.empty()) return 0;
  const auto memo = nextCandidate_.find(names.key());
  return memo != nextCandidate_.end() ? memo->second.next : 0;
}

size_t OutputTree::rememberedNames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nextCandidate_.size();
}

uint32_t OutputTree::existingCandidate(const CandidateNames& names, uint32_t from) {
  for (uint32_t index = from; index < CandidateNames::kCount; ++index) {
    std::vector<MadeDirectory> made;
    const int directory = directoryOf(names, index, &made);
    if (directory < 0) {
      // Something that is not a directory is in the pass's way: the run
      // went on with the next pass.
      undo(&made);
      index = nextPass(index) - 1;
      continue;
    }
    if (!made.empty()) {
      // Its directory had to be made: nothing of an earlier run is there.
      undo(&made);
      return CandidateNames::kCount;
    }
    names.nativeFile(index, &fileText_);
    if (platform::regularFileAt(directory, fileText_.c_str())) return index;
    // Anything else under the name was passed over, as a publication passes it.
    if (!platform::nameTaken(directory, fileText_.c_str())) return CandidateNames::kCount;
  }
  return CandidateNames::kCount;
}

uint32_t OutputTree::probeVirtual(const CandidateNames& names, uint32_t from, bool claim) {
  std::string anchorPath, directories, file;
  std::vector<std::string> parts;
  for (uint32_t index = from; index < CandidateNames::kCount; ++index) {
    names.place(index, &anchorPath, &directories);
    names.nativeFile(index, &file);
    // The components of the internal path, split at separators that are not
    // the second byte of a double-byte character; empty ones are left out,
    // as on disk. Names are kept native, as the file's.
    parts.clear();
    for (const char* at = directories.c_str(); *at != '\0';) {
      const int32_t separator = findChar(at, '\\');
      const size_t length = separator < 0 ? std::strlen(at) : static_cast<size_t>(separator);
      if (length > 0) parts.push_back(platform::toNative(std::string(at, length).c_str()));
      at += length + (separator < 0 ? 0 : 1);
    }
    auto anchor = virtualAnchors_.find(anchorPath);
    if (anchor == virtualAnchors_.end()) {
      anchor = virtualAnchors_.emplace(anchorPath, virtual_.addRoot()).first;
    }
    // As on disk: a file where a directory of the path should be fails the
    // whole pass; anything under the name itself takes it.
    uint32_t at = anchor->second;
    size_t existing = 0;
    bool blocked = false;
    for (; existing < parts.size(); ++existing) {
      const uint32_t found = virtual_.find(at, parts[existing]);
      if (found == NameTree::kAbsent) break;
      if (found == NameTree::kFile) {
        blocked = true;
        break;
      }
      at = found;
    }
    if (blocked) {
      index = nextPass(index) - 1;
      continue;
    }
    const bool newDirectory = existing < parts.size();
    if (!newDirectory && virtual_.find(at, file) != NameTree::kAbsent) continue;
    if (!claim) return index;
    for (; existing < parts.size(); ++existing) at = virtual_.addDirectory(at, parts[existing]);
    virtual_.addFile(at, file);
    return index;
  }
  return CandidateNames::kCount;
}

std::string OutputTree::pathForNewFile(const CandidateNames& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t index = nextCandidate(names);
  if (index >= CandidateNames::kCount) return names.path(CandidateNames::kCount - 1);
  if (mode_ == OutputMode::discard) {
    // As a discarded file is named: in this run's tree kept in memory.
    const uint32_t free = probeVirtual(names, index, false);
    return names.path(free < CandidateNames::kCount ? free : index);
  }
  if (mode_ == OutputMode::skipExisting) {
    const uint32_t existing = existingCandidate(names, index);
    if (existing < CandidateNames::kCount) return names.path(existing);
  }
  const uint32_t free = firstFree(names, index);
  return names.path(free < CandidateNames::kCount ? free : index);
}

void OutputTree::removeStaleHiddenFilesOnTheWay() {
  // A killed run made its hidden files in the deepest directory there was
  // then (the output directory itself, before the archive's existed), which
  // a later run may only pass through: each is searched once, from the
  // anchor down to the deepest that exists.
  int current = anchor(anchorText_);
  if (current < 0) return;
  std::string key = anchorText_;
  if (staleSearched_.insert(key).second) platform::removeStaleHiddenFiles(current);
  for (const std::string& part : components(directoriesText_)) {
    key += '\n';
    key += part;
    const int known = cached(key);
    const int next =
        known >= 0 ? known : platform::openSubdirectory(current, part.c_str(), false, nullptr);
    if (next < 0) return;
    if (known < 0) remember(key, next);
    if (staleSearched_.insert(key).second) platform::removeStaleHiddenFiles(next);
    current = next;
  }
}

OutputFilePtr OutputTree::create(CandidateNames&& names) {
  OutputFilePtr output = createLocked(std::move(names));
  if (output == nullptr) noteOutputFailure();
  return output;
}

OutputFilePtr OutputTree::createLocked(CandidateNames&& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t index = nextCandidate(names);
  if (index >= CandidateNames::kCount) return nullptr;
  OutputFilePtr output(new (std::nothrow) OutputFile());
  if (output == nullptr) return nullptr;
  output->tree_ = this;
  if (mode_ == OutputMode::discard) {
    // Nothing is made on disk: the file only counts what is written, and
    // takes its name and makes its directories when published, as a written
    // file does.
    index = probeVirtual(names, index, false);
    if (index >= CandidateNames::kCount) return nullptr;
    output->candidate_ = index;
    output->path_ = names.path(index);
    output->names_ = std::move(names);
    output->discarding_ = true;
    return output;
  }
  // An entry whose name is a file of an earlier run is written beside it
  // under that name, to be skipped when it is published in its turn.
  if (mode_ == OutputMode::skipExisting) {
    const uint32_t existing = existingCandidate(names, index);
    if (existing < CandidateNames::kCount) index = existing;
  }
  // No name is looked at here: the link at publication refuses a taken one
  // and answers the same question exactly when it matters. Nor is a missing
  // directory made: files before this one in the walk may still be waiting
  // for their names, one of which may be the directory's (a serial run names
  // that file first, and this one in the next pass). The file is written in
  // the deepest directory of the way there is, on the same file system as
  // the ones its publication makes below it.
  while (index < CandidateNames::kCount) {
    names.nativeFile(index, &fileText_);
    if (tooLongForAName(fileText_)) {
      ++index;
      continue;
    }
    bool complete = true;
    const int directory = directoryOf(names, index, nullptr, &complete);
    // A directory that cannot be entered or written fails for every name in
    // it. Where the file goes where the one before went, the reserve may
    // have made it ahead.
    if (directory >= 0 && ((makeFilesAhead_ && directory == lastDirectory_ &&
                            reserve_.take(directory, &output->file_)) ||
                           platform::createTemporaryFile(directory, &output->file_))) {
      // A file with a hidden name is published and dropped by name, in a
      // directory the cache may close meanwhile: it keeps its own descriptor.
      output->file_.directory =
          output->file_.hiddenName.empty() ? platform::kInvalidFile : ::dup(directory);
      // (after the copy: the search may close cached directories)
      if (!output->file_.hiddenName.empty()) removeStaleHiddenFilesOnTheWay();
      output->candidate_ = index;
      output->path_ = names.path(index);
      output->names_ = std::move(names);
      return output;
    }
    index = nextPass(index);
  }
  return nullptr;
}

OutputFile::Publication OutputTree::publish(OutputFile& output) {
  using Publication = OutputFile::Publication;
  const CandidateNames& names = output.names_;
  std::lock_guard<std::mutex> lock(mutex_);
  // Where this run's search for the name stands now, in the order of
  // publication (which is the walk's), and never before the file's own
  // candidate.
  const uint32_t next = nextCandidate(names);
  if (output.discarding_) {
    // Named as a written file would be in an empty directory.
    const uint32_t index = probeVirtual(names, std::max(output.candidate_, next), true);
    if (index >= CandidateNames::kCount) {
      noteOutputFailure();
      return Publication::noName;
    }
    used(names, index);
    output.candidate_ = index;
    output.path_ = names.path(index);
    output.published_ = true;
    return Publication::published;
  }
  if (mode_ == OutputMode::skipExisting) {
    const uint32_t existing = existingCandidate(names, next);
    if (existing < CandidateNames::kCount) {
      used(names, existing);
      output.candidate_ = existing;
      output.path_ = names.path(existing);
      output.published_ = true;
      output.skipped_ = true;
      platform::closeTemporaryFile(&output.file_);
      return Publication::skipped;
    }
  }
  // The chosen name first, linked at once (the link refuses a taken name);
  // when it is taken, the next candidate in the order.
  std::vector<MadeDirectory> made;
  for (uint32_t index = std::max(output.candidate_, next); index < CandidateNames::kCount;) {
    names.nativeFile(index, &fileText_);
    if (tooLongForAName(fileText_)) {
      ++index;
      continue;
    }
    const int directory = directoryOf(names, index, &made);
    if (directory < 0) {
      undo(&made);
      index = nextPass(index);
      continue;
    }
    switch (platform::publishTemporaryFile(&output.file_, directory, fileText_.c_str())) {
      case platform::PublishResult::published:
        forget(&made);
        used(names, index);
        output.candidate_ = index;
        output.path_ = names.path(index);
        output.published_ = true;
        // Named, the file is only to be closed, which the reserve's thread
        // does where it runs.
        if (output.file_.hiddenName.empty()) {
          reserve_.close(output.file_.file);
          output.file_.file = platform::kInvalidFile;
        }
        return Publication::published;
      case platform::PublishResult::taken:
        ++index;
        // The directories made for a pass go again when it is left.
        if (index % CandidateNames::kUnderscoreVariants == 0) undo(&made);
        break;
      case platform::PublishResult::failed:
        undo(&made);
        return Publication::failed;
    }
  }
  undo(&made);
  noteOutputFailure();
  return Publication::noName;
}

void OutputTree::abandon(OutputFile& output) {
  const CandidateNames& names = output.names_;
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t next = nextCandidate(names);
  // The name the file would have been published under at this point of the
  // run: in this run's tree kept in memory when discarding; skipped over when
  // it is a file already; else the first free.
  uint32_t index = std::max(output.candidate_, next);
  if (output.discarding_) {
    index = probeVirtual(names, index, true);
  } else {
    const uint32_t existing =
        mode_ == OutputMode::skipExisting ? existingCandidate(names, next) : CandidateNames::kCount;
    index = existing < CandidateNames::kCount ? existing : firstFree(names, index);
  }
  if (index >= CandidateNames::kCount) return;
  // Nothing will be under the name: only this memory keeps it for the file.
  used(names, index, /*kept=*/true);
  output.candidate_ = index;
  output.path_ = names.path(index);
}

}  // namespace miroha
