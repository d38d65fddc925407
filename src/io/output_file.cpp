#include "io/output_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/environment_faults.h"
#include "io/output_tree.h"
#include "io/text.h"
#include "platform/encoding.h"

namespace miroha {
namespace {

// The text without one trailing backslash (a trail byte 0x5C of a
// double-byte character is not one).
std::string withoutTrailingBackslash(const std::string& text) {
  if (!text.empty() && findLastChar(text.c_str(), '\\') == static_cast<int32_t>(text.size() - 1)) {
    return text.substr(0, text.size() - 1);
  }
  return text;
}

std::string passSuffix(uint32_t pass) {
  if (pass == 0) return "";
  char digits[12];
  std::snprintf(digits, sizeof digits, "%02u", pass);
  return digits;
}

}  // namespace

std::string CandidateNames::path(uint32_t index) const {
  const uint32_t pass = index / kUnderscoreVariants;
  const uint32_t underscores = index % kUnderscoreVariants;
  // The prefix is the base directory joined with the directory top, without
  // its trailing backslash, so that pass numbers can be appended to it.
  std::string text = withoutTrailingBackslash(baseDirectory + directoryTop) + passSuffix(pass) +
                     "\\" + subdirectory + directoryPart + std::string(underscores, '_') + filePart;
  if (hasExtension) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.resize(text.size() + extension.size() + 1, '\0');
    replaceExtension(buffer.data(), extension.c_str());
    text = buffer.data();
  }
  return text;
}

void CandidateNames::place(uint32_t index, std::string* anchor, std::string* directories,
                           std::string* file) const {
  const uint32_t pass = index / kUnderscoreVariants;
  const std::string full = path(index);
  const int32_t lastSeparator = findLastChar(full.c_str(), '\\');
  *file = full.substr(static_cast<size_t>(lastSeparator + 1));
  const std::string inside = subdirectory + directoryPart;
  if (!directoryTop.empty()) {
    *anchor = baseDirectory;
    *directories = directoryTop + passSuffix(pass) + "\\" + inside;
  } else if (pass == 0) {
    *anchor = baseDirectory;
    *directories = inside;
  } else {
    // Without a directory top the later passes are siblings of the output
    // directory itself, anchored at its parent.
    const std::string base = withoutTrailingBackslash(baseDirectory);
    const int32_t cut = findLastChar(base.c_str(), '\\');
    *anchor = cut >= 0 ? base.substr(0, static_cast<size_t>(cut + 1)) : std::string();
    *directories = base.substr(static_cast<size_t>(cut + 1)) + passSuffix(pass) + "\\" + inside;
  }
}

std::string CandidateNames::key() const {
  std::string text = baseDirectory;
  for (const std::string* part : {&directoryTop, &subdirectory, &directoryPart, &filePart}) {
    text += '\n';
    text += *part;
  }
  text += hasExtension ? "\n." + extension : "\n";
  return text;
}

OutputFile::~OutputFile() {
  platform::closeTemporaryFile(&file_);
  platform::closeDirectory(file_.directory);
}

uint32_t OutputFile::write(const void* source, uint32_t count) {
  if (source == nullptr || count == 0) return 0;
  if (discarding_) {
    position_ += count;
    length_ = std::max(length_, position_);
    return count;
  }
  if (file_.file < 0) return 0;
  uint32_t moved = 0;
  if (!platform::writeFile(file_.file, source, count, &moved) || moved != count) {
    writeFailed_ = true;
  }
  position_ += moved;
  length_ = std::max(length_, position_);
  return moved;
}

bool OutputFile::tell(uint64_t* position) {
  if (position != nullptr && discarding_) {
    *position = position_;
    return true;
  }
  if (position == nullptr || file_.file < 0) return false;
  return platform::seekFile(file_.file, 0, seekCurrent, position);
}

