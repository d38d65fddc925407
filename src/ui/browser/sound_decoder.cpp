/*
 * Turns a sound held in memory, RIFF-WAVE or Ogg Vorbis, into interleaved PCM frames. The static
 * open picks a decoder by kind and hands it out only after that decoder's own open has filled
 * format_ and totalFrames_, on which reading, seeking and the duration depend. Each decoder shares
 * ownership of the bytes and keeps one read position that reads and seeks both move, so calls on
 * one decoder must not overlap.
 */
#include "ui/browser/sound_decoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace miroha::ui::browser {
namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// Built byte by byte, so neither alignment nor the host's byte order matters: 44 AC 00 00 gives
// 44100.
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveFloat = 3;
constexpr uint16_t kWaveExtensible = 0xFFFE;

// RIFF-WAVE: the "fmt " chunk says how the "data" chunk's frames are laid
// out; they are handed out as they are, 24-bit samples widened to 32 bits.
class WaveDecoder final : public SoundDecoder {
 public:
  // Walks the chunks up to the first "data" after a "fmt ", then checks the format before anything
  // is divided by it.
  bool open(Bytes bytes, std::string* error) {
    bytes_ = std::move(bytes);
    const std::vector<uint8_t>& b = *bytes_;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
      *error = "not a RIFF-WAVE file";
      return false;
    }
    bool haveFormat = false;
    uint16_t tag = 0;
    uint16_t blockAlign = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
      const uint8_t* chunk = b.data() + at;
      const uint64_t size = le32(chunk + 4);
      const size_t body = at + 8;
      // A "fmt " chunk too short for the 16 bytes read here is skipped like an unknown one.
      if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && body + 16 <= b.size()) {
        tag = le16(b.data() + body);
        format_.channels = le16(b.data() + body + 2);
        format_.sampleRate = le32(b.data() + body + 4);
        blockAlign = le16(b.data() + body + 12);
        format_.storedBits = le16(b.data() + body + 14);
        // The extensible tag only says that the real encoding is in the sub-format, 24 bytes into
        // the chunk.
        if (tag == kWaveExtensible && size >= 40 && body + 26 <= b.size()) {
          tag = le16(b.data() + body + 24);  // the sub-format's first two bytes
        }
        haveFormat = true;
      } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
        dataStart_ = body;
        // A length past the end (a file cut short, or a stream that never
        // set it) means what is there.
        dataEnd_ = static_cast<size_t>(std::min<uint64_t>(b.size(), body + size));
        break;
      }
      // Chunks are padded to an even length: a body at 20 with size 5 puts the next header at 26.
      at = body + static_cast<size_t>(size) + (size & 1);
    }
    // A body starts at 20 or later, so a start of 0 means that no data chunk was found.
    if (!haveFormat || dataStart_ == 0) {
      *error = "no format or data chunk";
      return false;
    }
    const uint32_t bits = format_.storedBits;
    if (format_.channels == 0 || format_.channels > 8 || format_.sampleRate == 0 ||
        format_.sampleRate > 768000) {
      *error = "unusable channel count or sample rate";
      return false;
    }
    if (tag == kWavePcm && bits == 8) {
      format_.sampleType = SampleType::uint8;
    } else if (tag == kWavePcm && bits == 16) {
      format_.sampleType = SampleType::int16;
    } else if (tag == kWavePcm && (bits == 24 || bits == 32)) {
      // 24-bit sound is announced as int32, while storedBits stays 24 and tells read() to widen
      // it.
      format_.sampleType = SampleType::int32;
    } else if (tag == kWaveFloat && bits == 32) {
      format_.sampleType = SampleType::float32;
    } else {
      *error = "encoding " + std::to_string(tag) + " with " + std::to_string(bits) +
               " bits is not PCM";
      return false;
    }
    // Bytes per frame in the file, which differs from bytesPerFrame() for 24 bits: stereo takes 6
    // here and 8 when handed out.
    storedFrame_ = format_.channels * (bits / 8);
    // A block alignment of 0 is taken as not given.
    if (blockAlign != 0 && blockAlign != storedFrame_) {
      *error = "inconsistent block alignment";
      return false;
    }
    // Rounds down, so an incomplete last frame is dropped: 1003 bytes in 4-byte frames make 250
    // frames.
    totalFrames_ = (dataEnd_ - dataStart_) / storedFrame_;
    return true;
  }

  // Returns bytes, in whole frames only; 0 means the end, or a buffer smaller than one frame.
  size_t read(char* out, size_t size) override {
    const uint32_t frameOut = format_.bytesPerFrame();
    const uint64_t frames = std::min<uint64_t>(size / frameOut, totalFrames_ - position_);
    const uint8_t* from = bytes_->data() + dataStart_ + position_ * storedFrame_;
    if (format_.storedBits == 24) {
      const uint64_t samples = frames * format_.channels;
      for (uint64_t i = 0; i < samples; ++i) {
        const uint8_t* s = from + i * 3;
        // The sample goes into the upper three bytes, which keeps its sign and scale: 56 34 12
        // becomes 0x12345600.
        const uint32_t value = uint32_t{s[0]} << 8 | uint32_t{s[1]} << 16 | uint32_t{s[2]} << 24;
        std::memcpy(out + i * 4, &value, 4);
      }
    } else {
      std::memcpy(out, from, frames * storedFrame_);
    }
    position_ += frames;
    return static_cast<size_t>(frames * frameOut);
  }

  bool seekFrame(uint64_t frame) override {
    // The clamp keeps position_ within totalFrames_, so the subtraction in read() cannot wrap.
    position_ = std::min(frame, totalFrames_);
    return true;
  }
  uint64_t positionFrame() const override { return position_; }

 private:
  Bytes bytes_;
  size_t dataStart_ = 0;
  size_t dataEnd_ = 0;
  uint32_t storedFrame_ = 0;
  uint64_t position_ = 0;
};

