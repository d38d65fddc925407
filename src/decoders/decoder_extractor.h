// The part every decoder's Extractor shares: it owns one decoder and destroys
// it through the decoder's own destroy operation, which puts the stream back.
#pragma once

#include <cstdint>

#include "core/extractor.h"
#include "core/reporting.h"

namespace miroha {

template <typename Decoder, int32_t (*destroyDecoder)(Decoder*, StatusContext*)>
class DecoderExtractor : public Extractor {
 public:
  ~DecoderExtractor() override { destroy(nullptr); }

  int32_t destroy(StatusContext* status) override {
    if (decoder_ == nullptr) return 0;
    const int32_t result = destroyDecoder(decoder_, status);
    decoder_ = nullptr;
    return result;
  }

  Decoder* decoder_ = nullptr;
};

// The constructor every decoder offers (see DecoderConstructor): the extractor
// `Concrete`, a DecoderExtractor, with a decoder from `createDecoder`. A
// failed allocation of the extractor is recorded with `purpose`; a decoder
// that is not made leaves whatever its creation recorded.
template <typename Concrete, typename Decoder>
ExtractorPtr createDecoderExtractor(Decoder* (*createDecoder)(const char*, Stream*, uint64_t,
                                                              const FileTime*, StatusContext*),
                                    const char* purpose, const char* name, Stream* stream,
                                    uint64_t length, const FileTime* time, StatusContext* status) {
  if (name == nullptr || stream == nullptr) return nullptr;
  std::unique_ptr<Concrete> extractor(new (std::nothrow) Concrete());
  if (extractor == nullptr) {
    reportAllocFailure(status, purpose, sizeof(Concrete));
    return nullptr;
  }
  extractor->decoder_ = createDecoder(name, stream, length, time, status);
  if (extractor->decoder_ == nullptr) return nullptr;
  return extractor;
}

}  // namespace miroha
