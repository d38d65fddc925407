#include "output/raw_output.h"

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/reporting.h"
#include "io/byte_order.h"
#include "io/path_manager.h"
#include "io/stream.h"
#include "io/stream_window.h"
#include "formats/bmp/bitmap_header.h"
#include "output/image_output.h"
#include "output/publish.h"

namespace miroha {
namespace {

constexpr char kSizePositionError[] = "入力ストリームからサイズ、 位置の取得エラー(ファイル出力)";
constexpr char kOffsetBeyondSize[] = "入力ストリームのオフセットがサイズを超えている(ファイル出力)";
constexpr char kPngCheckError[] = "PNGチェック時のエラー(ファイル出力)";
constexpr char kOggCheckError[] = "Oggチェック時のエラー(ファイル出力)";
constexpr char kWaveCheckError[] = "RIFF-WAVEチェック時のエラー(ファイル出力)";
constexpr char kBitmapCheckError[] = "ビットマップチェック時のエラー(ファイル出力)";
constexpr char kCopyBufferPurpose[] = "ストリームコピー領域(ファイル出力)";
constexpr char kNameError[] = "出力ファイル名の生成エラー(ファイル出力)";
constexpr char kCreateError[] = "出力ファイル作成エラー(ファイル出力)/";
constexpr char kReadError[] = "入力ストリームからの読み込みエラー(ファイル出力)";
constexpr char kWriteError[] = "出力ストリームへの書き込みエラー(ファイル出力)";

constexpr uint32_t kCopyBlockSize = 524288;

// PNG (ISO/IEC 15948): signature, then chunks of length, type, data and CRC.
constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint64_t kPngChunkFrame = 12;  // length, type and CRC

// Ogg (RFC 3533): pages of a 27-byte header, a segment table and a body.
constexpr uint64_t kOggPageHeaderSize = 27;
constexpr size_t kOggVersionOffset = 4;
constexpr size_t kOggSegmentCountOffset = 26;

// RIFF: an 8-byte chunk header (identifier, little-endian size), the form type.
constexpr uint64_t kRiffHeaderSize = 12;
constexpr uint64_t kRiffChunkHeaderSize = 8;

bool sameTag(const uint8_t* bytes, const char (&tag)[5]) { return std::memcmp(bytes, tag, 4) == 0; }

// Outcome of one format walk: the window holds the format, holds something
// else, or the stream failed under it.
enum class Walk { accepted, rejected, streamFault };

// Reads and forward seeks that must move exactly as asked; anything less is a
// fault of the stream.
struct WindowReader {
  Stream* stream;
  bool read(void* destination, uint32_t count) { return readExactly(stream, destination, count); }
  bool skip(uint64_t count) { return stream->seek(static_cast<int64_t>(count), seekCurrent); }
};

Walk walkPng(WindowReader in, uint64_t length) {
  if (length < sizeof kPngSignature) return Walk::rejected;
  uint8_t signature[sizeof kPngSignature];
  if (!in.read(signature, sizeof signature)) return Walk::streamFault;
  if (std::memcmp(signature, kPngSignature, sizeof signature) != 0) return Walk::rejected;

  uint64_t remaining = length - sizeof kPngSignature;
  uint32_t chunkIndex = 0;
  bool ihdrSeen = false;
  bool idatSeen = false;
  for (;;) {
    if (remaining < kPngChunkFrame) return Walk::rejected;
    remaining -= kPngChunkFrame;
    uint8_t header[8];
    if (!in.read(header, sizeof header)) return Walk::streamFault;
    const uint32_t chunkLength = readBe32(header);
    if (chunkLength > remaining) return Walk::rejected;
    if (!in.skip(chunkLength)) return Walk::streamFault;
    remaining -= chunkLength;
    uint8_t crc[4];  // not verified
    if (!in.read(crc, sizeof crc)) return Walk::streamFault;

    const uint8_t* type = header + 4;
    if (sameTag(type, "IHDR")) {
      if (ihdrSeen || chunkIndex != 0) return Walk::rejected;
      ihdrSeen = true;
    } else if (sameTag(type, "IDAT")) {
      idatSeen = true;
    } else if (sameTag(type, "IEND")) {
      // Whatever follows IEND is not looked at.
      return ihdrSeen && idatSeen ? Walk::accepted : Walk::rejected;
    }
    ++chunkIndex;
  }
}

Walk walkOgg(WindowReader in, uint64_t length) {
  uint64_t remaining = length;
  uint32_t pages = 0;
  for (;;) {
    // Up to 26 stray bytes after the last page are tolerated.
    if (remaining < kOggPageHeaderSize) return pages > 0 ? Walk::accepted : Walk::rejected;
    uint8_t header[kOggPageHeaderSize];
    if (!in.read(header, sizeof header)) return Walk::streamFault;
    if (!sameTag(header, "OggS") || header[kOggVersionOffset] != 0) return Walk::rejected;

    const uint32_t segments = header[kOggSegmentCountOffset];
    const uint64_t headerLength = kOggPageHeaderSize + segments;
    if (headerLength > remaining) return Walk::rejected;
    uint8_t table[255];
    if (segments > 0 && !in.read(table, segments)) return Walk::streamFault;
    remaining -= headerLength;

    uint64_t bodyLength = 0;
    for (uint32_t i = 0; i < segments; ++i) bodyLength += table[i];
    if (bodyLength > remaining) return Walk::rejected;
    if (!in.skip(bodyLength)) return Walk::streamFault;
    remaining -= bodyLength;
    ++pages;
  }
}

Walk walkWave(WindowReader in, uint64_t length) {
  if (length < kRiffHeaderSize) return Walk::rejected;
  uint8_t header[kRiffHeaderSize];
  if (!in.read(header, sizeof header)) return Walk::streamFault;
  if (!sameTag(header, "RIFF")) return Walk::rejected;
  const uint32_t riffSize = readLe32(header + 4);
  const uint64_t paddedRiffSize = static_cast<uint64_t>(riffSize) + (riffSize & 1);
  if (paddedRiffSize + kRiffChunkHeaderSize > length || riffSize < 4) return Walk::rejected;
  if (!sameTag(header + 8, "WAVE")) return Walk::rejected;

  uint64_t left = paddedRiffSize + kRiffChunkHeaderSize - kRiffHeaderSize;
  uint32_t chunkIndex = 0;
  bool formatSeen = false;
  bool dataSeen = false;
  while (left >= kRiffChunkHeaderSize) {
    uint8_t chunk[kRiffChunkHeaderSize];
    if (!in.read(chunk, sizeof chunk)) return Walk::streamFault;
    left -= kRiffChunkHeaderSize;
    const uint32_t size = readLe32(chunk + 4);
    const uint64_t paddedSize = static_cast<uint64_t>(size) + (size & 1);
    // A chunk that runs past the RIFF extent ends the walk uncounted.
    if (paddedSize > left) break;
    left -= paddedSize;
    if (sameTag(chunk, "fmt ")) {
      if (chunkIndex != 0 || formatSeen) return Walk::rejected;
      formatSeen = true;
    } else if (sameTag(chunk, "data")) {
      if (!formatSeen || dataSeen) return Walk::rejected;
      dataSeen = true;
    }
    if (!in.skip(paddedSize)) return Walk::streamFault;
    ++chunkIndex;
  }
  return formatSeen && dataSeen ? Walk::accepted : Walk::rejected;
}

// The frame the three checks share: measure the window, walk it, and put the
// stream back where it was.
bool checkStream(Stream* stream, uint64_t length, bool* errorFlag,
                 Walk (*walk)(WindowReader, uint64_t)) {
  bool fault = false;
  bool accepted = false;
  StreamWindow window;
  const WindowResult measured = measureWindow(stream, length, &window);
  if (measured == WindowResult::queryFailed && stream != nullptr) {
    fault = true;
  } else if (measured == WindowResult::ok) {
    PositionGuard guard(stream, window.start);
    const Walk outcome = walk(WindowReader{stream}, window.length);
    accepted = outcome == Walk::accepted;
    fault = outcome == Walk::streamFault;
    // A failed seek back raises the flag but leaves the decision standing.
    if (!guard.restore()) fault = true;
  }
  if (errorFlag != nullptr) *errorFlag = fault;
  return accepted;
}

}  // namespace

bool checkPngStream(Stream* stream, uint64_t length, bool* errorFlag) {
  return checkStream(stream, length, errorFlag, walkPng);
}

bool checkOggStream(Stream* stream, uint64_t length, bool* errorFlag) {
  return checkStream(stream, length, errorFlag, walkOgg);
}

bool checkWaveStream(Stream* stream, uint64_t length, bool* errorFlag) {
  return checkStream(stream, length, errorFlag, walkWave);
}

namespace {

// The content checks in their order of precedence, with the extension each
// gives and the message of a stream fault under it.
struct ContentCheck {
  bool (*check)(Stream*, uint64_t, bool*);
  RawContent content;
  const char* extension;
  const char* faultMessage;
};
constexpr ContentCheck kContentChecks[] = {
    {checkPngStream, RawContent::png, ".png", kPngCheckError},
    {checkOggStream, RawContent::ogg, ".ogg", kOggCheckError},
    {checkWaveStream, RawContent::wave, ".wav", kWaveCheckError},
};

const char* extensionOf(RawContent content) {
  for (const ContentCheck& check : kContentChecks) {
    if (check.content == content) return check.extension;
  }
  return nullptr;
}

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
bool copyToNewFile(PathManager* pathManager, const char* entryName, const char* extension,
                   Stream* source, uint64_t length, const FileTime* fileTime, ProgressSink* sink,
                   StatusContext* status, bool keepPartial, std::string* publishedPath = nullptr) {
  MemPtr<uint8_t> buffer = memAllocPtr(kCopyBlockSize);
  if (buffer == nullptr) {
    reportAllocFailure(status, kCopyBufferPurpose, kCopyBlockSize);
    return false;
  }
  OutputFilePtr output = pathManager->createOutputFile(entryName, extension);
  if (output == nullptr) {
    reportError(status, kNameError);
    return false;
  }
  showDestination(sink, output->path());
  if (!copyWindow(source, output.get(), buffer.get(), length, status)) {
    if (keepPartial) publishPartial(std::move(output));
    return false;
  }
  return publishWritten(std::move(output), fileTime, sink, status, kNameError, kCreateError,
                        publishedPath);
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
// source back: everything that can stop the entry early. `path` receives the
// output path once one is settled.
bool identifyAndWrite(PathManager* pathManager, const char* entryName, Stream* source,
                      uint64_t length, const FileTime* fileTime, ProgressSink* sink,
                      StatusContext* status) {
  RawContent content = RawContent::data;
  if (!identifyRawContent(source, length, &content, status)) return false;
  if (content == RawContent::bitmap) {
    return writeImage(pathManager, entryName, source, length, fileTime, sink, status);
  }
  return copyToNewFile(pathManager, entryName, extensionOf(content), source, length, fileTime,
                       sink, status, true);
}

}  // namespace

bool identifyRawContent(Stream* source, uint64_t length, RawContent* content,
                        StatusContext* status) {
  *content = RawContent::data;
  for (const ContentCheck& check : kContentChecks) {
    bool fault = false;
    const bool accepted = check.check(source, length, &fault);
    if (fault) {
      reportError(status, check.faultMessage);
      return false;
    }
    if (accepted) {
      *content = check.content;
      break;
    }
  }
  // A bitmap goes to the image output whatever the checks above found.
  bool bitmapFault = false;
  const bool bitmap = checkBitmapStream(source, length, nullptr, &bitmapFault);
  if (bitmapFault) {
    reportError(status, kBitmapCheckError);
    return false;
  }
  if (bitmap) *content = RawContent::bitmap;
  return true;
}

bool writeRawEntry(PathManager* pathManager, const char* entryName, Stream* source, uint64_t length,
                   const FileTime* fileTime, ProgressSink* sink, StatusContext* status) {
  if (pathManager == nullptr || entryName == nullptr || source == nullptr) return false;

  // The output file and copy buffer are released before the source is put
  // back.
  return overWindow(source, length, status, [&](uint64_t window) {
    return identifyAndWrite(pathManager, entryName, source, window, fileTime, sink, status);
  });
}

bool writeStoredEntry(PathManager* pathManager, const char* entryName, Stream* source,
                      uint64_t length, const FileTime* fileTime, ProgressSink* sink,
                      StatusContext* status, std::string* publishedPath) {
  if (pathManager == nullptr || entryName == nullptr || source == nullptr) return false;
  return overWindow(source, length, status, [&](uint64_t window) {
    return copyToNewFile(pathManager, entryName, nullptr, source, window, fileTime, sink, status,
                         false, publishedPath);
  });
}

bool writeUnchangedEntry(PathManager* pathManager, const char* entryName, Stream* source,
                         uint64_t length, const FileTime* fileTime, ProgressSink* sink,
                         StatusContext* status, std::string* publishedPath) {
  if (pathManager == nullptr || entryName == nullptr || source == nullptr) return false;
  return overWindow(source, length, status, [&](uint64_t window) {
    return copyToNewFile(pathManager, entryName, nullptr, source, window, fileTime, sink, status,
                         true, publishedPath);
  });
}

}  // namespace miroha
