#include "output/raw_output.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/memory.h"
#include "core/reporting.h"
#include "core/sha256.h"
#include "formats/bmp/bitmap_alpha.h"
#include "formats/bmp/bitmap_header.h"
#include "formats/text/text_entry.h"
#include "io/path_manager.h"
#include "io/stream.h"
#include "io/stream_window.h"
#include "output/image_encoders.h"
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
// (`extension` replacing its own, or none). A copy that breaks off is
// dropped, its name kept for it (see abandonOutput). `publishedPath`
// (optional) receives where the complete file went.
bool copyToNewFile(const EntryOutput& entry, uint64_t length, const char* extension,
                   std::string* publishedPath = nullptr) {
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
    abandonOutput(std::move(output));
    return false;
  }
  return publishWritten(std::move(output), WrittenKind::stored, entry.time, entry.sink, status,
                        kNameError, kCreateError, publishedPath);
}

// The window decoded from CP932 and written as UTF-8 into a new file under
// the entry's own name (the caller found it to be text). A copy that breaks
// off is dropped, its name kept for it (see abandonOutput). `conversion`
// (optional) receives the checksums and forms the conversion needs to be
// undone.
bool writeTextEntry(const EntryOutput& entry, uint64_t length, std::string* publishedPath,
                    std::optional<TextConversion>* conversion) {
  StatusContext* status = entry.status;
  MemPtr<uint8_t> buffer = memAllocPtr(kCopyBlockSize);
  if (buffer == nullptr) {
    reportAllocFailure(status, kCopyBufferPurpose, kCopyBlockSize);
    return false;
  }
  OutputFilePtr output = entry.pathManager->createOutputFile(entry.name, nullptr);
  if (output == nullptr) {
    reportError(status, kNameError);
    return false;
  }
  showDestination(entry.sink, output->path());
  Cp932TextDecoder decoder;
  Sha256 stored;
  Sha256 written;
  std::string utf8;
  const auto broke = [&](MessageId message) {
    reportError(status, message);
    abandonOutput(std::move(output));
    return false;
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
  if (!publishWritten(std::move(output), WrittenKind::text, entry.time, entry.sink, status,
                      kNameError, kCreateError, publishedPath)) {
    return false;
  }
  if (conversion != nullptr) {
    *conversion = TextConversion{stored.finishHex(), written.finishHex(), decoder.forms()};
  }
  return true;
}

// Whether the window of the entry called `name` is written as UTF-8 text:
// the options ask for it, the name has a text extension and the bytes are
// CP932 text. False with the message recorded when the stream failed the
// test. The stream is left where it was.
bool writtenAsText(Stream* source, uint64_t length, const char* name, const OutputOptions& options,
                   bool* asText, StatusContext* status) {
  *asText = false;
  if (!options.text.asUtf8 || name == nullptr || !hasTextExtension(name, options.text)) {
    return true;
  }
  bool fault = false;
  *asText = checkTextStream(source, length, &fault);
  if (fault) {
    reportError(status, kReadError);
    return false;
  }
  return true;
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

bool planContent(Stream* stream, uint64_t length, const char* name, const OutputOptions& options,
                 InputFormatTable formats, bool withSize, ContentPlan* plan,
                 StatusContext* status) {
  *plan = ContentPlan{};
  StreamWindow window;
  switch (measureWindow(stream, length, &window)) {
    case WindowResult::queryFailed:
      reportError(status, MessageId::outputRawSizePosition);
      return false;
    case WindowResult::beyondEnd:
      reportError(status, MessageId::outputRawOffsetBeyondSize);
      return false;
    case WindowResult::ok:
      break;
  }
  plan->start = window.start;
  plan->length = window.length;
  if (!identifyContent(formats, stream, window.length, &plan->content, status)) return false;
  if (plan->content != nullptr && plan->content->extension == nullptr) {
    // A bitmap: the image output writes it with the encoder the options
    // choose for it; where the encoder's size follows from the header, the
    // bitmap's alpha says which size.
    plan->encoder = chooseImageEncoder(stream, window.length, options, &plan->hasAlpha, status);
    if (plan->encoder == nullptr) return false;
    if (withSize && plan->encoder->fileSize != nullptr) {
      LoadedBitmap loaded;
      bool fault = false;
      if (loadBitmap(stream, window.length, &loaded, &fault)) {
        if (!options.encoderOnlyForAlpha) {
          plan->hasAlpha = memoryBitmapHasAlpha(loaded.bytes, loaded.total);
        }
        const uint64_t size =
            plan->encoder->fileSize(loaded.bytes + kBitmapFileHeaderSize, plan->hasAlpha);
        if (size != 0) plan->outputSize = size;
        seekTo(stream, loaded.savedPosition);
      } else if (fault) {
        reportError(status, MessageId::outputImageAlphaCheck);
        return false;
      }
    }
    return true;
  }
  if (plan->content == nullptr) {
    if (!writtenAsText(stream, window.length, name, options, &plan->asText, status)) return false;
    if (plan->asText) return true;  // its size is known once it is made
  }
  plan->outputSize = window.length;
  return true;
}

bool writeRawEntry(const EntryOutput& entry, InputFormatTable formats) {
  if (entry.pathManager == nullptr || entry.name == nullptr || entry.source == nullptr) {
    return false;
  }
  ContentPlan how;
  if (!planContent(entry.source, entry.length, entry.name, entry.options, formats, false, &how,
                   entry.status)) {
    return false;
  }
  // The output file and copy buffer are released before the source is put
  // back.
  return overWindow(entry.source, how.length, entry.status, [&](uint64_t window) {
    if (how.content != nullptr && how.content->extension == nullptr && how.encoder != nullptr) {
      EntryOutput picture = entry;
      picture.length = window;
      return writeImage(picture, *how.encoder);
    }
    if (how.content == nullptr && how.asText)
      return writeTextEntry(entry, window, nullptr, nullptr);
    return copyToNewFile(entry, window, how.content != nullptr ? how.content->extension : nullptr);
  });
}

bool writeStoredEntry(const EntryOutput& entry, std::string* publishedPath) {
  if (entry.pathManager == nullptr || entry.name == nullptr || entry.source == nullptr) {
    return false;
  }
  return overWindow(entry.source, entry.length, entry.status, [&](uint64_t window) {
    return copyToNewFile(entry, window, nullptr, publishedPath);
  });
}

bool writeUnchangedEntry(const EntryOutput& entry, std::string* publishedPath,
                         std::optional<TextConversion>* conversion) {
  if (entry.pathManager == nullptr || entry.name == nullptr || entry.source == nullptr) {
    return false;
  }
  return overWindow(entry.source, entry.length, entry.status, [&](uint64_t window) {
    bool asText = false;
    if (!writtenAsText(entry.source, window, entry.name, entry.options, &asText, entry.status)) {
      return false;
    }
    if (asText) return writeTextEntry(entry, window, publishedPath, conversion);
    return copyToNewFile(entry, window, nullptr, publishedPath);
  });
}

}  // namespace miroha
