/*
 * Plays one sound at a time by letting the audio sink pull PCM from the decoder through a small
 * sequential device. load() opens the decoder and fills the labels; startSink() then builds a
 * fresh device and sink that run from wherever the decoder stands. The decoder's position is
 * shared, so stop and seek drop the sink before moving it. The time shown is the frame the sink
 * started at plus the time it has processed since, refreshed by a timer. The device holds a plain
 * pointer to the decoder, so teardown goes sink, device, decoder.
 */
#include "ui/browser/sound_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMediaDevices>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/browser/browser_texts.h"

namespace miroha::ui::browser {
namespace {

constexpr int kPositionIntervalMs = 100;

// The slider's style, but a click with the left button sets the value where
// it lands, as in every player.
class AbsoluteClickStyle final : public QProxyStyle {
 public:
  // The widget does not own its style: this one goes with `owner`.
  AbsoluteClickStyle(QStyle* base, QObject* owner) : QProxyStyle(base->name()) {
    // The base is passed by name above because QProxyStyle's pointer constructor would take
    // ownership of a style that other widgets share.
    setParent(owner);
  }
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

// The sink gets the decoder's bytes unconverted, so this must match what read() delivers, not the
// stored depth: a 24-bit WAVE plays as Int32. A sample type without a case here would leave the
// format invalid.
QAudioFormat audioFormatOf(const SoundFormat& format) {
  QAudioFormat audio;
  audio.setSampleRate(static_cast<int>(format.sampleRate));
  audio.setChannelCount(static_cast<int>(format.channels));
  switch (format.sampleType) {
    case SampleType::uint8:
      audio.setSampleFormat(QAudioFormat::UInt8);
      break;
    case SampleType::int16:
      audio.setSampleFormat(QAudioFormat::Int16);
      break;
    case SampleType::int32:
      audio.setSampleFormat(QAudioFormat::Int32);
      break;
    case SampleType::float32:
      audio.setSampleFormat(QAudioFormat::Float);
      break;
  }
  return audio;
}

}  // namespace

QString formatDuration(int64_t ms) {
  // Under a minute in seconds with a tenth: a short sound is "0.5 s", not
  // "0:00".
  if (ms < 60000) {
    return browserText("browser.sound.seconds",
                       {QLocale().toString(static_cast<double>(ms) / 1000.0, 'f', 1)});
  }
  const int64_t seconds = ms / 1000;
  // 3725 s becomes "1:02:05"; below an hour, 83 s becomes "1:23", its minutes unpadded.
  if (seconds >= 3600) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

qint64 PcmDevice::bytesAvailable() const {
  // How much PCM is left is not worked out: a constant 65536 bytes stands for "more to come" until
  // readData() has met the end.
  return (atEnd_ ? 0 : 1 << 16) + QIODevice::bytesAvailable();
}

qint64 PcmDevice::readData(char* data, qint64 maxSize) {
  if (decoder_ == nullptr || atEnd_) return 0;
  const size_t got = decoder_->read(data, static_cast<size_t>(maxSize));
  // This stays set even if the decoder is moved back, so playing again needs a new device, which
  // startSink() makes.
  if (got == 0) atEnd_ = true;
  return static_cast<qint64>(got);
}

SoundPlayer::SoundPlayer(QWidget* parent) : QWidget(parent) {
  play_ = new QPushButton(this);
  play_->setObjectName(QStringLiteral("soundPlay"));
  stop_ = new QPushButton(this);
  stop_->setObjectName(QStringLiteral("soundStop"));
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("soundPosition"));
  // A click on the slider goes to where it was clicked, not a step there.
  slider_->setStyle(new AbsoluteClickStyle(slider_->style(), slider_));
  volume_ = new QSlider(Qt::Horizontal, this);
  volume_->setObjectName(QStringLiteral("soundVolume"));
  volume_->setRange(0, 100);
  volume_->setValue(100);
  volume_->setMaximumWidth(100);
  volume_->setStyle(new AbsoluteClickStyle(volume_->style(), volume_));
  volumeLabel_ = new QLabel(this);
  volumeLabel_->setBuddy(volume_);
  connect(volume_, &QSlider::valueChanged, this, [this](int value) {
    // With no sink the value just stays in the slider, where startSink() picks it up.
    if (sink_ != nullptr) sink_->setVolume(static_cast<double>(value) / 100.0);
  });
  position_ = new QLabel(this);
  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("soundInfo"));
  info_->setWordWrap(true);
  auto* controls = new QHBoxLayout;
  controls->addWidget(play_);
  controls->addWidget(stop_);
  controls->addWidget(slider_, 1);
  controls->addWidget(position_);
  controls->addWidget(volumeLabel_);
  controls->addWidget(volume_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info_);
  layout->addLayout(controls);
  layout->addStretch(1);
  timer_ = new QTimer(this);
  timer_->setInterval(kPositionIntervalMs);
  connect(timer_, &QTimer::timeout, this, [this] { updatePosition(); });
  connect(play_, &QPushButton::clicked, this, [this] { toggle(); });
  connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
  connect(slider_, &QSlider::sliderPressed, this, [this] { sliding_ = true; });
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    // Cleared before the seek, which ends in updatePosition(): that leaves the slider alone while
    // this is set. Seeking on release spares a new sink for each step of a drag.
    sliding_ = false;
    seekTo(slider_->value());
  });
  retranslate();
}

// The sink is a child object, which QWidget would delete after the members are gone; unloading
// here ends it while its device and decoder still exist.
SoundPlayer::~SoundPlayer() { unload(); }