bool OutputFile::seek(int64_t distance, int32_t origin) {
  if (origin < seekBegin || origin > seekEnd) return false;
  if (discarding_) {
    const uint64_t from = origin == seekBegin ? 0 : origin == seekCurrent ? position_ : length_;
    if (distance < 0 && static_cast<uint64_t>(-(distance + 1)) >= from) return false;
    position_ = from + static_cast<uint64_t>(distance);
    return true;
  }
  if (file_.file < 0) return false;
  uint64_t moved = 0;
  if (!platform::seekFile(file_.file, distance, origin, &moved)) return false;
  position_ = moved;
  return true;
}

bool OutputFile::size(uint64_t* size) {
  if (size != nullptr && discarding_) {
    *size = length_;
    return true;
  }
  if (size == nullptr || file_.file < 0) return false;
  return platform::fileSize(file_.file, size);
}

std::function<std::string()> OutputFile::nameWhenCreated() const {
  OutputTree* tree = tree_;
  CandidateNames names = names_;
  std::string fallback = path_;
  return [tree, names, fallback] {
    return tree != nullptr ? tree->pathForNewFile(names) : fallback;
  };
}

OutputFile::Publication OutputFile::publish(const FileTime* time) {
  if (published_) return skipped_ ? Publication::skipped : Publication::published;
  if (tree_ == nullptr) return Publication::failed;
  if (discarding_) {
    // Named where this run's search for the name stands now, in the order
    // of publication, as a written file would be in an empty directory.
    std::lock_guard<std::mutex> lock(tree_->mutex_);
    const uint32_t index = tree_->probeVirtual(
        names_, std::max(candidate_, tree_->nextCandidate(names_)), true);
    if (index >= CandidateNames::kCount) {
      noteOutputFailure();
      return Publication::noName;
    }
    tree_->published(names_, index);
    candidate_ = index;
    path_ = names_.path(index);
    published_ = true;
    return Publication::published;
  }
  if (file_.file < 0) return Publication::failed;
  // A zero time is no time: the file keeps the time of writing.
  if (time != nullptr && time->ticks() != 0) platform::setFileModificationTime(file_.file, *time);
  std::lock_guard<std::mutex> lock(tree_->mutex_);
  if (tree_->mode_ == OutputMode::skipExisting) {
    // Decided in the order of publication, which is the walk's: the entry's
    // name is where this run's search for it stands now.
    const uint32_t next = tree_->existingCandidate(names_, tree_->nextCandidate(names_));
    if (next < CandidateNames::kCount) {
      tree_->published(names_, next);
      candidate_ = next;
      path_ = names_.path(next);
      published_ = true;
      skipped_ = true;
      platform::closeTemporaryFile(&file_);
      return Publication::skipped;
    }
  }
  // The chosen name first, linked at once (the link refuses a taken name);
  // when somebody took it meanwhile, the next free candidate in the order.
  bool probing = false;
  for (uint32_t index = candidate_; index < CandidateNames::kCount;) {
    int directory = -1;
    std::vector<OutputTree::MadeDirectory> made;
    if (probing) {
      index = tree_->probe(names_, index, &directory, &made);
      if (index >= CandidateNames::kCount) {
        tree_->undo(&made);
        noteOutputFailure();
        return Publication::noName;
      }
    } else {
      probing = true;
      directory = tree_->directoryOf(names_, index, &made);
      if (directory < 0) {
        tree_->undo(&made);
        continue;
      }
    }
    std::string anchor, directories, file;
    names_.place(index, &anchor, &directories, &file);
    switch (platform::publishTemporaryFile(&file_, directory,
                                           platform::toNative(file.c_str()).c_str())) {
      case platform::PublishResult::published:
        tree_->forget(&made);
        tree_->published(names_, index);
        candidate_ = index;
        path_ = names_.path(index);
        published_ = true;
        return Publication::published;
      case platform::PublishResult::taken:
        tree_->undo(&made);
        ++index;
        break;
      case platform::PublishResult::failed:
        tree_->undo(&made);
        return Publication::failed;
    }
  }
  noteOutputFailure();
  return Publication::noName;
}

}  // namespace miroha
