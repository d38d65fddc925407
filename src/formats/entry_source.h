// What every decoder is to the code that walks it: a source of entries over a
// window of a stream. A PAK archive holds many entries; a GRP picture is
// presented as a container of one entry, so that one walk serves both.
//
// The part every source shares (its name, its stream, the window it covers,
// the time it was given) lives in the base class, and every source is created
// and destroyed the same way: creation measures the window, copies the name,
// runs the format's own test and puts the stream back where it was;
// destruction puts the stream back to the window's start once more.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "core/memory.h"
#include "core/messages.h"
#include "io/stream.h"
#include "io/stream_window.h"
#include "platform/file_time.h"

namespace miroha {

struct StatusContext;

// The entry index that stands for the container itself in entryName and
// entryTime.
constexpr uint32_t kContainerItself = 0xFFFFFFFF;

// One entry's bytes as a source hands them out: either read into a heap
// buffer and presented through a read-only memory stream that the holder
// owns, or the container's own stream positioned at the entry's first byte,
// which the holder must not destroy.
struct EntryData {
  MemPtr<uint8_t> buffer;    // the entry's bytes when held in memory
  StreamPtr ownedStream;     // the memory stream over `buffer`; destroyed first
  Stream* stream = nullptr;  // what to read: ownedStream, or the container's own stream
  uint64_t size = 0;

  // Takes over what `other` holds (which is left empty), after clearing
  // what this held.
  void takeFrom(EntryData& other) {
    clear();
    buffer = std::move(other.buffer);
    ownedStream = std::move(other.ownedStream);
    stream = other.stream;
    size = other.size;
    other.stream = nullptr;
    other.size = 0;
  }

  // Destroys the memory stream before its buffer, and forgets the rest.
  void clear() {
    ownedStream.reset();
    buffer.reset();
    stream = nullptr;
    size = 0;
  }
  ~EntryData() { clear(); }
};

// The messages of a source's creation and destruction, in the words of its
// format; each gets `label` for its "%s", if it has one.
struct SourceTexts {
  MessageId queryError;          // the stream did not report its size or position
  MessageId positionError;       // the position lies beyond the stream's end
  MessageId objectArea;          // allocation purpose: the source object
  MessageId nameArea;            // allocation purpose: the copy of the name
  MessageId createRestoreError;  // putting the stream back after the test failed
  MessageId destroyRestoreError;
  const char* label = nullptr;
};

// The source messages in words every format can use, with its label.
constexpr SourceTexts labelledSourceTexts(const char* label) {
  return {MessageId::sourceSizePosition, MessageId::sourcePositionInvalid,
          MessageId::sourcePurposeDecoder, MessageId::sourcePurposeName,
          MessageId::sourceRestore,        MessageId::sourceDestroyRestore,
          label};
}

class EntrySource {
 public:
  virtual ~EntrySource();

  // The four entry operations, in this slot order. Indices count the entries
  // the source holds (for archives: records of non-zero size).

  // The entry's bytes (see EntryData); true, or false with `out` cleared and an
  // error recorded (nothing recorded for a missing argument).
  virtual bool openEntryData(uint32_t index, EntryData* out, StatusContext* status) = 0;
  // The same, for an entry a worker is to read while the source is read on:
  // where the source can, the entry's bytes as a stream of their own that
  // reads them where they lie (Stream::openRange, `buffer` then empty), so
  // that the worker reads them and not the caller. By default, and where
  // the source cannot, openEntryData.
  virtual bool openEntryForWorker(uint32_t index, EntryData* out, StatusContext* status) {
    return openEntryData(index, out, status);
  }
  // A new heap text (memFree), slashes turned into backslashes; null for an
  // index it does not hold, or when memory runs out (nothing recorded).
  // kContainerItself gives the source's own name.
  virtual char* entryName(uint32_t index) const = 0;
  virtual uint32_t entryCount() const = 0;
  // True and the entry's time, or false when it has none.
  virtual bool entryTime(FileTime* outTime, uint32_t index) const = 0;

  // The size of entry `index`'s bytes as the container's index tells it,
  // without reading the entry; 0 for an index it does not hold, and for a
  // source that builds its entries (a picture's bitmap).
  virtual uint64_t entrySize(uint32_t index) const {
    (void)index;
    return 0;
  }

