#include "io/file_stream.h"

#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "io/text.h"
#include "platform/file_system.h"
#include "platform/module_path.h"

namespace miroha {
namespace {

constexpr uint32_t kModuleNameSlack = 1024;

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The executable's directory followed by `name`, or null.
char* besideExecutable(const char* name, size_t* createFrom) {
  const size_t nameLength = std::strlen(name);
  size_t capacity = nameLength + kModuleNameSlack;
  for (;;) {
    if (capacity > UINT32_MAX) return nullptr;
    MemPtr<char> buffer = memAllocPtr<char>(capacity);
    if (buffer == nullptr) return nullptr;
    const uint32_t length = platform::moduleFileName(buffer.get(), static_cast<uint32_t>(capacity));
    if (length == 0) return nullptr;
    // Room for the module name, a backslash and the name to append.
    if (length < capacity && length + nameLength + 2 <= capacity) {
      char* text = buffer.get();
      const int32_t slash = findLastChar(text, '\\');
      size_t end = static_cast<size_t>(slash + 1);
      if (end == 0 || text[end - 1] != '\\') text[end++] = '\\';
      std::memcpy(text + end, name, nameLength + 1);
      *createFrom = end;
      return buffer.release();
    }
    capacity += kModuleNameSlack;
  }
}

// Creates every missing directory of `path` behind byte `from`.
bool createMissingDirectories(char* path, size_t from) {
  for (size_t i = from; path[i] != '\0';) {
    const uint32_t length = characterLength(path + i);
    if (length == 1 && path[i] == '\\') {
      path[i] = '\0';
      const bool ok =
          path[0] == '\0' || platform::pathExists(path) || platform::createDirectory(path);
      path[i] = '\\';
      if (!ok) return false;
    }
    i += length;
  }
  return true;
}

// Bytes of a file read at positions through a descriptor of its own: what
// openRange gives, for a worker that reads an entry of an archive while the
// walk reads the archive.
class RangeStream final : public Stream {
 public:
  RangeStream(int handle, uint64_t start, uint64_t length)
      : handle_(handle), start_(start), length_(length) {}
  ~RangeStream() override { close(); }

  bool init(const char* path) {
    path_ = memDuplicateText(path != nullptr ? path : "");
    return path_ != nullptr;
  }

  bool open(const char*, uint32_t, uint32_t) override { return false; }
  void close() override {
    platform::closeFile(handle_);
    handle_ = platform::kInvalidFile;
    memFree(path_);
    path_ = nullptr;
  }
  uint32_t read(void* destination, uint32_t count) override {
    if (destination == nullptr || count == 0 || handle_ == platform::kInvalidFile ||
        position_ >= length_) {
      return 0;
    }
    if (count > length_ - position_) count = static_cast<uint32_t>(length_ - position_);
    uint32_t moved = 0;
    if (!platform::readFileAt(handle_, start_ + position_, destination, count, &moved)) return 0;
    position_ += moved;
    return moved;
  }
  uint32_t write(const void*, uint32_t) override { return 0; }
  bool tell(uint64_t* position) override {
    if (position == nullptr || handle_ == platform::kInvalidFile) return false;
    *position = position_;
    return true;
  }
  bool seek(int64_t distance, int32_t origin) override {
    if (handle_ == platform::kInvalidFile || origin < seekBegin || origin > seekEnd) return false;
    const uint64_t base = origin == seekBegin ? 0 : origin == seekCurrent ? position_ : length_;
    if (distance < 0 && static_cast<uint64_t>(-(distance + 1)) >= base) return false;
    position_ = base + static_cast<uint64_t>(distance);
    return true;
  }
  bool size(uint64_t* size) override {
    if (size == nullptr || handle_ == platform::kInvalidFile) return false;
    *size = length_;
    return true;
  }
  bool flush() override { return false; }
  const char* path() const override { return path_; }
  StreamPtr openRange(uint64_t start, uint64_t length) const override;

 private:
  int handle_;
  uint64_t start_;
  uint64_t length_;
  uint64_t position_ = 0;
  char* path_ = nullptr;
};

// A range of `handle`'s file through a duplicate of it; null when the
// descriptor or the memory for it is not there.
StreamPtr openRangeOf(int handle, const char* path, uint64_t start, uint64_t length) {
  const int copy = platform::duplicateFile(handle);
  if (copy == platform::kInvalidFile) return nullptr;
  std::unique_ptr<RangeStream> range(new (std::nothrow) RangeStream(copy, start, length));
  if (range == nullptr) {
    platform::closeFile(copy);
    return nullptr;
  }
  if (!range->init(path)) return nullptr;
  return range;
}

StreamPtr RangeStream::openRange(uint64_t start, uint64_t length) const {
  if (handle_ == platform::kInvalidFile || start > length_ || length > length_ - start) {
    return nullptr;
  }
  return openRangeOf(handle_, path_, start_ + start, length);
}

class FileStream final : public Stream {
 public:
  ~FileStream() override { close(); }

