// The player of the preview pane: play, pause, stop and a position slider
// over a sound decoded on the fly from the entry's bytes in memory, through
// QAudioSink. Without a sound device it still shows the sound's length (the
// decoder's) and says that nothing can be played.
#pragma once

#include <QIODevice>
#include <QWidget>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/browser/sound_decoder.h"

class QAudioSink;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace miroha::ui::browser {

// PCM from a decoder, pulled by the audio sink.
class PcmDevice final : public QIODevice {
 public:
  explicit PcmDevice(SoundDecoder* decoder, QObject* parent = nullptr)
      : QIODevice(parent), decoder_(decoder) {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  SoundDecoder* decoder_;
  bool atEnd_ = false;
};

class SoundPlayer final : public QWidget {
  Q_OBJECT

 public:
  explicit SoundPlayer(QWidget* parent = nullptr);
  ~SoundPlayer() override;

  // Loads the sound of `kind` ("ogg", "wave"); false (nothing loaded, with
  // `error` in English detail) when it cannot be decoded.
  bool load(const std::string& kind, std::shared_ptr<const std::vector<uint8_t>> bytes,
            std::string* error);
  void unload();
  bool isLoaded() const { return decoder_ != nullptr; }
  int64_t durationMs() const { return decoder_ != nullptr ? decoder_->durationMs() : 0; }
  const SoundDecoder* decoder() const { return decoder_.get(); }
  bool hasDevice() const;
  bool isPlaying() const;

  void play();
  void pause();
  void stop();
  // Play or pause, for the Space key.
  void toggle();
  // Goes to `ms` from the start.
  void seekTo(int64_t ms);

 private:
  void startSink();
  void updatePosition();
  void retranslate();

  std::unique_ptr<SoundDecoder> decoder_;
  std::unique_ptr<PcmDevice> device_;
  QAudioSink* sink_ = nullptr;
  uint64_t startFrame_ = 0;  // where the sink started, in frames
  QPushButton* play_ = nullptr;
  QPushButton* stop_ = nullptr;
  QSlider* slider_ = nullptr;
  QSlider* volume_ = nullptr;
  QLabel* volumeLabel_ = nullptr;
  QLabel* position_ = nullptr;
  QLabel* info_ = nullptr;
  QTimer* timer_ = nullptr;
  bool sliding_ = false;
};

// "m:ss" (or "h:mm:ss") of a time in milliseconds.
QString formatDuration(int64_t ms);

}  // namespace miroha::ui::browser
