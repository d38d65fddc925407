/*
 * Turns a recipe into the bytes of one file. makeContent takes the recipe's own text, or reads the
 * entry from the archive with readAt and then decodes it to UTF-8, encodes it as a bitmap or first
 * has a picture source build that bitmap. Encoders write through MemoryOutput straight into the
 * result's vector. Once a status context exists, each failure handled here is reported to it and
 * then copied by keepRecord into the result, because the context is destroyed on return.
 */
#include "mount/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/memory.h"
#include "formats/entry_source.h"
#include "formats/input_format.h"
#include "formats/text/cp932_text.h"
#include "io/memory_stream.h"
#include "io/stream.h"
#include "io/stream_window.h"
#include "output/image_encoders.h"

namespace miroha::mount {
namespace {

// An output stream into a growing block of memory, for the encoders.
class MemoryOutput final : public Stream {
 public:
  explicit MemoryOutput(std::vector<uint8_t>* bytes) : bytes_(bytes) {}

  bool open(const char*, uint32_t, uint32_t) override { return false; }
  void close() override {}
  uint32_t read(void*, uint32_t) override { return 0; }
  uint32_t write(const void* source, uint32_t count) override {
    if (source == nullptr || count == 0) return 0;
    const uint64_t end = position_ + count;
    try {
      // After a seek past the end, resize fills the gap with zeros. If memory runs out, the
      // position and the bytes stay as they were and the caller sees 0 written.
      if (end > bytes_->size()) bytes_->resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
      return 0;
    }
    std::memcpy(bytes_->data() + position_, source, count);
    position_ = end;
    return count;
  }
  bool tell(uint64_t* position) override {
    if (position == nullptr) return false;
    *position = position_;
    return true;
  }
  bool seek(int64_t distance, int32_t origin) override {
    const uint64_t from =
        origin == seekBegin ? 0 : origin == seekCurrent ? position_ : bytes_->size();
    if (origin < seekBegin || origin > seekEnd) return false;
    // Refuses to go before the start. From position 5, a distance of -5 gives 4 >= 5, which is
    // false, so the seek lands on 0; -6 gives 5 >= 5 and fails. Adding 1 before negating keeps the
    // smallest int64_t from overflowing, and the unsigned sum below wraps to the right position.
    if (distance < 0 && static_cast<uint64_t>(-(distance + 1)) >= from) return false;
    position_ = from + static_cast<uint64_t>(distance);
    return true;
  }
  bool size(uint64_t* size) override {
    if (size == nullptr) return false;
    *size = bytes_->size();
    return true;
  }
  bool flush() override { return true; }
  const char* path() const override { return nullptr; }

 private:
  std::vector<uint8_t>* bytes_;
  uint64_t position_ = 0;
};

// Call this after the error is reported and while the context is alive. The texts are copied into
// strings of `made` and the record's pointers are then set to those. A missing text becomes an
// empty one, but a missing argument stays null, so it can still be told from an empty argument.
void keepRecord(const StatusContext* status, const FileRecipe& recipe, MadeContent* made) {
  const LogRecord record = recordOfStatus(status, recipe.fullName.c_str());
  made->hasRecord = true;
  made->record = record;
  made->recordName = recipe.fullName;
  made->recordText = record.text != nullptr ? record.text : "";
  made->recordArgument = record.argument != nullptr ? record.argument : "";
  made->recordPurposeArgument = record.purposeArgument != nullptr ? record.purposeArgument : "";
  made->record.name = made->recordName.c_str();
  made->record.text = made->recordText.c_str();
  made->record.argument = record.argument != nullptr ? made->recordArgument.c_str() : nullptr;
  made->record.purposeArgument =
      record.purposeArgument != nullptr ? made->recordPurposeArgument.c_str() : nullptr;
}

// Owner of a status context.
struct StatusHolder {
  StatusContext* status = createStatusContext(0);
  ~StatusHolder() { destroyStatusContext(status); }
};

}  // namespace

ArchiveFile::~ArchiveFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool ArchiveFile::open(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status{};
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    // close may overwrite errno, and the caller is to see why fstat failed.
    errno = error;
    return false;
  }
  descriptor_ = descriptor;
  path_ = path;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  size_ = static_cast<uint64_t>(status.st_size);
  modified_ = status.st_mtim;
  return true;
}

// A path that can no longer be looked up counts as changed as well. The flag is set once and not
// cleared here, so putting the same file back does not turn the answer to true again.
bool ArchiveFile::unchanged() const {
  if (changed_.load(std::memory_order_relaxed)) return false;
  struct stat status{};
  // Asked by path: a file put in the archive's place shows as another inode.
  const bool same = ::stat(path_.c_str(), &status) == 0 && status.st_dev == device_ &&
                    status.st_ino == inode_ && static_cast<uint64_t>(status.st_size) == size_ &&
                    status.st_mtim.tv_sec == modified_.tv_sec &&
                    status.st_mtim.tv_nsec == modified_.tv_nsec;
  if (!same) changed_.store(true, std::memory_order_relaxed);
  return same;
}

