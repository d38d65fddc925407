// The bitmap normaliser and the PNG encoder on any bytes, written to memory.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "formats/bmp/bitmap.h"
#include "formats/png/png_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miroha;
  std::vector<uint8_t> bytes(data, data + size);
  StreamPtr in = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  if (in == nullptr) return 0;
  // Output goes to a fixed buffer; a bitmap too large for it fails its write.
  static std::vector<uint8_t> sink(8 << 20);
  bool error = false;
  if (!checkBitmapStream(in.get(), kToEnd, nullptr, &error)) return 0;
  fuzz::requirePosition(in.get(), 0);
  streamBitmapHasAlpha(in.get(), kToEnd, &error);
  fuzz::requirePosition(in.get(), 0);
  {
    StreamPtr out = createMemoryStream(sink.data(), sink.size(), accessWrite);
    writeBmpFromStream(out.get(), in.get(), kToEnd);
    fuzz::requirePosition(in.get(), 0);
  }
  {
    StreamPtr out = createMemoryStream(sink.data(), sink.size(), accessWrite);
    writePngFromStream(out.get(), in.get(), kToEnd, 1);
    fuzz::requirePosition(in.get(), 0);
  }
  return 0;
}
