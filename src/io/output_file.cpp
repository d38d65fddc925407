#include "io/output_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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

void CandidateNames::prepare() {
  named_ = filePart;
  if (hasExtension) {
    // The file part is the last component of every candidate, and the
    // underscores before it hold no dot: its extension is the candidates'.
    std::vector<char> buffer(filePart.begin(), filePart.end());
    buffer.resize(filePart.size() + extension.size() + 1, '\0');
    replaceExtension(buffer.data(), extension.c_str());
    named_ = buffer.data();
  }
  nativeNamed_ = platform::toNative(named_.c_str());
  key_.clear();
}

const std::string& CandidateNames::key() const {
  if (!key_.empty()) return key_;
  key_.reserve(baseDirectory.size() + directoryTop.size() + subdirectory.size() +
               directoryPart.size() + filePart.size() + extension.size() + 6);
  key_ += baseDirectory;
  for (const std::string* part : {&directoryTop, &subdirectory, &directoryPart, &filePart}) {
    key_ += '\n';
    key_ += *part;
  }
  key_ += '\n';
  if (hasExtension) key_ += "." + extension;
  return key_;
}

std::string CandidateNames::path(uint32_t index) const {
  const uint32_t pass = index / kUnderscoreVariants;
  const uint32_t underscores = index % kUnderscoreVariants;
  // The prefix is the base directory joined with the directory top, without
  // its trailing backslash, so that pass numbers can be appended to it.
  std::string text;
  text.reserve(baseDirectory.size() + directoryTop.size() + 4 + subdirectory.size() +
               directoryPart.size() + underscores + named_.size());
  text += baseDirectory;
  text += directoryTop;
  if (!text.empty() &&
      findLastChar(text.c_str(), '\\') == static_cast<int32_t>(text.size() - 1)) {
    text.pop_back();
  }
  text += passSuffix(pass);
  text += '\\';
  text += subdirectory;
  text += directoryPart;
  text.append(underscores, '_');
  text += named_;
  return text;
}

void CandidateNames::place(uint32_t index, std::string* anchor, std::string* directories) const {
  const uint32_t pass = index / kUnderscoreVariants;
  if (!directoryTop.empty()) {
    *anchor = baseDirectory;
    directories->assign(directoryTop);
    *directories += passSuffix(pass);
    *directories += '\\';
  } else if (pass == 0) {
    *anchor = baseDirectory;
    directories->clear();
  } else {
    // Without a directory top the later passes are siblings of the output
    // directory itself, anchored at its parent.
    const std::string base = withoutTrailingBackslash(baseDirectory);
    const int32_t cut = findLastChar(base.c_str(), '\\');
    *anchor = cut >= 0 ? base.substr(0, static_cast<size_t>(cut + 1)) : std::string();
    *directories = base.substr(static_cast<size_t>(cut + 1)) + passSuffix(pass) + "\\";
  }
  *directories += subdirectory;
  *directories += directoryPart;
}

void CandidateNames::nativeFile(uint32_t index, std::string* file) const {
  file->assign(index % kUnderscoreVariants, '_');
  *file += nativeNamed_;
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
  // Whatever the writer made of it, a file a write to which failed is not
  // whole: it is never named.
  if (writeFailed_) {
    abandon();
    return Publication::failed;
  }
  if (!discarding_ && file_.file < 0) return Publication::failed;
  // A zero time is no time: the file keeps the time of writing.
  if (!discarding_ && time != nullptr && time->ticks() != 0) {
    platform::setFileModificationTime(file_.file, *time);
  }
  return tree_->publish(*this);
}

void OutputFile::abandon() {
  if (published_ || tree_ == nullptr) return;
  // Dropped before its name is settled, so that the name never shows any of it.
  drop();
  tree_->abandon(*this);
}

}  // namespace miroha
