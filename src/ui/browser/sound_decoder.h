// Sounds held in memory turned into PCM for the player: Ogg Vorbis through
// libvorbisfile, RIFF-WAVE (integer PCM of 8 to 32 bits, 32-bit float, also
// in the extensible form) read directly. The length comes from the decoder,
// so it is known without any sound device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace miroha::ui::browser {

// How the decoded samples are laid out: interleaved, little-endian.
enum class SampleType : uint8_t { uint8, int16, int32, float32 };

struct SoundFormat {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  SampleType sampleType = SampleType::int16;
  // Bits per sample as stored (a 24-bit WAVE comes out as int32).
  uint32_t storedBits = 0;
  uint32_t bytesPerFrame() const;
};

class SoundDecoder {
 public:
  virtual ~SoundDecoder() = default;
  // Opens `bytes` (shared, kept alive by the decoder) as `kind` ("ogg" or
  // "wave"). Null with `error` (English, for the log's details) when the
  // bytes cannot be decoded.
  static std::unique_ptr<SoundDecoder> open(const std::string& kind,
                                            std::shared_ptr<const std::vector<uint8_t>> bytes,
                                            std::string* error);

  const SoundFormat& format() const { return format_; }
  uint64_t totalFrames() const { return totalFrames_; }
  // The length in milliseconds.
  int64_t durationMs() const;
  // Up to `size` bytes of whole frames from the current position; 0 at the
  // end (or on a decoding error).
  virtual size_t read(char* out, size_t size) = 0;
  // Goes to frame `frame` (clamped to the length); false when it cannot.
  virtual bool seekFrame(uint64_t frame) = 0;
  virtual uint64_t positionFrame() const = 0;

 protected:
  SoundFormat format_;
  uint64_t totalFrames_ = 0;
};

}  // namespace miroha::ui::browser
