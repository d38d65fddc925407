#include "io/output_tree.h"

#include <unistd.h>

#include <algorithm>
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

}  // namespace

OutputTree::~OutputTree() {
  for (auto& [path, directory] : anchors_) platform::closeDirectory(directory);
  for (auto& [key, directory] : recent_) platform::closeDirectory(directory);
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

int OutputTree::directoryOf(const CandidateNames& names, uint32_t index,
                            std::vector<MadeDirectory>* made) {
  std::string anchorPath, directories, file;
  names.place(index, &anchorPath, &directories, &file);
  int current = anchor(anchorPath);
  if (current < 0) return -1;
  std::string key = anchorPath;
  // Each level below the anchor is entered without following a link, from
  // the deepest level already open.
  for (const std::string& part : components(directories)) {
    key += '\n';
    key += part;
    const int known = cached(key);
    if (known >= 0) {
      current = known;
      continue;
    }
    bool created = false;
    const int next = platform::openSubdirectory(current, part.c_str(), true, &created);
    if (next < 0) return -1;
    if (created) made->push_back({::dup(current), part});
    remember(key, next);
    current = next;
  }
  return current;
}

uint32_t OutputTree::probe(const CandidateNames& names, uint32_t from, int* directory,
                           std::vector<MadeDirectory>* made) {
  uint32_t failedPass = CandidateNames::kPasses;
  for (uint32_t index = from; index < CandidateNames::kCount; ++index) {
    const uint32_t pass = index / CandidateNames::kUnderscoreVariants;
    // A pass whose directory cannot be entered fails for all its names.
    if (pass == failedPass) continue;
    const int found = directoryOf(names, index, made);
    if (found < 0) {
      failedPass = pass;
      undo(made);
      continue;
    }
    std::string anchorPath, directories, file;
    names.place(index, &anchorPath, &directories, &file);
    // Anything under the name, a dangling link included, is taken.
    if (platform::nameTaken(found, platform::toNative(file.c_str()).c_str())) continue;
    *directory = found;
    return index;
  }
  return CandidateNames::kCount;
}

void OutputTree::undo(std::vector<MadeDirectory>* made) {
  if (made->empty()) return;
  // A removed directory may be cached, under its own key or as the parent of
  // others: the cache starts afresh.
  for (auto& [key, directory] : recent_) platform::closeDirectory(directory);
  recent_.clear();
  byKey_.clear();
  for (auto it = made->rbegin(); it != made->rend(); ++it) {
    platform::removeEmptyDirectory(it->parent, it->name.c_str());
  }
  forget(made);
}

void OutputTree::forget(std::vector<MadeDirectory>* made) {
  for (MadeDirectory& directory : *made) platform::closeDirectory(directory.parent);
  made->clear();
}

void OutputTree::published(const CandidateNames& names, uint32_t index) {
  // The candidates up to this one are taken: the next search starts after it.
  uint32_t& next = nextCandidate_[names.key()];
  if (index + 1 > next) next = index + 1;
}

uint32_t OutputTree::nextCandidate(const CandidateNames& names) const {
  const auto memo = nextCandidate_.find(names.key());
  return memo != nextCandidate_.end() ? memo->second : 0;
}

uint32_t OutputTree::existingCandidate(const CandidateNames& names, uint32_t from) {
  for (uint32_t index = from; index < CandidateNames::kCount; ++index) {
    std::vector<MadeDirectory> made;
    const int directory = directoryOf(names, index, &made);
    if (directory < 0) {
      // Something that is not a directory is in the pass's way: the run
      // went on with the next pass.
      undo(&made);
      index = (index / CandidateNames::kUnderscoreVariants + 1) *
                  CandidateNames::kUnderscoreVariants -
              1;
      continue;
    }
    if (!made.empty()) {
      // Its directory had to be made: nothing of an earlier run is there.
      undo(&made);
      return CandidateNames::kCount;
    }
    std::string anchorPath, directories, file;
    names.place(index, &anchorPath, &directories, &file);
    const std::string native = platform::toNative(file.c_str());
    if (platform::regularFileAt(directory, native.c_str())) return index;
    // Anything else under the name was passed over, as probe passes it.
    if (!platform::nameTaken(directory, native.c_str())) return CandidateNames::kCount;
  }
  return CandidateNames::kCount;
}

uint32_t OutputTree::probeVirtual(const CandidateNames& names, uint32_t from, bool claim) {
  std::string anchorPath, directories, file;
  std::vector<std::string> parts;
  for (uint32_t index = from; index < CandidateNames::kCount; ++index) {
    names.place(index, &anchorPath, &directories, &file);
    // The components of the internal path, split at separators that are not
    // the second byte of a double-byte character; empty ones are left out,
    // as on disk.
    parts.clear();
    for (const char* at = directories.c_str(); *at != '\0';) {
      const int32_t separator = findChar(at, '\\');
      const size_t length = separator < 0 ? std::strlen(at) : static_cast<size_t>(separator);
      if (length > 0) parts.emplace_back(at, length);
      at += length + (separator < 0 ? 0 : 1);
    }
    const auto [anchor, added] = virtualAnchors_.emplace(
        anchorPath, static_cast<uint32_t>(virtualDirectories_.size()));
    if (added) virtualDirectories_.emplace_back();
    // As on disk: a file where a directory of the path should be fails the
    // whole pass; anything under the name itself takes it.
    uint32_t at = anchor->second;
    size_t existing = 0;
    bool blocked = false;
    for (; existing < parts.size(); ++existing) {
      VirtualDirectory& directory = virtualDirectories_[at];
      const auto found = directory.directories.find(parts[existing]);
      if (found == directory.directories.end()) {
        blocked = directory.files.count(parts[existing]) != 0;
        break;
      }
      at = found->second;
    }
    if (blocked) {
      index = (index / CandidateNames::kUnderscoreVariants + 1) *
                  CandidateNames::kUnderscoreVariants -
              1;
      continue;
    }
    const bool newDirectory = existing < parts.size();
    if (!newDirectory) {
      const VirtualDirectory& directory = virtualDirectories_[at];
      if (directory.files.count(file) != 0 || directory.directories.count(file) != 0) continue;
    }
    for (; existing < parts.size(); ++existing) {
      const auto number = static_cast<uint32_t>(virtualDirectories_.size());
      virtualDirectories_[at].directories.emplace(parts[existing], number);
      virtualDirectories_.emplace_back();
      at = number;
    }
    if (claim) virtualDirectories_[at].files.insert(file);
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
  int directory = -1;
  std::vector<MadeDirectory> made;
  const uint32_t free = probe(names, index, &directory, &made);
  // Directories it made stay, as they do for a file that was created there.
  forget(&made);
  return names.path(free < CandidateNames::kCount ? free : index);
}

OutputFilePtr OutputTree::create(const CandidateNames& names) {
  OutputFilePtr output = createLocked(names);
  if (output == nullptr) noteOutputFailure();
  return output;
}

OutputFilePtr OutputTree::createLocked(const CandidateNames& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t index = nextCandidate(names);
  if (index >= CandidateNames::kCount) return nullptr;
  if (mode_ == OutputMode::discard) {
    // Nothing is made on disk: the file only counts what is written, and
    // takes its name when published. Its directories exist from now on, as
    // the directories of a written file do.
    index = probeVirtual(names, index, false);
    if (index >= CandidateNames::kCount) return nullptr;
    OutputFilePtr output(new (std::nothrow) OutputFile());
    if (output == nullptr) return nullptr;
    output->tree_ = this;
    output->names_ = names;
    output->candidate_ = index;
    output->path_ = names.path(index);
    output->discarding_ = true;
    return output;
  }
  // An entry whose name is a file of an earlier run is written beside it
  // under that name, to be skipped when it is published in its turn.
  bool skipping = false;
  if (mode_ == OutputMode::skipExisting) {
    const uint32_t existing = existingCandidate(names, index);
    skipping = existing < CandidateNames::kCount;
    if (skipping) index = existing;
  }
  while (index < CandidateNames::kCount) {
    int directory = -1;
    std::vector<MadeDirectory> made;
    if (skipping) {
      skipping = false;
      directory = directoryOf(names, index, &made);
      if (directory < 0) {
        undo(&made);
        continue;  // gone meanwhile: the first free candidate after all
      }
    } else {
      index = probe(names, index, &directory, &made);
    }
    if (index >= CandidateNames::kCount) {
      undo(&made);
      break;
    }
    // The file is written unnamed in the candidate's directory; one that
    // cannot be created there counts as taken.
    OutputFilePtr output(new (std::nothrow) OutputFile());
    if (output == nullptr) {
      undo(&made);
      return nullptr;
    }
    if (platform::createTemporaryFile(directory, &output->file_)) {
      // A file with a hidden name is published and dropped by name, in a
      // directory the cache may close meanwhile: it keeps its own descriptor.
      output->file_.directory =
          output->file_.hiddenName.empty() ? platform::kInvalidFile : ::dup(directory);
      forget(&made);
      output->tree_ = this;
      output->names_ = names;
      output->candidate_ = index;
      output->path_ = names.path(index);
      return output;
    }
    undo(&made);
    ++index;
  }
  return nullptr;
}

}  // namespace miroha