  bool open(const char* name, uint32_t access, uint32_t disposition) override {
    if (name == nullptr) return false;
    access &= accessRead | accessWrite;
    if (access == 0) access = accessRead;
    disposition &= openExisting | createAlways | openAlways | deleteOnClose;
    if ((disposition & (openExisting | createAlways | openAlways)) == 0)
      disposition |= openExisting;
    close();
    access_ = access;
    disposition_ = disposition;
    const bool create =
        (disposition & (createAlways | openAlways)) != 0 && (disposition & openExisting) == 0;
    resolvedPath_ = resolvePath(name, create);
    if (resolvedPath_ == nullptr) {
      close();
      return false;
    }
    platform::OpenFlags flags;
    flags.read = (access & accessRead) != 0;
    flags.write = (access & accessWrite) != 0;
    flags.creation = (disposition & openExisting)   ? platform::Creation::openExisting
                     : (disposition & createAlways) ? platform::Creation::createAlways
                                                    : platform::Creation::openAlways;
    flags.sequentialScan = true;
    handle_ = platform::openFile(resolvedPath_, flags);
    if (handle_ == platform::kInvalidFile) {
      close();
      return false;
    }
    startReadingAhead();
    return true;
  }

  void close() override {
    if (handle_ != platform::kInvalidFile) {
      flush();
      platform::closeFile(handle_);
      handle_ = platform::kInvalidFile;
      // Only a file this stream had open is deleted.
      if ((disposition_ & deleteOnClose) != 0) platform::deleteFile(resolvedPath_);
    }
    memFree(resolvedPath_);
    resolvedPath_ = nullptr;
    access_ = 0;
    disposition_ = 0;
    readAhead_.reset();
    bufferLength_ = 0;
  }

  uint32_t read(void* destination, uint32_t count) override {
    if (destination == nullptr || count == 0 || handle_ == platform::kInvalidFile ||
        (access_ & accessRead) == 0) {
      return 0;
    }
    if (readAhead_ == nullptr) {
      uint32_t moved = 0;
      return platform::readFile(handle_, destination, count, &moved) ? moved : 0;
    }
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t moved = 0;
    while (moved < count) {
      if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
        const uint64_t available = bufferStart_ + bufferLength_ - position_;
        const uint32_t part = available < count - moved ? static_cast<uint32_t>(available)
                                                         : count - moved;
        std::memcpy(out + moved, readAhead_.get() + (position_ - bufferStart_), part);
        moved += part;
        position_ += part;
        continue;
      }
      const uint32_t left = count - moved;
      if (!placeDescriptor()) break;
      uint32_t got = 0;
      if (left >= kReadAhead) {
        // A large read goes straight to its destination.
        if (!platform::readFile(handle_, out + moved, left, &got)) {
          descriptorKnown_ = false;
          return 0;  // as an unbuffered read that fails
        }
        descriptorPosition_ += got;
        position_ += got;
        moved += got;
        break;
      }
      bufferLength_ = 0;
      if (!platform::readFile(handle_, readAhead_.get(), kReadAhead, &got)) {
        descriptorKnown_ = false;
        return 0;
      }
      bufferStart_ = position_;
      bufferLength_ = got;
      descriptorPosition_ += got;
      if (got == 0) break;  // the end of the file
    }
    return moved;
  }

  uint32_t write(const void* source, uint32_t count) override {
    if (source == nullptr || count == 0 || handle_ == platform::kInvalidFile ||
        (access_ & accessWrite) == 0) {
      return 0;
    }
    uint32_t moved = 0;
    return platform::writeFile(handle_, source, count, &moved) ? moved : 0;
  }

  bool tell(uint64_t* position) override {
    if (position == nullptr || handle_ == platform::kInvalidFile) return false;
    if (readAhead_ != nullptr) {
      *position = position_;
      return true;
    }
    return platform::seekFile(handle_, 0, seekCurrent, position);
  }

  bool seek(int64_t distance, int32_t origin) override {
    if (handle_ == platform::kInvalidFile || origin < seekBegin || origin > seekEnd) return false;
    if (readAhead_ == nullptr) return platform::seekFile(handle_, distance, origin, nullptr);
    // Only the position moves; the file is read where it is when it is read.
    uint64_t base = origin == seekBegin ? 0 : position_;
    if (origin == seekEnd && !platform::fileSize(handle_, &base)) return false;
    if (distance < 0 && static_cast<uint64_t>(-(distance + 1)) >= base) return false;
    position_ = base + static_cast<uint64_t>(distance);
    return true;
  }

