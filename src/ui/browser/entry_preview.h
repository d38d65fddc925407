// What the preview pane shows of an entry, decoded in memory from the
// entry's bytes by the code the conversion uses: pictures as their format's
// row decodes them to a bitmap (a picture format's source, a bitmap itself,
// a PNG through its reader), normalised by the bitmap normaliser (the
// pixels the writers take); sounds through the sound decoders, text from
// CP932 (or UTF-8), and the bytes themselves. Nothing is written anywhere.
// Runs on any thread.
#pragma once

#include <QImage>

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "formats/input_format.h"

namespace miroha {
struct EntryData;
struct InputFormat;
}  // namespace miroha

namespace miroha::ui::browser {

// What a picture is, besides its pixels.
struct PictureInfo {
  int width = 0;
  int height = 0;
  int depth = 0;  // bits per pixel as stored (the GRP's, the bitmap's)
  bool hasAlpha = false;
  bool runLength = false;  // an RLE bitmap
  QString format;          // the format's label: "GRP", "BMP", "PNG"
  // The image holds the rows bottom row first, as the bitmap stores them
  // (so that a large picture is not copied to turn it); see topRowFirst.
  bool bottomUp = false;
};

// A picture's pixels as the conversion writes them (opaque where the picture
// has no alpha), in rows as `info->bottomUp` says. False with `error` (the
// core's message, worded) when the bytes are no picture of `format` (a row
// that showsAsPicture) or cannot be decoded.
bool decodePicture(const InputFormat& format, const uint8_t* bytes, uint64_t size, QImage* image,
                   PictureInfo* info, QString* error);
// The same for a bitmap the entry plan decoded already (`bitmap`, whose
// block the image may take over), of a picture of `format`.
bool pictureOfBitmap(const InputFormat& format, EntryData& bitmap, QImage* image, PictureInfo* info,
                     QString* error);
// What an entry is, for the preview and the thumbnails: as the tree knows it
// (`known`), or as the entry plan tells it from the bytes.
struct ToldEntry {
  bool known = false;
  const InputFormat* format = nullptr;  // the row that takes it; null: other data
  const char* kind = nullptr;           // as `list --json` says it
  bool kept = false;                    // kept as stored by the bomb guard
  // Other data a picture format refused: its reason (see Node::damage).
  QString damage;
  // Whether it shows as a picture, which a bomb kept as stored does not.
  bool picture() const;
};

// The picture of an entry's whole bytes (`name` CP932). An entry not known
// yet is told by the entry plan with `formats` first (`told` gets what it
// is), which decodes a picture once. True with the image when the entry
// shows as a picture and decodes; false otherwise, with `error` set for a
// picture that does not decode.
bool decodeEntryPicture(const uint8_t* bytes, uint64_t size, const std::string& name,
                        InputFormatTable formats, ToldEntry* told, QImage* image, PictureInfo* info,
                        QString* error);

// A decoded image with its top row first.
QImage topRowFirst(const QImage& image, const PictureInfo& info);

// Text.
enum class TextEncoding : uint8_t { cp932, utf8 };
// Whether the bytes read as text in `encoding`: they decode completely, and
// hold no NUL and no control character other than tab, line feed, form
// feed and carriage return. CP932 goes through the conversion's own text
// test and decoder (formats/text/cp932_text.h), so what shows as text is
// what `--text utf-8` writes.
bool decodeText(const uint8_t* bytes, uint64_t size, TextEncoding encoding, QString* text);

// The bytes as a hex listing: offset, `perLine` bytes (16 or 8) in hex, the
// same as ASCII (other bytes as '.'), one line per `perLine`.
QString hexListing(const uint8_t* bytes, uint64_t size, unsigned perLine = 16);

// How long a sound lasts, for the preview's label and the tests.
struct SoundInfo {
  int64_t durationMs = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bits = 0;
};

}  // namespace miroha::ui::browser
