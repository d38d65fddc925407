#include "formats/webp/webp_encoder.h"

#include <webp/encode.h>

#include <algorithm>

#include "core/memory.h"
#include "formats/bmp/bitmap.h"
#include "io/stream.h"
#include "io/stream_window.h"

namespace miroha {
namespace {

constexpr int kDefaultPreset = 6;
// The preset of each level, 0 to 12.
constexpr int kPresetOfLevel[kHighestCompressionLevel + 1] = {0, 1, 1, 2, 3, 3, 4,
                                                              5, 5, 6, 7, 8, 9};
// The most one write hands the output stream.
constexpr size_t kLargestWrite = size_t{1} << 30;

// webpWorkMemory's figures (see the header).
constexpr uint64_t kHistogramBytesPerPixel = 1152;
constexpr uint64_t kHistogramCeiling = uint64_t{48} << 20;
constexpr uint64_t kPictureBytesPerPixel = 4;
constexpr uint64_t kWorkBytesPerPixel = 56;
constexpr uint64_t kFixedState = uint64_t{1} << 20;

// libwebp's writer: the file's bytes go straight to the output stream, whose
// pointer the picture carries. 0 stops the encoding.
int writeToStream(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<Stream*>(picture->custom_ptr);
  while (size > 0) {
    const size_t part = std::min(size, kLargestWrite);
    if (!writeExactly(out, data, static_cast<uint32_t>(part))) return 0;
    data += part;
    size -= part;
  }
  return 1;
}

// A picture over ARGB words of our own, allocated through the memory
// functions so that running out of memory for them counts as the heap's
// failure. libwebp never owns them; WebPPictureFree releases only what
// libwebp attached to the picture while encoding.
class ArgbPicture {
 public:
  ArgbPicture() = default;
  ~ArgbPicture() {
    if (initialised_) WebPPictureFree(&picture_);
  }
  ArgbPicture(const ArgbPicture&) = delete;
  ArgbPicture& operator=(const ArgbPicture&) = delete;

  // False when libwebp is not the version it was built against or the
  // pixels cannot be had.
  bool allocate(uint32_t width, uint32_t height) {
    if (!WebPPictureInit(&picture_)) return false;
    initialised_ = true;
    pixels_ = memAllocPtr<uint32_t>(size_t{width} * height * sizeof(uint32_t));
    if (!pixels_) return false;
    picture_.use_argb = 1;
    picture_.width = static_cast<int>(width);
    picture_.height = static_cast<int>(height);
    picture_.argb = pixels_.get();
    picture_.argb_stride = static_cast<int>(width);
    return true;
  }
  WebPPicture* picture() { return &picture_; }
  uint32_t* row(uint32_t y) { return pixels_.get() + size_t{y} * picture_.argb_stride; }

 private:
  WebPPicture picture_{};
  bool initialised_ = false;
  MemPtr<uint32_t> pixels_;
};

// The bitmap's pixels into the picture, top row first, as ARGB words. The
// bitmap is first brought to its canonical 32 bits (colour tables, run
// lengths and channel masks resolved); its fourth bytes are the alpha when
// it has an alpha channel, otherwise every pixel is opaque. The converted
// copy is gone once this returns, before libwebp takes its own memory.
bool fillPicture(const uint8_t* info, const uint8_t* bits, ArgbPicture* picture) {
  BitmapBlock converted;
  if (!convertTo32Bit(info, bits, &converted)) return false;
  const uint8_t* info32 = converted.block.get() + kBitmapFileHeaderSize;
  const uint8_t* pixels = info32 + kBitmapInfoHeaderSize;
  BitmapHeader header;
  if (!parseBitmapHeader(info32, &header)) return false;
  const bool hasAlpha = bitmapHasAlpha(info32, pixels);
  const uint32_t width = static_cast<uint32_t>(header.width);
  const uint32_t rows = header.rows;
  if (!picture->allocate(width, rows)) return false;
  for (uint32_t y = 0; y < rows; ++y) {
    // The converted rows are bottom-up.
    const uint8_t* source = pixels + size_t{rows - 1 - y} * header.stride;
    uint32_t* target = picture->row(y);
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* pixel = source + size_t{x} * 4;
      const uint32_t alpha = hasAlpha ? pixel[3] : 0xFFu;
      target[x] = alpha << 24 | uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0];
    }
  }
  return true;
}

bool encodeBitmap(Stream* out, const uint8_t* block, uint64_t length, int32_t level) {
  if (!checkBitmapMemory(block, length, nullptr)) return false;
  const uint8_t* info = block + kBitmapFileHeaderSize;
  BitmapHeader header;
  if (!parseBitmapHeader(info, &header)) return false;
  if (static_cast<uint32_t>(header.width) > kWebpLargestSide || header.rows > kWebpLargestSide) {
    return false;
  }

  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, webpPresetFor(level))) {
    return false;
  }
  // Keep the colour under fully transparent pixels: libwebp would otherwise
  // change it to whatever packs best.
  config.exact = 1;
  if (!WebPValidateConfig(&config)) return false;

  ArgbPicture picture;
  if (!fillPicture(info, info + header.headerSize, &picture)) return false;
  picture.picture()->writer = writeToStream;
  picture.picture()->custom_ptr = out;
  return WebPEncode(&config, picture.picture()) != 0;
}

}  // namespace

int webpPresetFor(int32_t level) {
  if (level < 0 || level > kHighestCompressionLevel) return kDefaultPreset;
  return kPresetOfLevel[level];
}

bool encodeWebp(Stream* out, Stream* bitmap, uint64_t length, const OutputOptions& options) {
  if (out == nullptr || bitmap == nullptr) return false;
  LoadedBitmap loaded;
  if (!loadBitmap(bitmap, length, &loaded, nullptr)) return false;
  bool result = encodeBitmap(out, loaded.bytes, loaded.total, options.compressionLevel);
  if (!seekTo(bitmap, loaded.savedPosition)) result = false;
  return result;
}

uint64_t webpWorkMemory(uint64_t width, uint64_t rows, uint32_t) {
  const uint64_t pixels = width * rows;
  return std::min(kHistogramBytesPerPixel * pixels, kHistogramCeiling) +
         (kPictureBytesPerPixel + kWorkBytesPerPixel) * pixels + kFixedState;
}

}  // namespace miroha