  bool size(uint64_t* size) override {
    if (size == nullptr || handle_ == platform::kInvalidFile) return false;
    return platform::fileSize(handle_, size);
  }

  bool flush() override {
    if (handle_ == platform::kInvalidFile) return false;
    // Every write already went to the kernel; forcing it to disk is not needed
    // by any reader and costs a great deal for small files.
    return true;
  }

  const char* path() const override { return resolvedPath_; }

  StreamPtr openRange(uint64_t start, uint64_t length) const override {
    // Only a file opened for reading alone: what is written to it meanwhile
    // is not the range's business.
    if (handle_ == platform::kInvalidFile || access_ != accessRead) return nullptr;
    return openRangeOf(handle_, resolvedPath_, start, length);
  }

  bool adopt(int descriptor, const char* path) {
    close();
    resolvedPath_ = memDuplicateText(path != nullptr ? path : "");
    if (resolvedPath_ == nullptr) return false;
    handle_ = descriptor;
    access_ = accessRead;
    startReadingAhead();
    return true;
  }

 private:
  // A stream opened only for reading reads ahead: an archive's small
  // entries, read one after another, then cost no system call each, and a
  // seek only moves the position until the next read. Without the buffer
  // (no memory for it, or writing too) every call goes to the file.
  static constexpr uint32_t kReadAhead = 64 * 1024;

  void startReadingAhead() {
    bufferLength_ = 0;
    bufferStart_ = 0;
    readAhead_.reset();
    if (access_ != accessRead) return;
    uint64_t position = 0;
    if (!platform::seekFile(handle_, 0, seekCurrent, &position)) return;
    readAhead_ = memAllocPtr<uint8_t>(kReadAhead);
    position_ = position;
    descriptorPosition_ = position;
    descriptorKnown_ = true;
  }

  // Puts the descriptor where the stream's position is; false when the seek
  // failed.
  bool placeDescriptor() {
    if (descriptorKnown_ && descriptorPosition_ == position_) return true;
    if (position_ > static_cast<uint64_t>(INT64_MAX) ||
        !platform::seekFile(handle_, static_cast<int64_t>(position_), seekBegin, nullptr)) {
      descriptorKnown_ = false;
      return false;
    }
    descriptorPosition_ = position_;
    descriptorKnown_ = true;
    return true;
  }

  MemPtr<uint8_t> readAhead_;
  uint64_t bufferStart_ = 0;   // where in the file the buffer's bytes come from
  uint32_t bufferLength_ = 0;  // how many it holds
  uint64_t position_ = 0;      // the stream's position, with the buffer
  uint64_t descriptorPosition_ = 0;
  bool descriptorKnown_ = false;
  int handle_ = platform::kInvalidFile;
  char* resolvedPath_ = nullptr;
  uint32_t access_ = 0;
  uint32_t disposition_ = 0;
};

}  // namespace

StreamPtr createFileStream() { return StreamPtr(new (std::nothrow) FileStream()); }

StreamPtr adoptFileForReading(int descriptor, const char* path) {
  std::unique_ptr<FileStream> stream(new (std::nothrow) FileStream());
  if (stream == nullptr || !stream->adopt(descriptor, path)) {
    platform::closeFile(descriptor);
    return nullptr;
  }
  return stream;
}

char* resolvePath(const char* name, bool createDirectories) {
  if (name == nullptr) return nullptr;
  const size_t length = std::strlen(name);
  MemPtr<char> path;
  size_t createFrom = 0;
  if (length >= 3 && isAsciiLetter(name[0]) && name[1] == ':' && name[2] == '\\') {
    path.reset(memDuplicateText(name));
    createFrom = 3;
  } else if (length >= 2 && name[0] == '\\' && name[1] == '\\') {
    path.reset(memDuplicateText(name));
    // Server and share are never created.
    createFrom = 2;
    const int32_t server = findChar(name + 2, '\\');
    if (server >= 0) {
      createFrom = 2 + static_cast<size_t>(server) + 1;
      const int32_t share = findChar(name + createFrom, '\\');
      if (share >= 0) createFrom += static_cast<size_t>(share) + 1;
    }
  } else if (length >= 1 && name[0] == '\\') {
    path.reset(memDuplicateText(name));
    createFrom = 1;
  } else {
    path.reset(besideExecutable(name, &createFrom));
  }
  if (path == nullptr) return nullptr;
  if (createDirectories && !createMissingDirectories(path.get(), createFrom)) return nullptr;
  return path.release();
}

}  // namespace miroha
