// The preview of the entry selected in the browser: its bytes are read and
// decoded on a worker (entry_preview.h), and the pane shows what came back,
// a picture (fitted or at a zoom, over a checkerboard), a sound in the
// player, text, the bytes in hex, or why none of these could be made. Only
// the latest request is shown; what an earlier one makes is dropped, so at
// most the workers' own entries and the one shown are held in memory.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

#include "core/task_pool.h"
#include "ui/browser/archive_session.h"
#include "ui/browser/entry_preview.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace miroha::ui::browser {

class SoundPlayer;

// The picture itself: drawn at a zoom over a checkerboard.
// `image` drawn at `size`: sharp when enlarged, smoothed when made smaller.
QImage scaledPicture(const QImage& image, const QSize& size);

class PictureView final : public QWidget {
  Q_OBJECT

 public:
  explicit PictureView(QWidget* parent = nullptr);
  // The picture (its rows bottom row first with `bottomUp`), and (when not
  // null) the picture already made to `zoom`, top row first.
  void setImage(QImage image, bool bottomUp, const QImage& fitted, double zoom);
  // The picture, top row first.
  QImage image() const;
  bool hasImage() const { return !image_.isNull(); }
  QSize imageSize() const { return image_.size(); }
  // 1.0 is 100 %.
  void setZoom(double zoom);
  double zoom() const { return zoom_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  bool bottomUp_ = false;
  QPixmap scaled_;  // the picture at the current zoom, made once per zoom
  double zoom_ = 1.0;
};

class PreviewPane final : public QWidget {
  Q_OBJECT

 public:
  enum class Page { none, loading, picture, sound, text, hex, message };

  explicit PreviewPane(QWidget* parent = nullptr);
  ~PreviewPane() override;

  // Shows `node` of `session`: an entry's content (in hex with `hex`), or
  // a folder's totals.
  void showNode(std::shared_ptr<ArchiveSession> session, Node* node, bool hex);
  void clear();

  Page page() const { return page_; }
  // The picture shown (its pixels as decoded, top row first) and what it is.
  QImage image() const;
  const PictureInfo& pictureInfo() const { return info_; }
  // The text shown on the text, hex or message page.
  QString shownText() const;
  TextEncoding textEncoding() const { return encoding_; }
  void setTextEncoding(TextEncoding encoding);
  SoundPlayer* player() const { return player_; }
  bool fitted() const { return fit_; }

  // Picture commands.
  void fitToPane();
  void actualSize();
  void zoomIn();
  void zoomOut();
  // The zoom of the picture shown, in percent (as its label says).
  int zoomPercent() const;
  // Copies the picture (or the text) to the clipboard.
  void copy();
  // Space: play or pause a sound.
  void togglePlayback();

 signals:
  void logLine(const LogLine& line);
  // A request's result is shown.
  void shown();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Result;
  void present(const std::shared_ptr<Result>& result);
  void showMessage(const QString& text, Page page = Page::message);
  void applyFit();
  void showZoom();
  static void fitOnWorker(Result& result, const QSize& area);
  // What the text page shows, exactly as decoded (the editor turns CR LF
  // into its own line breaks).
  void setShownText(QString text);
  // The hex page for hexBytes_, sixteen bytes a line where the page is wide
  // enough for them and eight where it is not, so that the characters'
  // column is never cut off; again when the width changes that.
  void showHex();

  std::shared_ptr<const std::vector<uint8_t>> hexBytes_;
  unsigned hexPerLine_ = 16;

  std::unique_ptr<TaskPool> pool_;
  std::atomic<uint64_t> generation_{0};
  Page page_ = Page::none;
  PictureInfo info_;
  bool fit_ = true;
  TextEncoding encoding_ = TextEncoding::cp932;
  std::shared_ptr<const std::vector<uint8_t>> textBytes_;
  QString shownText_;
  uint64_t textFullSize_ = 0;

  QLabel* title_ = nullptr;
  QLabel* details_ = nullptr;
  QWidget* pictureTools_ = nullptr;
  QToolButton* fitButton_ = nullptr;
  QToolButton* actualButton_ = nullptr;
  QToolButton* zoomInButton_ = nullptr;
  QToolButton* zoomOutButton_ = nullptr;
  QToolButton* copyButton_ = nullptr;
  QLabel* zoomLabel_ = nullptr;
  QWidget* textTools_ = nullptr;
  QComboBox* encodingBox_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* message_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  PictureView* picture_ = nullptr;
  SoundPlayer* player_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
};

// The most of an entry read for a preview; larger entries are shown in hex
// from their start. With two workers, previews hold at most twice this (and
// the picture shown).
inline constexpr uint64_t kPreviewLimit = uint64_t{256} << 20;
// The most bytes shown in hex.
inline constexpr uint64_t kHexLimit = uint64_t{256} << 10;
// The most text shown; a longer text is shown in hex from its start.
inline constexpr uint64_t kTextLimit = uint64_t{8} << 20;

}  // namespace miroha::ui::browser