// pread takes its offset with each call and leaves the descriptor's own position alone, so threads
// can share the descriptor. A short read goes on where it stopped: 4 of 10 bytes read at 100 leave
// 6 to read at 104. End of file before `count` bytes is a failure, and the destination may then be
// partly filled.
bool ArchiveFile::readAt(void* destination, size_t count, uint64_t offset) const {
  auto* at = static_cast<uint8_t*>(destination);
  while (count > 0) {
    const ssize_t got = ::pread(descriptor_, at, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    count -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

MadeContent makeContent(const ArchiveFile& archive, const FileRecipe& recipe,
                        const OutputOptions& options, uint64_t expectedSize) {
  MadeContent made;
  if (recipe.kind == ContentKind::text) {
    made.bytes.assign(recipe.text.begin(), recipe.text.end());
    made.ok = true;
    return made;
  }
  // Declared before the entry, stream and picture below, so it is destroyed after them, and the
  // picture source never outlives the status it was given.
  StatusHolder holder;
  StatusContext* status = holder.status;
  if (status == nullptr) return made;
  pushName(status, recipe.fullName.c_str());
  // Tested before memory is asked for, so an entry reaching past the archive's end costs no
  // allocation.
  if (recipe.offset + recipe.length > archive.size()) {
    reportError(status, MessageId::outputRawReadFailed);
    keepRecord(status, recipe, &made);
    return made;
  }
  // An empty entry asks for one byte, so a null pointer here means that the allocation failed,
  // whatever a request for zero bytes would give.
  MemPtr<uint8_t> entry = memAllocPtr(static_cast<size_t>(std::max<uint64_t>(recipe.length, 1)));
  if (entry == nullptr) {
    reportAllocFailure(status, MessageId::outputRawPurposeCopy,
                       static_cast<uint32_t>(recipe.length));
    keepRecord(status, recipe, &made);
    return made;
  }
  if (!archive.readAt(entry.get(), static_cast<size_t>(recipe.length), recipe.offset)) {
    reportError(status, MessageId::outputRawReadFailed);
    keepRecord(status, recipe, &made);
    return made;
  }
  if (recipe.kind == ContentKind::utf8) {
    Cp932TextDecoder decoder;
    std::string utf8;
    // The text goes to a local string first, so `made` gets no partial text when feed or finish
    // fails.
    if (!decoder.feed(entry.get(), static_cast<size_t>(recipe.length), &utf8) ||
        !decoder.finish()) {
      reportError(status, MessageId::outputRawReadFailed);
      keepRecord(status, recipe, &made);
      return made;
    }
    made.bytes.assign(utf8.begin(), utf8.end());
    made.ok = true;
    return made;
  }
  StreamPtr stream = createMemoryStream(entry.get(), recipe.length, accessRead);
  if (stream == nullptr) {
    reportError(status, MessageId::outputRawReadFailed);
    keepRecord(status, recipe, &made);
    return made;
  }

  // The bitmap to write: the entry itself, or the one its picture builds.
  Stream* bitmap = stream.get();
  uint64_t bitmapLength = recipe.length;
  SourcePtr<> picture;
  EntryData pictureData;
  if (recipe.kind == ContentKind::picture) {
    picture.reset(recipe.picture->createSource(recipe.entryName.c_str(), stream.get(),
                                               recipe.length, nullptr, status));
    if (picture == nullptr || !picture->openEntryData(0, &pictureData, status)) {
      // An error the picture source has reported itself is kept; the general one is used only when
      // there is none.
      if (!hasError(status)) reportError(status, MessageId::outputImageWriteFailed,
                                         recipe.outputPath.c_str());
      keepRecord(status, recipe, &made);
      return made;
    }
    bitmap = pictureData.stream;
    bitmapLength = pictureData.size;
  }
  try {
    if (expectedSize != 0) made.bytes.reserve(static_cast<size_t>(expectedSize));
  } catch (const std::bad_alloc&) {
    // Grown as it is written instead, which fails where memory runs out.
  }
  // reserve leaves the vector's size at 0, so seeks from the end count only what has been written.
  MemoryOutput output(&made.bytes);
  bool written = false;
  if (recipe.encoder != nullptr) {
    written = recipe.encoder->encode(&output, bitmap, bitmapLength, options);
  } else {
    // A picture whose bitmap the image output does not take: copied.
    std::vector<uint8_t> copy(static_cast<size_t>(bitmapLength));
    // An empty bitmap counts as written without a read, since writeExactly would reach a write
    // that returns 0 for a count of 0.
    written = bitmapLength == 0 ||
              (readExactly(bitmap, copy.data(), static_cast<uint32_t>(bitmapLength)) &&
               writeExactly(&output, copy.data(), static_cast<uint32_t>(bitmapLength)));
  }
  if (!written) {
    reportError(status, MessageId::outputImageWriteFailed, recipe.outputPath.c_str());
    keepRecord(status, recipe, &made);
    // The encoder may have written part of the file before failing; those bytes are not handed on.
    made.bytes.clear();
    return made;
  }
  made.ok = true;
  return made;
}

}  // namespace miroha::mount
