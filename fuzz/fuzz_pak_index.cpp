// The archive index reader on any bytes: no crash, the stream put back, and
// the entry operations safe on every index an accepted archive reports.
#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "formats/pak/pak.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miroha;
  fuzz::StatusOwner owner;
  std::vector<uint8_t> bytes(data, data + size);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  if (stream == nullptr) return 0;
  // Half the inputs start the window a byte in, as for an entry of an archive.
  const uint64_t start = size > 0 && (data[0] & 1) ? 1 : 0;
  stream->seek(static_cast<int64_t>(start), seekBegin);
  const FileTime time{1, 2};
  PakDecoder* decoder = createPakDecoder("fuzz.pak", stream.get(), kToEnd,
                                         (size & 2) ? &time : nullptr, owner.status);
  fuzz::requirePosition(stream.get(), start);
  if (decoder != nullptr) {
    const uint32_t count = decoder->entryCount();
    for (uint32_t i = 0; i < count && i < 64; ++i) {
      MemPtr<char> name(decoder->entryName(i));
      FileTime entryTime{};
      decoder->entryTime(&entryTime, i);
      EntryData entry;
      decoder->openEntryData(i, &entry, owner.status);
      clearError(owner.status);
    }
    MemPtr<char> itself(decoder->entryName(kContainerItself));
    destroySource(decoder, owner.status);
    fuzz::requirePosition(stream.get(), start);
  }
  return 0;
}