void SoundPlayer::retranslate() {
  play_->setText(isPlaying() ? browserText("browser.sound.pause")
                             : browserText("browser.sound.play"));
  stop_->setText(browserText("browser.sound.stop"));
  volumeLabel_->setText(browserText("browser.sound.volume"));
}

bool SoundPlayer::hasDevice() const { return !QMediaDevices::defaultAudioOutput().isNull(); }

bool SoundPlayer::isPlaying() const {
  // A suspended sink does not count as playing, so toggle() resumes it.
  return sink_ != nullptr && sink_->state() == QAudio::ActiveState;
}

bool SoundPlayer::load(const std::string& kind, std::shared_ptr<const std::vector<uint8_t>> bytes,
                       std::string* error) {
  // The old sound goes first, so a failed load leaves the player empty.
  unload();
  decoder_ = SoundDecoder::open(kind, std::move(bytes), error);
  if (decoder_ == nullptr) return false;
  const SoundFormat& format = decoder_->format();
  QString info =
      browserText("browser.sound.info", format.channels,
                  {formatDuration(decoder_->durationMs()), QString::number(format.sampleRate),
                   QString::number(format.channels), QString::number(format.storedBits)});
  const bool device = hasDevice();
  if (!device) info += QLatin1Char('\n') + browserText("browser.sound.no-device");
  info_->setText(info);
  // The slider counts milliseconds in an int, so its range stops at INT32_MAX, about 24.8 days.
  slider_->setRange(0, static_cast<int>(std::min<int64_t>(decoder_->durationMs(), INT32_MAX)));
  slider_->setValue(0);
  position_->setText(formatDuration(0) + QStringLiteral(" / ") +
                     formatDuration(decoder_->durationMs()));
  play_->setEnabled(device);
  stop_->setEnabled(device);
  slider_->setEnabled(device);
  retranslate();
  return true;
}

void SoundPlayer::unload() {
  timer_->stop();
  if (sink_ != nullptr) {
    sink_->stop();
    delete sink_;
    sink_ = nullptr;
  }
  device_.reset();
  decoder_.reset();
  info_->clear();
  position_->clear();
}

void SoundPlayer::startSink() {
  if (decoder_ == nullptr || !hasDevice()) return;
  if (sink_ != nullptr) {
    sink_->stop();
    delete sink_;
    sink_ = nullptr;
  }
  device_ = std::make_unique<PcmDevice>(decoder_.get());
  device_->open(QIODevice::ReadOnly);
  // Read before the sink starts, since the sink's reads move the decoder ahead of what is heard.
  startFrame_ = decoder_->positionFrame();
  sink_ = new QAudioSink(QMediaDevices::defaultAudioOutput(), audioFormatOf(decoder_->format()),
                         this);
  connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
    if (state == QAudio::IdleState) stop();  // the end of the sound
    retranslate();
  });
  sink_->setVolume(static_cast<double>(volume_->value()) / 100.0);
  sink_->start(device_.get());
  timer_->start();
}

void SoundPlayer::play() {
  if (decoder_ == nullptr) return;
  // A paused sink goes on with its own device and buffer; otherwise a new one starts at the
  // decoder's position.
  if (sink_ != nullptr && sink_->state() == QAudio::SuspendedState) {
    sink_->resume();
  } else if (!isPlaying()) {
    startSink();
  }
  retranslate();
}

void SoundPlayer::pause() {
  if (isPlaying()) sink_->suspend();
  retranslate();
}

void SoundPlayer::toggle() {
  if (isPlaying()) {
    pause();
  } else {
    play();
  }
}

void SoundPlayer::stop() {
  timer_->stop();
  if (sink_ != nullptr) {
    // Disconnected first, so that stopping does not call back into the handler set in startSink().
    // That handler calls stop() from within the sink's own signal, hence deleteLater() and not
    // delete.
    sink_->disconnect(this);
    sink_->stop();
    sink_->deleteLater();
    sink_ = nullptr;
  }
  if (decoder_ != nullptr) decoder_->seekFrame(0);
  slider_->setValue(0);
  if (decoder_ != nullptr) {
    position_->setText(formatDuration(0) + QStringLiteral(" / ") +
                       formatDuration(decoder_->durationMs()));
  }
  retranslate();
}

void SoundPlayer::seekTo(int64_t ms) {
  if (decoder_ == nullptr) return;
  // Asked before the sink is dropped. A paused sound stays silent after the seek, and the next
  // play() starts from the new place.
  const bool playing = isPlaying();
  if (sink_ != nullptr) {
    sink_->disconnect(this);
    sink_->stop();
    sink_->deleteLater();
    sink_ = nullptr;
  }
  // 1500 ms at 44100 Hz is frame 66150. The position is read back below because the decoder clamps
  // it to the length.
  decoder_->seekFrame(static_cast<uint64_t>(ms) * decoder_->format().sampleRate / 1000);
  startFrame_ = decoder_->positionFrame();
  if (playing) startSink();
  updatePosition();
  retranslate();
}

void SoundPlayer::updatePosition() {
  if (decoder_ == nullptr) return;
  // Started at frame 66150 of 44100 Hz with 250000 µs processed, this gives 1500 + 250 = 1750 ms.
  // The max() keeps a zero rate from dividing.
  int64_t ms = static_cast<int64_t>(startFrame_ * 1000 / std::max(1u, decoder_->format().sampleRate));
  if (sink_ != nullptr) ms += sink_->processedUSecs() / 1000;
  ms = std::min(ms, decoder_->durationMs());
  if (!sliding_) slider_->setValue(static_cast<int>(ms));
  position_->setText(formatDuration(ms) + QStringLiteral(" / ") +
                     formatDuration(decoder_->durationMs()));
}

}  // namespace miroha::ui::browser
