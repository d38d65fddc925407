#include "ui/browser/entry_preview.h"

#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/reporting.h"
#include "formats/bmp/bitmap.h"
#include "formats/entry_source.h"
#include "formats/input_format.h"
#include "formats/text/cp932_text.h"
#include "i18n/catalogue.h"
#include "i18n/log_line.h"
#include "io/byte_order.h"
#include "io/memory_stream.h"
#include "io/stream_window.h"
#include "ui/browser/browser_texts.h"
#include "walk/entry_plan.h"

namespace miroha::ui::browser {
namespace {

QString recordedError(const StatusContext* status, const char* fallbackKey) {
  if (status != nullptr && hasError(status)) {
    return QString::fromStdString(i18n::logLine(recordOfStatus(status, nullptr)));
  }
  return browserText(fallbackKey);
}

// Whether a bitmap's pixels are blue, green, red (and a fourth byte) as
// stored: 24 or 32 bits, BI_RGB.
bool plainTrueColour(const BitmapHeader& header) {
  return header.compression == kBiRgb && (header.bitCount == 24 || header.bitCount == 32);
}

// The rows of a bitmap as an image that owns the block they lie in.
void freeBlock(void* block) { memFree(block); }

// The bitmap in the window of `stream` (a whole BMP file) as the writers
// take it: normalised to 32 bits, its alpha as the alpha test decides. Plain
// 24- and 32-bit rows are taken as they are; every other kind goes through
// the normaliser's conversion to 32 bits first. The image takes over the
// block the rows lie in where it can: a copy the normaliser made, or
// `owner`'s (optional), the block under the stream.
bool bitmapToImage(Stream* stream, uint64_t size, MemPtr<uint8_t>* owner, QImage* image,
                   PictureInfo* info) {
  if (stream == nullptr) return false;
  LoadedBitmap loaded;
  if (!loadBitmap(stream, size, &loaded, nullptr)) return false;
  seekTo(stream, loaded.savedPosition);
  const uint8_t* header = loaded.bytes + kBitmapFileHeaderSize;
  BitmapHeader parsed;
  if (!parseBitmapHeader(header, &parsed)) return false;
  const uint8_t* bits = header + bitmapHeaderSize(header);
  const bool alpha = bitmapHasAlpha(header, bits);
  const int width = parsed.width;
  const int rows = static_cast<int>(parsed.rows);
  // The rows to read, bottom row first, with their stride and pixel size.
  BitmapBlock converted;
  const uint8_t* pixels = bits;
  uint64_t stride = parsed.stride;
  uint32_t bytesPerPixel = parsed.bitCount / 8;
  bool bottomUp = parsed.height > 0;
  if (!plainTrueColour(parsed)) {
    if (!convertTo32Bit(header, bits, &converted)) return false;
    const uint8_t* convertedInfo = converted.block.get() + kBitmapFileHeaderSize;
    pixels = convertedInfo + bitmapHeaderSize(convertedInfo);
    stride = uint64_t(width) * 4;
    bytesPerPixel = 4;
    bottomUp = true;
  }
  // The rows as they lie in memory, in the QImage format of their bytes
  // (blue, green, red and alpha is ARGB32 on this byte order; without alpha
  // the fourth byte is left out). The image takes the block that holds them
  // over, so that a large picture is not copied once more; rows stored
  // bottom row first stay so (see PictureInfo::bottomUp).
  const QImage::Format format = bytesPerPixel == 3 ? QImage::Format_BGR888
                                : alpha            ? QImage::Format_ARGB32
                                                   : QImage::Format_RGB32;
  if (stride > uint64_t(std::numeric_limits<qsizetype>::max())) return false;
  QImage out;
  const auto taken = [&](MemPtr<uint8_t>& holder) {
    out = QImage(const_cast<uint8_t*>(pixels), width, rows, static_cast<qsizetype>(stride), format,
                 freeBlock, holder.get());
    if (!out.isNull()) holder.release();
  };
  if (converted.block != nullptr) {
    taken(converted.block);
  } else if (loaded.block != nullptr) {
    taken(loaded.block);  // the pixels were gathered into a copy of its own
  } else if (owner != nullptr && *owner != nullptr) {
    taken(*owner);
  } else {
    out = QImage(pixels, width, rows, static_cast<qsizetype>(stride), format).copy();
  }
  if (out.isNull()) return false;
  *image = std::move(out);
  info->bottomUp = bottomUp;
  info->width = width;
  info->height = rows;
  info->depth = parsed.bitCount;
  info->hasAlpha = alpha;
  info->runLength = isRleBitmap(parsed);
  return true;
}

bool isTextCharacter(char16_t c) {
  return c >= 0x20 || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

bool pictureOfBitmap(const InputFormat& format, EntryData& bitmap, QImage* image, PictureInfo* info,
                     QString* error) {
  *info = PictureInfo{};
  // A bitmap the image takes over when it is the bitmap's own block; one in
  // someone else's memory is copied.
  if (!bitmapToImage(bitmap.stream, bitmap.size,
                     bitmap.ownedStream != nullptr ? &bitmap.buffer : nullptr, image, info)) {
    *error = browserText("browser.preview.not-picture");
    return false;
  }
  info->format = QString::fromLatin1(format.label);
  return true;
}

bool decodePicture(const InputFormat& format, const uint8_t* bytes, uint64_t size, QImage* image,
                   PictureInfo* info, QString* error) {
  *info = PictureInfo{};
  const StatusPtr status(createStatusContext(0));
  StreamPtr stream = createMemoryStream(const_cast<uint8_t*>(bytes), size, accessRead);
  if (status.get() == nullptr || stream == nullptr) {
    *error = browserText("browser.preview.out-of-memory");
    return false;
  }
  EntryData bitmap;
  if (!decodeToBitmap(format, stream.get(), size, &bitmap, status.get())) {
    *error = recordedError(status.get(), "browser.preview.not-picture");
    return false;
  }
  return pictureOfBitmap(format, bitmap, image, info, error);
}

bool ToldEntry::picture() const { return format != nullptr && !kept && showsAsPicture(*format); }

bool decodeEntryPicture(const uint8_t* bytes, uint64_t size, const std::string& name,
                        InputFormatTable formats, ToldEntry* told, QImage* image, PictureInfo* info,
                        QString* error) {
  if (!told->known) {
    StreamPtr stream = createMemoryStream(const_cast<uint8_t*>(bytes), size, accessRead);
    const StatusPtr status(createStatusContext(0));
    if (stream == nullptr || status.get() == nullptr) {
      *error = browserText("browser.preview.out-of-memory");
      return false;
    }
    EntryData data;
    data.stream = stream.get();
    data.size = size;
    PlanRequest request;
    request.formats = formats;
    request.depth = PlanDepth::output;
    request.keepSource = true;
    EntryPlan plan;
    planEntry(data, name.c_str(), nullptr, request, &plan, status.get());
    // The bitmap, in memory of its own, stays; a source over this stream goes.
    plan.source.reset();
    *told = ToldEntry{true, plan.format, plan.kind(), static_cast<bool>(plan.kept), QString()};
    if (plan.likely) {
      told->damage = QString::fromStdString(i18n::wordRefusal(refusalRecord(plan.likely)));
    }
    if (told->picture() && plan.bitmap.stream != nullptr) {
      return pictureOfBitmap(*told->format, plan.bitmap, image, info, error);
    }
  }
  // Known to be a picture (or one whose plan failed, which decoding tells).
  return told->picture() && decodePicture(*told->format, bytes, size, image, info, error);
}

QImage topRowFirst(const QImage& image, const PictureInfo& info) {
  return info.bottomUp ? image.mirrored(false, true) : image;
}

bool decodeText(const uint8_t* bytes, uint64_t size, TextEncoding encoding, QString* text) {
  QString decoded;
  if (encoding == TextEncoding::utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    decoded = decoder.decode(QByteArrayView(bytes, static_cast<qsizetype>(size)));
    if (decoder.hasError()) return false;
  } else {
    // The conversion's own test and decoder of CP932 text.
    Cp932TextDecoder decoder;
    std::string utf8;
    if (!decoder.feed(bytes, static_cast<size_t>(size), &utf8) || !decoder.finish()) return false;
    decoded = QString::fromStdString(utf8);
  }
  for (const QChar c : decoded) {
    if (!isTextCharacter(c.unicode())) return false;
  }
  *text = std::move(decoded);
  return true;
}

QString hexListing(const uint8_t* bytes, uint64_t size, unsigned perLine) {
  static const char kDigits[] = "0123456789abcdef";
  const uint64_t step = perLine == 8 ? 8 : 16;
  QString listing;
  listing.reserve(static_cast<qsizetype>((size / step + 1) * (step * 4 + 14)));
  for (uint64_t line = 0; line < size; line += step) {
    char text[96];
    int at = std::snprintf(text, sizeof text, "%08llx  ", static_cast<unsigned long long>(line));
    for (uint64_t i = 0; i < step; ++i) {
      if (line + i < size) {
        text[at++] = kDigits[bytes[line + i] >> 4];
        text[at++] = kDigits[bytes[line + i] & 15];
      } else {
        text[at++] = ' ';
        text[at++] = ' ';
      }
      text[at++] = ' ';
      if (i == step / 2 - 1) text[at++] = ' ';
    }
    text[at++] = ' ';
    for (uint64_t i = 0; i < step && line + i < size; ++i) {
      const uint8_t b = bytes[line + i];
      text[at++] = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    }
    text[at++] = '\n';
    listing += QLatin1String(text, at);
  }
  return listing;
}

}  // namespace miroha::ui::browser
