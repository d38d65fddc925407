#include "output/image_output.h"

#include <cstdio>

#include "core/environment_faults.h"
#include "core/memory.h"
#include "core/reporting.h"
#include "io/path_manager.h"
#include "io/stream.h"
#include "formats/bmp/bitmap_alpha.h"
#include "formats/bmp/bmp_writer.h"
#include "formats/png/png_encoder.h"
#include "output/publish.h"

namespace miroha {
namespace {

constexpr char kAlphaCheckError[] = "ビットマップ内のアルファチャネル存在確認時のエラー(画像出力)";
constexpr char kUnknownFormat[] = "不明なフォーマット指定(画像出力): ";
constexpr char kPathError[] = "出力パスの確定エラー(画像出力)";
constexpr char kOpenError[] = "出力ファイルストリームのオープンエラー(画像出力): ";
constexpr char kWriteError[] = "ストリームへの出力エラー(画像出力): ";

constexpr char kBmpExtension[] = ".bmp";
constexpr char kPngExtension[] = ".png";

}  // namespace

bool writeImage(PathManager* pathManager, const char* entryName, Stream* source, uint64_t length,
                const FileTime* fileTime, ProgressSink* sink, StatusContext* status) {
  if (pathManager == nullptr || entryName == nullptr || source == nullptr) return false;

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

  OutputFilePtr output =
      pathManager->createOutputFile(entryName, png ? kPngExtension : kBmpExtension);
  if (output == nullptr) {
    reportError(status, kPathError);
    return false;
  }
  showDestination(sink, output->path());

  const EnvironmentFaults before = environmentFaults();
  const bool written =
      png ? writePngFromStream(output.get(), source, length, compressionLevel(sink))
          : writeBmpFromStream(output.get(), source, length);
  if (!written) {
    reportError2(status, kWriteError, output->path());
    // When the machine failed (a write, a read, the heap) the partly written
    // file stays, without the entry's time, as far as it got. When the bitmap
    // itself could not be converted, nothing of the attempt stays: the caller
    // may keep the entry's bytes instead.
    if (environmentFailedSince(before)) publishPartial(std::move(output));
    return false;
  }
  // The entry's time goes on the finished file only.
  return publishWritten(std::move(output), fileTime, sink, status, kPathError, kOpenError);
}

}  // namespace miroha
