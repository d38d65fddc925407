#include "support/bmp_builder.h"

#include <algorithm>

#include "io/memory_stream.h"
#include "output/png_encoder.h"
#include "support/pak_builder.h"

namespace miroha::testing {

std::vector<uint8_t> buildBmp(const GrpPicture& picture) {
  const uint32_t rowBytes = picture.rowBytes();
  const uint32_t stride = (rowBytes + 3) & ~3u;
  const uint32_t height = static_cast<uint32_t>(picture.height);
  const uint32_t paletteBytes = picture.bitsPerPixel == 8 ? 1024 : 0;
  const uint32_t offBits = 54 + paletteBytes;
  std::vector<uint8_t> bmp(offBits + static_cast<size_t>(stride) * height, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  putU32(bmp, 2, static_cast<uint32_t>(bmp.size()));
  putU32(bmp, 10, offBits);
  putU32(bmp, 14, 40);
  putU32(bmp, 18, static_cast<uint32_t>(picture.width));
  putU32(bmp, 22, height);
  putU16(bmp, 26, 1);
  putU16(bmp, 28, static_cast<uint16_t>(picture.bitsPerPixel));
  putU32(bmp, 34, stride * height);
  std::copy_n(picture.palette.begin(), std::min<size_t>(paletteBytes, picture.palette.size()),
              bmp.begin() + 54);
  for (uint32_t y = 0; y < height; ++y) {
    std::copy_n(picture.pixels.begin() + static_cast<ptrdiff_t>(y) * rowBytes, rowBytes,
                bmp.begin() + offBits + static_cast<ptrdiff_t>(height - 1 - y) * stride);
  }
  return bmp;
}

std::vector<uint8_t> pngFromBmp(const std::vector<uint8_t>& bmp, int32_t level) {
  std::vector<uint8_t> out(bmp.size() * 2 + 4096);
  StreamPtr stream = createMemoryStream(out.data(), out.size(), accessWrite);
  if (!writePngFromMemory(stream.get(), bmp.data(), bmp.size(), level)) return {};
  uint64_t size = 0;
  stream->tell(&size);
  out.resize(size);
  return out;
}

}  // namespace miroha::testing