  // Where entry `index`'s bytes lie, counted from the container's first
  // byte, for a source that holds its entries stored as they are; false for
  // an index it does not hold, and for a source that builds its entries (a
  // picture's bitmap).
  virtual bool entryOffset(uint32_t index, uint64_t* offset) const {
    (void)index, (void)offset;
    return false;
  }

  // Sources live in blocks from memAlloc, so running out of memory while
  // creating one is an ordinary null result.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept { return memAlloc(size); }
  static void operator delete(void* block) noexcept { memFree(block); }

  // The name given at creation ("noname" when it was empty), the stream read
  // (not owned), the window it covers (its start is the stream position at
  // creation: the container's start; its length the requested one, cut to
  // what the stream holds) and the stream's size then.
  const char* sourceName() const { return name_; }
  Stream* sourceStream() const { return stream_; }
  uint64_t windowStart() const { return windowStart_; }
  uint64_t windowLength() const { return windowLength_; }
  uint64_t streamSize() const { return streamSize_; }

 protected:
  explicit EntrySource(const SourceTexts& texts) : texts_(texts) {}
  EntrySource(const EntrySource&) = delete;
  EntrySource& operator=(const EntrySource&) = delete;

  // The format's test of the window, run once at creation: true when the
  // window holds the format (the entries can then be asked for). False with
  // nothing recorded: another format; with an error recorded: taken and
  // failed. It may move the stream; creation puts it back.
  virtual bool accept(StatusContext* status) = 0;

  // A heap copy of the source's name with backslashes, for kContainerItself.
  char* containerName() const;
  // The time given at creation, when there was one.
  bool containerTime(FileTime* outTime) const;

 private:
  friend EntrySource* setUpSource(EntrySource* source, Stream* stream, const StreamWindow& window,
                                  const char* name, const FileTime* time, StatusContext* status);
  friend bool destroySource(EntrySource* source, StatusContext* status);

  const SourceTexts& texts_;
  char* name_ = nullptr;  // owned
  Stream* stream_ = nullptr;
  uint64_t windowStart_ = 0;
  uint64_t streamSize_ = 0;
  uint64_t windowLength_ = 0;
  bool hasTime_ = false;
  FileTime time_{};  // zero when none was given
};

// The name an entry is written under when it has none of its own:
// "noname" and its index in five digits or more ("noname00003"). A new heap
// text (memFree); null when memory runs out.
char* unnamedEntryName(uint32_t index);

// Puts the stream back to the window's start, frees the name and the source.
// False when putting the stream back failed (recorded), and for null.
bool destroySource(EntrySource* source, StatusContext* status);

// The part of creation after the allocation: fills in the shared fields,
// copies the name, runs accept() and puts the stream back. Returns the source,
// or null after destroying it.
EntrySource* setUpSource(EntrySource* source, Stream* stream, const StreamWindow& window,
                         const char* name, const FileTime* time, StatusContext* status);
// Measures the window for a source being created; false with the matching
// message of `texts` recorded.
bool measureSourceWindow(Stream* stream, uint64_t length, const SourceTexts& texts,
                         StreamWindow* window, StatusContext* status);
// Records the failed allocation of a source object.
void reportSourceAllocation(const SourceTexts& texts, size_t size, StatusContext* status);

// Creates a source of type `Source` (default-constructible, with its texts in
// `Source::kTexts`) over the window of `stream` from its current position,
// `length` bytes long (kToEnd: up to the end). Null with no error recorded:
// the data is not of this format. Null with an error: taken and failed. The
// stream is back at its position either way.
template <typename Source>
Source* createSource(const char* name, Stream* stream, uint64_t length, const FileTime* time,
                     StatusContext* status) {
  if (name == nullptr || stream == nullptr) return nullptr;
  StreamWindow window;
  if (!measureSourceWindow(stream, length, Source::kTexts, &window, status)) return nullptr;
  Source* source = new (std::nothrow) Source();
  if (source == nullptr) {
    reportSourceAllocation(Source::kTexts, sizeof(Source), status);
    return nullptr;
  }
  return static_cast<Source*>(setUpSource(source, stream, window, name, time, status));
}

// Owner of a source; it destroys the source without a status (use
// destroySource where the outcome of putting the stream back matters).
struct SourceDestroyer {
  void operator()(EntrySource* source) const { destroySource(source, nullptr); }
};
template <typename Source = EntrySource>
using SourcePtr = std::unique_ptr<Source, SourceDestroyer>;

}  // namespace miroha
