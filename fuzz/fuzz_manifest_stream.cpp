// The manifest reader fed the way a FIFO or pipe feeds it: the input is
// handed out in short pieces (lengths from 0 to 7 chosen by the input
// itself, a 0-byte piece being an interrupted read that is asked again and
// then gives at least a byte), up to a small limit now and then. No piece may be lost or repeated, the limit must hold,
// and what is read parses exactly as the whole input does.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "job/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miroha;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // A limit below the input now and then, so that tooLarge is reached too.
  const uint64_t limit = size > 0 && data[0] % 5 == 0 ? size / 2 : uint64_t{1} << 20;
  size_t at = 0;
  size_t call = 0;
  bool interrupted = false;
  const auto read = [&](char* buffer, size_t room) -> long {
    size_t want = input.empty() ? 1 : static_cast<uint8_t>(input[call++ % input.size()]) % 8;
    if (want == 0 && at < input.size() && !interrupted) {
      interrupted = true;
      errno = EINTR;
      return -1;
    }
    interrupted = false;
    if (want == 0) want = 1;
    const size_t count = std::min({want, room, input.size() - at});
    std::memcpy(buffer, input.data() + at, count);
    at += count;
    return static_cast<long>(count);
  };
  std::string text;
  int error = 0;
  const ManifestRead result = readManifestText(read, limit, &text, &error);
  if (input.size() > limit) {
    if (result != ManifestRead::tooLarge || text.size() != limit + 1 ||
        input.compare(0, text.size(), text) != 0) {
      std::abort();
    }
    return 0;
  }
  if (result != ManifestRead::ok || text != input) std::abort();

  Manifest whole, read_;
  ManifestProblem wholeProblem, readProblem;
  const bool wholeOk = manifestFromJson(input, &whole, &wholeProblem);
  const bool readOk = manifestFromJson(text, &read_, &readProblem);
  if (wholeOk != readOk) std::abort();
  if (wholeOk && manifestToJson(whole) != manifestToJson(read_)) std::abort();
  if (!wholeOk && (readProblem.id != wholeProblem.id || readProblem.detail != wholeProblem.detail)) {
    std::abort();
  }
  return 0;
}
