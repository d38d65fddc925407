#include "output/raw_output.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/memory.h"
#include "core/reporting.h"
#include "core/sha256.h"
#include "formats/text/text_entry.h"
#include "io/path_manager.h"
#include "io/stream.h"
#include "io/stream_window.h"
#include "output/image_output.h"
#include "output/publish.h"

namespace miroha {
namespace {

constexpr MessageId kSizePositionError = MessageId::outputRawSizePosition;
constexpr MessageId kOffsetBeyondSize = MessageId::outputRawOffsetBeyondSize;
constexpr MessageId kCopyBufferPurpose = MessageId::outputRawPurposeCopy;
constexpr MessageId kNameError = MessageId::outputRawNameFailed;
constexpr MessageId kCreateError = MessageId::outputRawCreateFailed;
constexpr MessageId kReadError = MessageId::outputRawReadFailed;
constexpr MessageId kWriteError = MessageId::outputRawWriteFailed;

constexpr uint32_t kCopyBlockSize = 524288;

// Copies `length` bytes from `source` to `output` through `buffer`. 1 when all
// of them arrived; 0 with the message recorded otherwise.
bool copyWindow(Stream* source, Stream* output, uint8_t* buffer, uint64_t length,
                StatusContext* status) {
  for (uint64_t left = length; left > 0;) {
    const uint32_t block = left < kCopyBlockSize ? static_cast<uint32_t>(left) : kCopyBlockSize;
    if (!readExactly(source, buffer, block)) {
      reportError(status, kReadError);
      return false;
    }
    if (!writeExactly(output, buffer, block)) {
      reportError(status, kWriteError);
      return false;
    }
    left -= block;
  }
  return true;
}

// Copies the window unchanged into a new output file for `entryName`
// (`extension` replacing its own, or none). A copy that breaks off is kept
// beside its error with `keepPartial`, and dropped otherwise. `publishedPath`
// (optional) receives where the complete file went.
bool copyToNewFile(const EntryOutput& entry, uint64_t length, const char* extension,
                   bool keepPartial, std::string* publishedPath = nullptr) {
  StatusContext* status = entry.status;
  MemPtr<uint8_t> buffer = memAllocPtr(kCopyBlockSize);
  if (buffer == nullptr) {
    reportAllocFailure(status, kCopyBufferPurpose, kCopyBlockSize);
    return false;
  }
  OutputFilePtr output = entry.pathManager->createOutputFile(entry.name, extension);
  if (output == nullptr) {
    reportError(status, kNameError);
    return false;
  }
  showDestination(entry.sink, output->path());
  if (!copyWindow(entry.source, output.get(), buffer.get(), length, status)) {
    if (keepPartial) publishPartial(std::move(output));
    return false;
  }
  return publishWritten(std::move(output), entry.time, entry.sink, status, kNameError,
                        kCreateError, publishedPath);
}

// What writing an entry as UTF-8 text came to.
enum class TextWrite { notText, written, failed };

// The window decoded from CP932 and written as UTF-8 into a new file under
// the entry's own name, when the entry is text and the options ask for it
// (notText otherwise, with nothing written). A copy that breaks off is kept
// beside its error with `keepPartial`. `conversion` (optional) receives the
// checksums and forms the conversion needs to be undone.
TextWrite writeTextEntry(const EntryOutput& entry, uint64_t length, bool keepPartial,
                         std::string* publishedPath, std::optional<TextConversion>* conversion) {
  const TextOptions& text = entry.options.text;
  if (!text.asUtf8 || !hasTextExtension(entry.name, text)) return TextWrite::notText;
  StatusContext* status = entry.status;
  bool fault = false;
  if (!checkTextStream(entry.source, length, &fault)) {
    if (!fault) return TextWrite::notText;
    reportError(status, kReadError);
    return TextWrite::failed;
  }
  MemPtr<uint8_t> buffer = memAllocPtr(kCopyBlockSize);
  if (buffer == nullptr) {
    reportAllocFailure(status, kCopyBufferPurpose, kCopyBlockSize);
    return TextWrite::failed;
  }
  OutputFilePtr output = entry.pathManager->createOutputFile(entry.name, nullptr);
  if (output == nullptr) {
    reportError(status, kNameError);
    return TextWrite::failed;
  }
  showDestination(entry.sink, output->path());
  Cp932TextDecoder decoder;
  Sha256 stored;
  Sha256 written;
  std::string utf8;
  const auto broke = [&](MessageId message) {
    reportError(status, message);
    if (keepPartial) publishPartial(std::move(output));
    return TextWrite::failed;
  };
  for (uint64_t left = length; left > 0;) {
    const uint32_t block = left < kCopyBlockSize ? static_cast<uint32_t>(left) : kCopyBlockSize;
    // The bytes were text a moment ago: bytes that are not now changed
    // under the reader.
    utf8.clear();
    if (!readExactly(entry.source, buffer.get(), block) ||
        !decoder.feed(buffer.get(), block, &utf8)) {
      return broke(kReadError);
    }
    if (!writeExactly(output.get(), utf8.data(), static_cast<uint32_t>(utf8.size()))) {
      return broke(kWriteError);
    }
    if (conversion != nullptr) {
      stored.update(buffer.get(), block);
      written.update(utf8.data(), utf8.size());
    }
    left -= block;
  }
  if (!decoder.finish()) return broke(kReadError);
  if (!publishWritten(std::move(output), entry.time, entry.sink, status, kNameError, kCreateError,
                      publishedPath)) {
    return TextWrite::failed;
  }
  if (conversion != nullptr) {
    *conversion = TextConversion{stored.finishHex(), written.finishHex(), decoder.forms()};
  }
  return TextWrite::written;
}

// Runs `write` over the window of `source` (its length cut to what the
// stream holds) and puts the source back where it was, on every path.
template <typename Write>
bool overWindow(Stream* source, uint64_t length, StatusContext* status, Write write) {
  StreamWindow window;
  switch (measureWindow(source, length, &window)) {
    case WindowResult::queryFailed:
      reportError(status, kSizePositionError);
      return false;
    case WindowResult::beyondEnd:
      reportError(status, kOffsetBeyondSize);
      return false;
    case WindowResult::ok:
      break;
  }
  const bool result = write(window.length);
  seekTo(source, window.start);
  return result;
}

// The part of writeRawEntry between measuring the window and putting the
// source back: everything that can stop the entry early.
bool identifyAndWrite(const EntryOutput& entry, uint64_t length, InputFormatTable formats) {
  const InputFormat* content = nullptr;
  if (!identifyContent(formats, entry.source, length, &content, entry.status)) return false;
  if (content != nullptr && content->extension == nullptr) {
    EntryOutput picture = entry;
    picture.length = length;
    return writeImage(picture);
  }
  if (content == nullptr) {
    switch (writeTextEntry(entry, length, true, nullptr, nullptr)) {
      case TextWrite::written:
        return true;
      case TextWrite::failed:
        return false;
      case TextWrite::notText:
        break;
    }
  }
  return copyToNewFile(entry, length, content != nullptr ? content->extension : nullptr, true);
}

}  // namespace

bool identifyContent(InputFormatTable formats, Stream* source, uint64_t length,
                     const InputFormat** content, StatusContext* status) {
  *content = nullptr;
  // The contents copied as they are, up to the first that takes the window;
  // then the pictures (no extension of their own), which are tested
  // whatever came before and win over it.
  for (const bool pictures : {false, true}) {
    for (const InputFormat& format : formats) {
      if (format.role != FormatRole::content || (format.places & kArchiveEntry) == 0 ||
          (format.extension == nullptr) != pictures) {
        continue;
      }
      if (!pictures && *content != nullptr) break;
      bool fault = false;
      const bool accepted = format.test(source, length, &fault);
      if (fault) {
        reportError(status, format.testFault, format.label);
        return false;
      }
      if (accepted) {
        *content = &format;
        if (pictures) break;
      }
    }
  }
  return true;
}

bool writeRawEntry(const EntryOutput& entry, InputFormatTable formats) {
  if (entry.pathManager == nullptr || entry.name == nullptr || entry.source == nullptr) {
    return false;
  }
  // The output file and copy buffer are released before the source is put
  // back.
  return overWindow(entry.source, entry.length, entry.status, [&](uint64_t window) {
    return identifyAndWrite(entry, window, formats);
  });
}

bool writeStoredEntry(const EntryOutput& entry, std::string* publishedPath) {
  if (entry.pathManager == nullptr || entry.name == nullptr || entry.source == nullptr) {
    return false;
  }
  return overWindow(entry.source, entry.length, entry.status, [&](uint64_t window) {
    return copyToNewFile(entry, window, nullptr, false, publishedPath);
  });
}

bool writeUnchangedEntry(const EntryOutput& entry, std::string* publishedPath,
                         std::optional<TextConversion>* conversion) {
  if (entry.pathManager == nullptr || entry.name == nullptr || entry.source == nullptr) {
    return false;
  }
  return overWindow(entry.source, entry.length, entry.status, [&](uint64_t window) {
    switch (writeTextEntry(entry, window, true, publishedPath, conversion)) {
      case TextWrite::written:
        return true;
      case TextWrite::failed:
        return false;
      case TextWrite::notText:
        break;
    }
    return copyToNewFile(entry, window, nullptr, true, publishedPath);
  });
}

}  // namespace miroha
