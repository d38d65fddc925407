/*
 * Gives tests a small picture format, a PPM encoder and rows that count how often they are tried.
 * In ToySource, accept has to succeed before openEntryData, because it sets the size from which
 * the bitmap is built. openEntryData turns the top-down RGB pixels into a bottom-up BGR bitmap,
 * and encodePpm reverses both changes, so a toy picture's pixel bytes come out as expectedPpm
 * lists them. The opening functions and the decoder share the one object behind offers(), which
 * holds the counts and the decode hook.
 */
#include "support/toy_format.h"

#include <cstring>
#include <string>

#include "core/reporting.h"
#include "formats/bmp/bitmap_header.h"
#include "formats/entry_source.h"
#include "io/byte_order.h"
#include "io/memory_stream.h"
#include "io/stream_window.h"

namespace miroha::testing {
namespace {

constexpr char kToyMagic[] = "TOY1";

// A source of one entry: the picture as a 24-bit bottom-up bitmap.
class ToySource final : public EntrySource {
 public:
  static const SourceTexts kTexts;
  ToySource() : EntrySource(kTexts) {}

  bool openEntryData(uint32_t index, EntryData* out, StatusContext* status) override {
    if (index != 0 || out == nullptr) return false;
    if (offers().onToyDecode) offers().onToyDecode();
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 gives 15 pixel bytes and a
    // stride of 16.
    const uint32_t stride = (width_ * 3u + 3u) & ~3u;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Both dimensions come
    // from single bytes, so the largest size is 54 + 768 * 255 = 195894 and cannot overflow.
    const uint32_t size = 54 + stride * height_;
    MemPtr<uint8_t> block = memAllocPtr(size);
    if (block == nullptr) {
      reportAllocFailure(status, MessageId::sourcePurposeDecoder, size, "TOY");
      return false;
    }
    // Clearing the block sets the header fields not written below, compression among them, to
    // zero, and the row padding too.
    std::memset(block.get(), 0, size);
    uint8_t* b = block.get();
    b[0] = 'B';
    b[1] = 'M';
    writeLe32(b + 2, size);
    writeLe32(b + 10, 54);
    writeLe32(b + 14, 40);
    writeLe32(b + 18, width_);
    writeLe32(b + 22, height_);
    writeLe16(b + 26, 1);
    writeLe16(b + 28, 24);
    // Reading has to start at the first pixel on every call, wherever an earlier read left the
    // stream.
    if (!seekTo(sourceStream(), windowStart() + kToyHeader)) return false;
    for (uint32_t y = 0; y < height_; ++y) {
      // The first row read is the top one and goes last in the bitmap: with a height of 3, row 0
      // lands at 54 + 2 * stride.
      uint8_t* row = b + 54 + (height_ - 1 - y) * stride;
      for (uint32_t x = 0; x < width_; ++x) {
        uint8_t rgb[3];
        if (!readExactly(sourceStream(), rgb, 3)) {
          // The window was shorter than its header says.
          reportError(status, MessageId::sourceDecodeFailed, "TOY");
          return false;
        }
        row[x * 3] = rgb[2];
        row[x * 3 + 1] = rgb[1];
        row[x * 3 + 2] = rgb[0];
      }
    }
    // The stream takes the block's address before the move below empties `block`; `out` then holds
    // both.
    out->ownedStream = createMemoryStream(block.get(), size, accessRead);
    out->buffer = std::move(block);
    out->stream = out->ownedStream.get();
    out->size = size;
    return true;
  }
  char* entryName(uint32_t index) const override {
    return index == 0 || index == kContainerItself ? containerName() : nullptr;
  }
  uint32_t entryCount() const override { return 1; }
  bool entryTime(FileTime* outTime, uint32_t) const override { return containerTime(outTime); }

