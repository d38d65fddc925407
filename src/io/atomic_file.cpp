/*
 * Wraps an unnamed temporary file as a Stream and gives it its name on request. create() splits
 * the path, opens the directory and makes the file there; reads, writes and seeks then go to that
 * file, and commit() passes it with the stored name to the platform layer. replaceFileWith() runs
 * the whole sequence for content held in memory.
 */
#include "io/atomic_file.h"

#include <algorithm>
#include <new>

#include "io/stream_window.h"
#include "io/text.h"
#include "platform/encoding.h"

namespace miroha {

AtomicFile::~AtomicFile() {
  platform::closeTemporaryFile(&file_);
  platform::closeDirectory(file_.directory);
}

std::unique_ptr<AtomicFile> AtomicFile::create(const char* path, bool readable) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  std::unique_ptr<AtomicFile> file(new (std::nothrow) AtomicFile());
  if (file == nullptr) return nullptr;
  file->path_ = path;
  // For "out\a.bin" the separator is 3, the directory "out" and the name "a.bin". Without a
  // separator the index is -1, so the name starts at the path's first byte.
  const int32_t separator = findLastChar(path, '\\');
  const std::string directory =
      separator < 0 ? std::string() : std::string(path, static_cast<size_t>(separator));
  file->name_ = platform::toNative(path + separator + 1);
  // The root directory itself, "\" without its name.
  const int opened =
      platform::openDirectory(separator == 0 ? "\\" : directory.c_str(), /*createMissing=*/false);
  if (opened == platform::kInvalidFile) return nullptr;
  if (!platform::createTemporaryFile(opened, &file->file_, readable)) {
    platform::closeDirectory(opened);
    return nullptr;
  }
  return file;
}

uint32_t AtomicFile::read(void* destination, uint32_t count) {
  if (destination == nullptr || count == 0 || file_.file < 0) return 0;
  uint32_t moved = 0;
  return platform::readFile(file_.file, destination, count, &moved) ? moved : 0;
}

uint32_t AtomicFile::write(const void* source, uint32_t count) {
  if (source == nullptr || count == 0 || file_.file < 0) return 0;
  uint32_t moved = 0;
  // A short write counts as a failure and returns 0, even though some bytes may have reached the
  // file. commit() does not consult writeFailed_, so callers must check their writes before
  // committing.
  if (!platform::writeFile(file_.file, source, count, &moved) || moved != count) {
    writeFailed_ = true;
    return 0;
  }
  return moved;
}

bool AtomicFile::tell(uint64_t* position) {
  if (position == nullptr || file_.file < 0) return false;
  // Moving by 0 from the current position only reports it.
  return platform::seekFile(file_.file, 0, seekCurrent, position);
}

bool AtomicFile::seek(int64_t distance, int32_t origin) {
  if (file_.file < 0 || origin < seekBegin || origin > seekEnd) return false;
  return platform::seekFile(file_.file, distance, origin, nullptr);
}

bool AtomicFile::size(uint64_t* size) {
  if (size == nullptr || file_.file < 0) return false;
  return platform::fileSize(file_.file, size);
}

AtomicFile::Commit AtomicFile::commit(bool replace, const FileTime* time) {
  if (committed_) return Commit::done;
  if (file_.file < 0) return Commit::failed;
  // A zero time is no time: the file keeps the time of writing.
  if (time != nullptr && time->ticks() != 0) platform::setFileModificationTime(file_.file, *time);
  const platform::PublishResult result =
      replace ? platform::replaceWithTemporaryFile(&file_, name_.c_str())
              : platform::publishTemporaryFile(&file_, file_.directory, name_.c_str());
  switch (result) {
    case platform::PublishResult::published:
      committed_ = true;
      return Commit::done;
    case platform::PublishResult::taken:
      // committed_ stays false, so a later commit is not answered with `done` outright.
      return Commit::exists;
    case platform::PublishResult::failed:
      return Commit::failed;
  }
  return Commit::failed;
}

bool replaceFileWith(const char* path, std::string_view content) {
  // Cleared first so that a failure without a system error, such as an empty path, does not report
  // an older reason.
  platform::clearLastSystemError();
  AtomicFilePtr file = AtomicFile::create(path, false);
  bool ok = file != nullptr;
  for (size_t at = 0; ok && at < content.size();) {
    // Blocks of at most 1 MiB keep the length within 32 bits: 2.5 MiB goes out as 1, 1 and 0.5.
    // Empty content skips the loop and still commits an empty file.
    const auto block = static_cast<uint32_t>(std::min<size_t>(content.size() - at, 1u << 20));
    ok = writeExactly(file.get(), content.data() + at, block);
    at += block;
  }
  return ok && file->commit(true, nullptr) == AtomicFile::Commit::done;
}

}  // namespace miroha
