#include "output/image_output.h"

#include <cstdio>

#include "core/memory.h"
#include "core/reporting.h"
#include "io/file_stream.h"
#include "io/path_manager.h"
#include "io/stream.h"
#include "output/bitmap_alpha.h"
#include "output/bmp_writer.h"
#include "output/png_encoder.h"
#include "platform/file_system.h"

namespace miroha {
namespace {

constexpr char kStreamCreateError[] = "出力ファイルストリームの構築エラー(画像出力)";
constexpr char kAlphaCheckError[] = "ビットマップ内のアルファチャネル存在確認時のエラー(画像出力)";
constexpr char kUnknownFormat[] = "不明なフォーマット指定(画像出力): ";
constexpr char kPathError[] = "出力パスの確定エラー(画像出力)";
constexpr char kOpenError[] = "出力ファイルストリームのオープンエラー(画像出力): ";
constexpr char kWriteError[] = "ストリームへの出力エラー(画像出力): ";

constexpr char kBmpExtension[] = ".bmp";
constexpr char kPngExtension[] = ".png";

}  // namespace

void stampFileTime(const char* path, const FileTime& fileTime) {
  // The file is found as the output stream found it, so that a name relative
  // to the executable's directory stamps the file that was written.
  MemPtr<char> resolved(resolvePath(path, false));
  if (resolved != nullptr) platform::setFileModificationTime(resolved.get(), fileTime);
}

bool writeImage(PathManager* pathManager, const char* entryName, Stream* source, uint64_t length,
                const FileTime* fileTime, ProgressSink* sink, StatusContext* status) {
  if (pathManager == nullptr || entryName == nullptr || source == nullptr) return false;

  StreamPtr output = createFileStream();
  if (output == nullptr) {
    reportError(status, kStreamCreateError);
    return false;
  }

  // Settle BMP or PNG before any path is formed, so that a refused setting or
  // a failing alpha test leaves nothing behind in the output tree.
  int32_t format = imageFormat(sink);
  if (format == kImageFormatPngIfAlpha) {
    bool streamFault = false;
    const bool hasAlpha = streamBitmapHasAlpha(source, length, &streamFault);
    if (streamFault) {
      reportError(status, kAlphaCheckError);
      return false;
    }
    format = hasAlpha ? kImageFormatPng : kImageFormatBmp;
  }
  if (format != kImageFormatBmp && format != kImageFormatPng) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(format));
    reportError2(status, kUnknownFormat, hex);
    return false;
  }
  const bool png = format == kImageFormatPng;

  MemPtr<char> path(pathManager->createOutputFile(entryName, png ? kPngExtension : kBmpExtension));
  if (path == nullptr) {
    reportError(status, kPathError);
    return false;
  }
  showDestination(sink, path.get());

  bool result = false;
  if (!output->open(path.get(), accessWrite, createAlways)) {
    reportError2(status, kOpenError, path.get());
  } else {
    const bool written =
        png ? writePngFromStream(output.get(), source, length, compressionLevel(sink))
            : writeBmpFromStream(output.get(), source, length);
    if (written) {
      addWritten(sink, 1);
      result = true;
    } else {
      // The partly written file stays, without the entry's time.
      reportError2(status, kWriteError, path.get());
    }
  }
  output->close();
  output.reset();

  // The entry's time goes on the finished file only; a failure here does not
  // change the result.
  if (result && fileTime != nullptr) stampFileTime(path.get(), *fileTime);
  return result;
}

}  // namespace miroha