 protected:
  // Refuses a window shorter than the header, a wrong magic or a zero dimension. The pixel count
  // is not compared with the window length here; missing pixels surface as a decoding error in
  // openEntryData.
  bool accept(StatusContext*) override {
    uint8_t header[kToyHeader];
    if (windowLength() < kToyHeader || !readExactly(sourceStream(), header, kToyHeader) ||
        std::memcmp(header, kToyMagic, 4) != 0 || header[4] == 0 || header[5] == 0) {
      return false;
    }
    width_ = header[4];
    height_ = header[5];
    return true;
  }

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

const SourceTexts ToySource::kTexts = labelledSourceTexts("TOY");

EntrySource* openToy(const char* name, Stream* stream, uint64_t length, const FileTime* time,
                     StatusContext* status) {
  // Counted before the header is looked at, so input that turns out not to be a toy picture counts
  // as well.
  ++offers().toy;
  return createSource<ToySource>(name, stream, length, time, status);
}

WorkMemory toyMemory(const uint8_t* head, size_t available, uint64_t size) {
  // The length test comes first so that memcmp never reads past a short head.
  if (available < 4 || std::memcmp(head, kToyMagic, 4) != 0) return {};
  return WorkMemory{size * 3, size * 3};
}

const WalkTexts kToyWalkTexts = labelledWalkTexts("TOY");

const InputFormat kToyFormat = {.name = "TOY",
                                .kind = "toy",
                                .label = "TOY",
                                .role = FormatRole::picture,
                                .places = kArchiveEntry,
                                .createSource = openToy,
                                .walkTexts = &kToyWalkTexts,
                                .memoryEstimate = toyMemory};

bool encodePpm(Stream* out, Stream* bitmap, uint64_t length, const OutputOptions&) {
  LoadedBitmap loaded;
  bool fault = false;
  if (!loadBitmap(bitmap, length, &loaded, &fault)) return false;
  // The position is restored before the format check, so a bitmap refused below leaves the stream
  // there too.
  seekTo(bitmap, loaded.savedPosition);
  const uint8_t* b = loaded.bytes;
  const int32_t width = static_cast<int32_t>(readLe32(b + 18));
  const int32_t height = static_cast<int32_t>(readLe32(b + 22));
  // A negative height marks a top-down bitmap, which the row order below does not handle.
  if (readLe16(b + 28) != 24 || width <= 0 || height <= 0) return false;
  const uint32_t stride = (static_cast<uint32_t>(width) * 3u + 3u) & ~3u;
  std::string header = "P6\n";
  header += std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  if (!writeExactly(out, header.data(), static_cast<uint32_t>(header.size()))) return false;
  for (int32_t y = 0; y < height; ++y) {
    // Pixels start at the offset stored in the header, and the last stored row is written first.
    // The inner loop stops at `width`, so padding never reaches the output.
    const uint8_t* row = b + readLe32(b + 10) + static_cast<uint32_t>(height - 1 - y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t rgb[3] = {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
      if (!writeExactly(out, rgb, 3)) return false;
    }
  }
  return true;
}

const ImageEncoder kPpmEncoder = {"ppm", "PPM", ".ppm", false, encodePpm};

// Rows that count their offers and take nothing.
EntrySource* countContainer(const char*, Stream*, uint64_t, const FileTime*, StatusContext*) {
  ++offers().container;
  return nullptr;
}
EntrySource* countPicture(const char*, Stream*, uint64_t, const FileTime*, StatusContext*) {
  ++offers().picture;
  return nullptr;
}
const WalkTexts kCountingWalkTexts = labelledWalkTexts("COUNT");

}  // namespace

Bytes toyPicture(uint8_t width, uint8_t height, uint8_t seed) {
  Bytes bytes{'T', 'O', 'Y', '1', width, height};
  for (uint32_t i = 0; i < uint32_t{width} * height * 3; ++i) {
    // Values wrap at 256: a seed of 250 gives 250, 1, 8.
    bytes.push_back(static_cast<uint8_t>(seed + i * 7));
  }
  return bytes;
}

// `toy` must hold a whole picture, as toyPicture makes it, since its size bytes are used
// unchecked. A 2 x 1 picture gives the header "P6\n2 1\n255\n" and then bytes 6 to 11 unchanged.
Bytes expectedPpm(const Bytes& toy) {
  std::string header = "P6\n";
  header += std::to_string(toy[4]) + " " + std::to_string(toy[5]) + "\n255\n";
  Bytes ppm(header.begin(), header.end());
  ppm.insert(ppm.end(), toy.begin() + kToyHeader,
             toy.begin() + kToyHeader + size_t{toy[4]} * toy[5] * 3);
  return ppm;
}

const InputFormat& toyFormat() { return kToyFormat; }

std::vector<InputFormat> formatsWithToy() {
  std::vector<InputFormat> formats;
  for (const InputFormat& format : standardInputFormats()) {
    formats.push_back(format);
    // Without a row named exactly "GRP" the toy is not added at all.
    if (std::strcmp(format.name, "GRP") == 0) formats.push_back(kToyFormat);
  }
  return formats;
}

const ImageEncoder& ppmEncoder() { return kPpmEncoder; }

// The counts are atomic but onToyDecode is not, so it must be set while no other thread is
// decoding. Nothing here resets either.
Offers& offers() {
  static Offers counts;
  return counts;
}

std::vector<InputFormat> countingFormats() {
  const InputFormat container = {.name = "COUNTING ARCHIVE",
                                 .kind = "counting-archive",
                                 .label = "COUNT",
                                 .role = FormatRole::container,
                                 .places = kArchiveEntry,
                                 .createSource = countContainer,
                                 .walkTexts = &kCountingWalkTexts};
  // Starting from a copy keeps the label, places and walk texts the same in both rows.
  InputFormat picture = container;
  picture.name = "COUNTING PICTURE";
  picture.kind = "counting-picture";
  picture.role = FormatRole::picture;
  picture.createSource = countPicture;
  std::vector<InputFormat> formats = {container, picture};
  for (const InputFormat& format : formatsWithToy()) formats.push_back(format);
  return formats;
}

}  // namespace miroha::testing
