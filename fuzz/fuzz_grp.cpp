// GRP detection and decoding on any bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/grp/grp.h"
#include "fuzz_support.h"
#include "formats/bmp/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miroha;
  fuzz::StatusOwner owner;
  std::vector<uint8_t> bytes(data, data + size);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  if (stream == nullptr) return 0;
  GrpDecoder* decoder = createGrpDecoder("fuzz.grp", stream.get(), kToEnd, nullptr, owner.status);
  fuzz::requirePosition(stream.get(), 0);
  if (decoder != nullptr) {
    EntryData bitmap;
    if (decoder->openEntryData(0, &bitmap, owner.status)) {
      // What the decoder builds must be a bitmap the writers accept.
      if (!checkBitmapMemory(bitmap.buffer.get(), bitmap.size, nullptr)) std::abort();
    }
    destroySource(decoder, owner.status);
    fuzz::requirePosition(stream.get(), 0);
  }
  return 0;
}
