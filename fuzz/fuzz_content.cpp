// The PNG, Ogg, RIFF-WAVE and bitmap content checks on any bytes.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "formats/bmp/bitmap.h"
#include "formats/ogg/ogg_check.h"
#include "formats/png/png_check.h"
#include "formats/wave/wave_check.h"
#include "output/raw_output.h"

// Runs the four content checks in turn over one shared memory stream. Each must put the stream
// back where it found it, because the next check reads from there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miroha;
  std::vector<uint8_t> bytes(data, data + size);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  if (stream == nullptr) return 0;
  // With more than 4 bytes the checks begin 0 to 3 bytes in, so one that rewinds to 0 instead of
  // its start is caught: a first byte of 7 starts at 3.
  const uint64_t start = size > 4 ? data[0] % 4 : 0;
  stream->seek(static_cast<int64_t>(start), seekBegin);
  bool error = false;
  checkPngStream(stream.get(), kToEnd, &error);
  fuzz::requirePosition(stream.get(), start);
  checkOggStream(stream.get(), kToEnd, &error);
  fuzz::requirePosition(stream.get(), start);
  checkWaveStream(stream.get(), kToEnd, &error);
  fuzz::requirePosition(stream.get(), start);
  checkBitmapStream(stream.get(), size / 2, nullptr, &error);
  fuzz::requirePosition(stream.get(), start);
  return 0;
}
