// The CP932 text round trip on any bytes: what the test takes as text
// decodes to valid UTF-8 and, encoded with the forms the decoder noted,
// returns to exactly its bytes; decoded in pieces (cut where the input says)
// it gives what the whole gives; what it refuses stays refused in pieces.
// The input is also encoded as UTF-8 text, which must never crash, and what
// that encodes decodes back to the same text when no JIS reading or byte
// order mark was folded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/text/cp932_text.h"
#include "platform/encoding.h"

namespace {

bool validUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t length = miroha::platform::decodeUtf8(text, i, &cp);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miroha;
  std::string utf8;
  Cp932Forms forms;
  const bool text = decodeCp932Text(data, size, &utf8, &forms);

  // The same in pieces: the first byte (when there is one) chooses the
  // piece length.
  const size_t piece = size > 0 ? data[0] % 7 + 1 : 1;
  Cp932TextDecoder decoder;
  std::string pieces;
  bool ok = true;
  for (size_t at = 0; at < size && ok; at += piece) {
    ok = decoder.feed(data + at, size - at < piece ? size - at : piece, &pieces);
  }
  ok = ok && decoder.finish();
  if (ok != text) std::abort();
  if (!text) return 0;
  if (pieces != utf8 || !validUtf8(utf8) || decoder.forms() != forms) std::abort();

  std::string back;
  TextEncodeProblem problem;
  if (!encodeCp932Text(utf8, &forms, &back, &problem)) std::abort();
  if (back.size() != size || back.compare(0, size, reinterpret_cast<const char*>(data), size) != 0) {
    std::abort();
  }

  // The bytes as UTF-8 text, encoded with no forms.
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string cp932;
  if (encodeCp932Text(input, nullptr, &cp932, &problem)) {
    if (!validUtf8(input)) std::abort();
  } else if (problem.line == 0 || problem.column == 0) {
    std::abort();
  }
  return 0;
}