// Ogg Vorbis through libvorbisfile, reading the bytes in memory through
// callbacks, decoded to 16-bit samples.
class VorbisDecoder final : public SoundDecoder {
 public:
  ~VorbisDecoder() override {
    if (opened_) ov_clear(&file_);
  }

  bool open(Bytes bytes, std::string* error) {
    bytes_ = std::move(bytes);
    // There is no close callback because bytes_ owns the data. The library keeps `this` for the
    // callbacks, so the decoder must stay at its address.
    const ov_callbacks callbacks{readCallback, seekCallback, nullptr, tellCallback};
    const int result = ov_open_callbacks(this, &file_, nullptr, 0, callbacks);
    if (result != 0) {
      *error = "not a Vorbis stream (" + std::to_string(result) + ")";
      return false;
    }
    // Set before the checks below, so that the destructor also frees the stream when they fail.
    opened_ = true;
    const vorbis_info* info = ov_info(&file_, -1);
    const ogg_int64_t frames = ov_pcm_total(&file_, -1);
    if (info == nullptr || info->channels <= 0 || info->rate <= 0 || frames < 0) {
      *error = "no length or format in the Vorbis stream";
      return false;
    }
    format_.sampleRate = static_cast<uint32_t>(info->rate);
    format_.channels = static_cast<uint32_t>(info->channels);
    format_.sampleType = SampleType::int16;
    format_.storedBits = 16;
    totalFrames_ = static_cast<uint64_t>(frames);
    return true;
  }

  size_t read(char* out, size_t size) override {
    const size_t frame = format_.bytesPerFrame();
    size_t done = 0;
    // Cut to whole frames: 1001 bytes of 16-bit stereo become 1000.
    size = size / frame * frame;
    while (done < size) {
      int section = 0;
      // The cap keeps the length within an int; 0, 2, 1 ask for little-endian, 16-bit, signed
      // samples.
      const long got = ov_read(&file_, out + done, static_cast<int>(std::min<size_t>(size - done, 1 << 20)),
                               0, 2, 1, &section);
      if (got == OV_HOLE) continue;  // a gap in the data: go on after it
      // The end (0) and an error (negative) both stop here, and what was decoded so far is
      // returned.
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

  bool seekFrame(uint64_t frame) override {
    return ov_pcm_seek(&file_, static_cast<ogg_int64_t>(std::min(frame, totalFrames_))) == 0;
  }
  uint64_t positionFrame() const override {
    const ogg_int64_t at = ov_pcm_tell(const_cast<OggVorbis_File*>(&file_));
    return at < 0 ? 0 : static_cast<uint64_t>(at);
  }

 private:
  // Works like fread: counts whole items and returns 0 at the end.
  static size_t readCallback(void* out, size_t size, size_t count, void* self) {
    auto* decoder = static_cast<VorbisDecoder*>(self);
    const std::vector<uint8_t>& b = *decoder->bytes_;
    if (size == 0) return 0;
    const size_t left = b.size() - decoder->at_;
    const size_t items = std::min(count, left / size);
    std::memcpy(out, b.data() + decoder->at_, items * size);
    decoder->at_ += items * size;
    return items;
  }
  // Works like fseek: the end itself is a valid target, and a refused seek leaves at_ unchanged.
  // Keeping at_ within the size is what lets readCallback subtract it.
  static int seekCallback(void* self, ogg_int64_t offset, int whence) {
    auto* decoder = static_cast<VorbisDecoder*>(self);
    const auto size = static_cast<ogg_int64_t>(decoder->bytes_->size());
    ogg_int64_t to = offset;
    if (whence == SEEK_CUR) to += static_cast<ogg_int64_t>(decoder->at_);
    if (whence == SEEK_END) to += size;
    if (to < 0 || to > size) return -1;
    decoder->at_ = static_cast<size_t>(to);
    return 0;
  }
  static long tellCallback(void* self) {
    return static_cast<long>(static_cast<VorbisDecoder*>(self)->at_);
  }

  Bytes bytes_;
  size_t at_ = 0;
  OggVorbis_File file_{};
  bool opened_ = false;
};

}  // namespace

// Measures frames as read() hands them out, so a 24-bit sample counts as 4 bytes.
uint32_t SoundFormat::bytesPerFrame() const {
  switch (sampleType) {
    case SampleType::uint8:
      return channels;
    case SampleType::int16:
      return channels * 2;
    case SampleType::int32:
    case SampleType::float32:
      return channels * 4;
  }
  return channels;
}

int64_t SoundDecoder::durationMs() const {
  if (format_.sampleRate == 0) return 0;
  // Multiplies before dividing to keep the milliseconds: 66150 frames at 44100 Hz give 1500.
  return static_cast<int64_t>(totalFrames_ * 1000 / format_.sampleRate);
}

std::unique_ptr<SoundDecoder> SoundDecoder::open(const std::string& kind, Bytes bytes,
                                                 std::string* error) {
  // Null bytes return null without writing to *error; the other failures set a reason.
  if (bytes == nullptr) return nullptr;
  if (kind == "wave") {
    auto decoder = std::make_unique<WaveDecoder>();
    if (decoder->open(std::move(bytes), error)) return decoder;
  } else if (kind == "ogg") {
    auto decoder = std::make_unique<VorbisDecoder>();
    if (decoder->open(std::move(bytes), error)) return decoder;
  } else {
    *error = "not a sound";
  }
  return nullptr;
}

}  // namespace miroha::ui::browser
