// The part every decoder's Extractor shares: it owns one decoder and destroys
// it through the decoder's own destroy operation, which puts the stream back.
#pragma once

#include <cstdint>

#include "core/extractor.h"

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

}  // namespace miroha
