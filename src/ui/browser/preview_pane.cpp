/*
 * Loads one selected entry off the GUI thread and shows it as a picture, sound, text, hex listing
 * or message. A request raises `generation_`, puts up a loading message and hands a task to the
 * pool; the task reads and decodes the entry into a Result and touches no widget, apart from the
 * pane size it was given. The Result comes back through a queued call to present(), which drops it
 * when `generation_` has moved on and otherwise fills the matching page. `page_` records what is
 * up, and zooming, copying, re-decoding and resizing all test it before they act. A page is filled
 * after showMessage(), because that call empties them all.
 */
#include "ui/browser/preview_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/reporting.h"
#include "formats/input_format.h"
#include "i18n/catalogue.h"
#include "io/memory_stream.h"
#include "ui/browser/browser_texts.h"
#include "ui/browser/sound_player.h"
#include "walk/entry_plan.h"

namespace miroha::ui::browser {
namespace {

// Previews are read and decoded off the GUI thread, two at a time: one
// being shown while the next selection already loads.
constexpr uint32_t kPreviewWorkers = 2;
// One step in and one step out cancel each other: 100 % goes to 125 % and back to 100 %.
constexpr double kZoomStep = 1.25;
// setZoom() clamps to this range, the fitting zoom included, so a picture more than 64 times the
// pane's width stays wider than the pane.
constexpr double kMinZoom = 1.0 / 64;
constexpr double kMaxZoom = 64;
constexpr int kChecker = 8;

// The null test must come first: an entry not told yet has no kind, and strcmp on null is
// undefined.
bool isSound(const char* kind) {
  return kind != nullptr && (std::strcmp(kind, "ogg") == 0 || std::strcmp(kind, "wave") == 0);
}

// Writes the number with the default locale's separators. The cast picks one overload of toString,
// whichever integer type uint64_t is on the platform.
QString number(uint64_t value) { return QLocale().toString(static_cast<qulonglong>(value)); }

// The bomb guard's line for an entry of `format` it keeps as stored, from
// its bytes.
QString keptLine(const InputFormat& format, const EntryBytes& bytes, InputFormatTable formats) {
  // The stream reads from the buffer in `bytes` and `data` only borrows the stream, so both have
  // to stay alive until the verdict is in. An empty string comes back when there is no stream or
  // no verdict to keep the entry.
  StreamPtr stream = createMemoryStream(bytes.buffer.get(), bytes.size, accessRead);
  if (stream == nullptr) return QString();
  EntryData data;
  data.stream = stream.get();
  data.size = bytes.size;
  const KeptAsStored kept = bombVerdict(format.role, data, OutputOptions{}, formats);
  if (!kept) return QString();
  return QString::fromStdString(i18n::wordMessage(kept.reason, kept.sizes.c_str()));
}

// The zoom that fits a picture of `image` pixels into `area`: what does not
// fit is made smaller, smaller pictures stay at 100 %.
double fittingZoom(const QSize& image, const QSize& area) {
  // An empty picture or area would otherwise mean a division by zero or a zoom of zero.
  if (image.isEmpty() || area.isEmpty()) return 1.0;
  // The tighter side decides, and the 1.0 stops enlarging: 2000 x 1000 pixels in an area of 500 x
  // 400 give min(1, 0.25, 0.4) = 0.25.
  return std::min(
      {1.0, double(area.width()) / image.width(), double(area.height()) / image.height()});
}

// Each side is rounded and kept at one pixel or more, so a thin picture does not vanish: 1000 x 3
// at 1/64 becomes 16 x 1, where rounding alone would give a height of 0.
QSize zoomedSize(const QSize& image, double zoom) {
  return QSize(std::max(1, static_cast<int>(std::lround(image.width() * zoom))),
               std::max(1, static_cast<int>(std::lround(image.height() * zoom))));
}

}  // namespace

// Scales to exactly `size`. The aspect ratio is ignored because callers pass a size from
// zoomedSize(), which has the proportions already, and a second correction could miss it by a
// pixel.
QImage scaledPicture(const QImage& image, const QSize& size) {
  if (image.size() == size) return image;
  // Enlarged pictures keep their pixels sharp.
  if (size.width() >= image.width()) {
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  // A picture made much smaller is first taken down to twice the size by
  // picking pixels, then smoothed: as good to the eye as smoothing the whole
  // picture, at a fraction of the work for a large one.
  if (image.width() > size.width() * 4 && image.height() > size.height() * 4) {
    // For example, 4000 x 3000 down to 500 x 375 picks pixels to 1000 x 750 first and smooths only
    // from there. Both sides must be over four times the target, else the line below smooths in
    // one go.
    return image.scaled(size * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("previewPicture"));
}

// Turns the rows the right way up at full size, which makes a new image for a bottom-up picture.
// Painting does not go through here.
QImage PictureView::image() const { return bottomUp_ ? image_.mirrored(false, true) : image_; }

// `fitted` must have its top row first already, as fitOnWorker() makes it, because it is drawn as
// it is; `image` keeps the row order that `bottomUp` tells. Without a fitted picture the old zoom
// stays and the pixmap is made at the next paint. A null image empties the view.
void PictureView::setImage(QImage image, bool bottomUp, const QImage& fitted, double zoom) {
  image_ = std::move(image);
  bottomUp_ = bottomUp;
  scaled_ = QPixmap();
  if (!fitted.isNull() && zoom > 0) {
    zoom_ = zoom;
    scaled_ = QPixmap::fromImage(fitted);
  }
  updateGeometry();
  // The scroll area does not resize its widget, so the view has to take its new size itself.
  resize(sizeHint());
  update();
}

void PictureView::setZoom(double zoom) {
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  // This keeps the pixmap the worker made: when present() fits the picture and the pane has not
  // changed size, the zoom comes out the same and nothing is scaled on the GUI thread. The clamp
  // comes before, so that pushing against a limit changes nothing either.
  if (zoom == zoom_ && !scaled_.isNull()) return;
  zoom_ = zoom;
  scaled_ = QPixmap();
  resize(sizeHint());
  update();
}

// The zoomed size of the picture, which setImage(), setZoom() and paintEvent() all use, so the
// widget and the drawn pixels agree.
QSize PictureView::sizeHint() const {
  if (image_.isNull()) return QSize(1, 1);
  return zoomedSize(image_.size(), zoom_);
}

void PictureView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  const QSize size = sizeHint();
  // A checkerboard behind the picture, so that transparency shows.
  for (int y = 0; y < size.height(); y += kChecker) {
    for (int x = 0; x < size.width(); x += kChecker) {
      // Neighbouring squares differ: (8, 0) gives 1 + 0, odd and dark, while (8, 8) gives 1 + 1,
      // even and light.
      const bool dark = ((x / kChecker) + (y / kChecker)) % 2 != 0;
      // Squares at the right and bottom edges are cut to the picture: at a width of 20 the one
      // starting at 16 is 4 wide.
      painter.fillRect(x, y, std::min(kChecker, size.width() - x),
                       std::min(kChecker, size.height() - y),
                       dark ? QColor(0xCC, 0xCC, 0xCC) : QColor(0xFF, 0xFF, 0xFF));
    }
  }
  // The scaled pixmap is made at the first paint after a change and kept, so scrolling does not
  // scale the picture again. Flipping after scaling means a reduced picture has fewer pixels to
  // turn.
  if (scaled_.isNull()) {
    const QImage scaled = scaledPicture(image_, size);
    scaled_ = QPixmap::fromImage(bottomUp_ ? scaled.mirrored(false, true) : scaled);
  }
  painter.drawPixmap(0, 0, scaled_);
}

// What a task hands to the GUI thread. `page` says which of the other fields count; left at its
// default, the result shows `message`. A set `error` is also sent to the log.
struct PreviewPane::Result {
  uint64_t generation = 0;
  Page page = Page::message;
  QString message;
  QString details;
  QImage image;
  PictureInfo info;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  uint64_t fullSize = 0;
  std::string soundKind;
  QString text;
  TextEncoding encoding = TextEncoding::cp932;
  std::optional<LogLine> error;
  // The picture made to fit the pane it was asked for, and its zoom.
  QImage fitted;
  double fittedZoom = 0;
};

// Does the scaling for the first paint ahead of time. With no area or no image it leaves `fitted`
// null and the zoom 0, which setImage() takes as nothing prepared.
void PreviewPane::fitOnWorker(Result& result, const QSize& area) {
  if (area.isEmpty() || result.image.isNull()) return;
  result.fittedZoom = fittingZoom(result.image.size(), area);
  result.fitted = topRowFirst(
      scaledPicture(result.image, zoomedSize(result.image.size(), result.fittedZoom)), result.info);
}

PreviewPane::PreviewPane(QWidget* parent)
    : QWidget(parent), pool_(std::make_unique<TaskPool>(kPreviewWorkers)) {
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("previewTitle"));
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  title_->setWordWrap(true);
  details_ = new QLabel(this);
  details_->setObjectName(QStringLiteral("previewDetails"));
  details_->setWordWrap(true);

  // Makes a button whose text and tooltip come from the same catalogue key. Adding it to the row's
  // layout later moves it into `pictureTools_`, so hiding that widget hides the buttons too.
  auto tool = [this](const char* name, const char* key, auto slot) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(browserText(key));
    button->setToolTip(browserText(key));
    connect(button, &QToolButton::clicked, this, slot);
    return button;
  };
  pictureTools_ = new QWidget(this);
  fitButton_ = tool("previewFit", "browser.preview.fit", [this] { fitToPane(); });
  actualButton_ = tool("previewActual", "browser.preview.actual", [this] { actualSize(); });
  zoomOutButton_ = tool("previewZoomOut", "browser.preview.zoom-out", [this] { zoomOut(); });
  zoomInButton_ = tool("previewZoomIn", "browser.preview.zoom-in", [this] { zoomIn(); });
  copyButton_ = tool("previewCopy", "browser.action.copy", [this] { copy(); });
  auto* pictureRow = new QHBoxLayout(pictureTools_);
  pictureRow->setContentsMargins(0, 0, 0, 0);
  for (QToolButton* button :
       {fitButton_, actualButton_, zoomOutButton_, zoomInButton_, copyButton_}) {
    pictureRow->addWidget(button);
  }
  zoomLabel_ = new QLabel(pictureTools_);
  zoomLabel_->setObjectName(QStringLiteral("previewZoom"));
  pictureRow->addWidget(zoomLabel_);
  pictureRow->addStretch(1);

  textTools_ = new QWidget(this);
  auto* textRow = new QHBoxLayout(textTools_);
  textRow->setContentsMargins(0, 0, 0, 0);
  auto* encodingLabel = new QLabel(browserText("browser.preview.encoding"), textTools_);
  encodingBox_ = new QComboBox(textTools_);
  encodingBox_->setObjectName(QStringLiteral("previewEncoding"));
  // The order matters: index 0 stands for CP932 and 1 for UTF-8 wherever the box is read or set.
  encodingBox_->addItem(QStringLiteral("CP932 (Shift_JIS)"));
  encodingBox_->addItem(QStringLiteral("UTF-8"));
  encodingLabel->setBuddy(encodingBox_);
  textRow->addWidget(encodingLabel);
  textRow->addWidget(encodingBox_);
  textRow->addStretch(1);
  // `activated` comes from the user's choice and not from setCurrentIndex(), so setting the box
  // from code does not lead back here.
  connect(encodingBox_, &QComboBox::activated, this, [this](int index) {
    setTextEncoding(index == 1 ? TextEncoding::utf8 : TextEncoding::cp932);
  });

  pages_ = new QStackedWidget(this);
  message_ = new QLabel(pages_);
  message_->setObjectName(QStringLiteral("previewMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  scroll_ = new QScrollArea(pages_);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setWidgetResizable(false);
  picture_ = new PictureView;
  // The scroll area takes ownership of the view, which was therefore made without a parent.
  scroll_->setWidget(picture_);
  // Wheel events arrive at the viewport, so eventFilter() has to watch that and not the scroll
  // area.
  scroll_->viewport()->installEventFilter(this);
  player_ = new SoundPlayer(pages_);
  text_ = new QPlainTextEdit(pages_);
  text_->setObjectName(QStringLiteral("previewText"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  pages_->addWidget(message_);
  pages_->addWidget(scroll_);
  pages_->addWidget(player_);
  pages_->addWidget(text_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(title_);
  layout->addWidget(details_);
  layout->addWidget(pictureTools_);
  layout->addWidget(textTools_);
  layout->addWidget(pages_, 1);
  // Comes last, because it works on the labels, the pages and the player made above.
  clear();
}

PreviewPane::~PreviewPane() {
  // Requests still queued find themselves out of date and do nothing.
  ++generation_;
  // The pool goes while the rest of the pane still stands, since its tasks use `this`.
  pool_.reset();
}

QImage PreviewPane::image() const {
  return page_ == Page::picture ? picture_->image() : QImage();
}

// Empty on the picture and sound pages, where present() sets an empty message.
QString PreviewPane::shownText() const {
  return page_ == Page::text || page_ == Page::hex ? shownText_ : message_->text();
}

// The string is stored first and the widget filled from the stored copy, as `text` has been moved
// from by then.
void PreviewPane::setShownText(QString text) {
  shownText_ = std::move(text);
  text_->setPlainText(shownText_);
}

// Raising the generation makes a load still under way drop its result instead of filling the
// emptied pane.
void PreviewPane::clear() {
  ++generation_;
  title_->clear();
  details_->clear();
  showMessage(browserText("browser.preview.none"), Page::none);
}

// Returns the pane to a bare message: stops the player, frees the picture and text and hides both
// tool rows. present() calls it before filling a page, also to set `page_`; called afterwards it
// would wipe the new content.
void PreviewPane::showMessage(const QString& text, Page page) {
  player_->unload();
  picture_->setImage(QImage(), false, QImage(), 0);
  text_->clear();
  shownText_.clear();
  textBytes_.reset();
  message_->setText(text);
  pages_->setCurrentWidget(message_);
  pictureTools_->setVisible(false);
  textTools_->setVisible(false);
  page_ = page;
}

void PreviewPane::showNode(std::shared_ptr<ArchiveSession> session, Node* node, bool hex) {
  // Raised before anything else, so that earlier requests are out of date even when this one ends
  // at once with a message.
  const uint64_t generation = ++generation_;
  // Each picture opens fitted to the pane, whatever zoom the last one had.
  fit_ = true;
  if (session == nullptr || node == nullptr) {
    clear();
    return;
  }
  title_->setText(node->type == NodeType::file ? session->nativePath()
                                               : QString::fromStdString(node->pathInFile()));
  details_->clear();
  const bool archive = node->isArchive();
  if (archive && !hex && node->nested == nullptr && !node->error.isEmpty()) {
    // An archive that could not be opened says why.
    showMessage(node->error);
    emit shown();
    return;
  }
  // Folders and archives get a count of entries and bytes. With `hex` an archive entry goes on to
  // be read like any other entry, while a node that is no entry stops here either way.
  if (node->type != NodeType::entry || (archive && !hex)) {
    showMessage(browserText(
        "browser.preview.folder",
        {browserText("browser.preview.entries", node->entries, {number(node->entries)}),
         browserText("browser.count.bytes", node->size, {number(node->size)})}));
    emit shown();
    return;
  }
  showMessage(browserText("browser.preview.loading"), Page::loading);
  // The task gets these as copies. A null kind means that the entry has not been told yet, and
  // makes the worker find out from the bytes.
  const char* knownKind = node->kind;
  const InputFormat* knownFormat = node->format;
  const bool knownKept = node->kept;
  const QString knownDamage = node->damage;
  const std::string name = node->storedName;
  const QString logName = session->nativePath() + QLatin1Char('/') +
                          QString::fromStdString(node->pathInFile());
  // A picture to be fitted is made to the pane's size on the worker too.
  const QSize fitArea = fit_ ? scroll_->viewport()->size() : QSize();
  // Capturing the shared pointer keeps the session alive for as long as the task needs it.
  pool_->submit([this, generation, session, node, knownKind, knownFormat, knownKept, knownDamage,
                 name, logName, hex, fitArea] {
    // A request overtaken while it waited in the queue ends here without reading. One overtaken
    // later runs to its end and is dropped in present().
    if (generation_.load() != generation) return;
    auto result = std::make_shared<Result>();
    result->generation = generation;
    const ArchiveSession::Urgent urgent(*session);
    EntryBytes bytes;
    LogLine error;
    // Pictures and sounds are read whole (up to the limit); what is neither
    // only as far as the text or hex page shows it.
    const bool media = knownKind == nullptr ||
                       (knownFormat != nullptr && showsAsPicture(*knownFormat)) ||
                       isSound(knownKind);
    // A hex request needs no more than the listing shows, whatever the kind. An entry not told yet
    // counts as media, since it may turn out to be a picture or a sound.
    const uint64_t limit = hex ? kHexLimit : media ? kPreviewLimit : kTextLimit;
    if (!session->readEntry(*node, limit, &bytes, &error)) {
      result->message = error.message;
      result->error = error;
    } else {
      ToldEntry told{knownKind != nullptr, knownFormat, knownKind, knownKept, knownDamage};
      result->fullSize = bytes.fullSize;
      // False for every hex request, even one that read all the bytes; that sends it past the
      // decoding and into the hex branch below.
      const bool whole = !hex && bytes.size == bytes.fullSize;
      QString failure;
      const bool decoded =
          whole && decodeEntryPicture(bytes.buffer.get(), bytes.size, name, session->formats(),
                                      &told, &result->image, &result->info, &failure);
      // Taken after the decoding, which fills in `told` for an entry that was not known before.
      const char* kind = told.kind;
      if (decoded) {
        result->page = Page::picture;
        fitOnWorker(*result, fitArea);
      } else if (whole && told.kept && told.format != nullptr && showsAsPicture(*told.format)) {
        // A bomb the conversion keeps as stored is not decoded here either.
        result->message = keptLine(*told.format, bytes, session->formats());
      } else if (!whole) {
        result->page = Page::hex;
        // A media entry over its limit was still read up to kPreviewLimit, so the listing is cut
        // separately.
        const uint64_t shown = std::min(bytes.size, kHexLimit);
        result->bytes = std::make_shared<const std::vector<uint8_t>>(bytes.buffer.get(),
                                                                     bytes.buffer.get() + shown);
        if (shown < bytes.fullSize) {
          // A hex request gets the note about a cut listing; an entry that was merely too large to
          // preview is told so instead.
          result->details =
              browserText(bytes.size < bytes.fullSize && !hex ? "browser.preview.too-large"
                                                               : "browser.preview.hex-cut",
                          {number(shown), number(bytes.fullSize)});
        }
      } else if (!hex && !told.damage.isEmpty()) {
        // A damaged picture says what is wrong with it rather than show
        // bytes that are not text.
        result->message = browserText("browser.preview.damaged", {told.damage});
      } else if (told.picture()) {
        // A picture that did not decode says why.
        result->message = failure;
        result->error = LogLine{failure, logName};
      } else if (isSound(kind)) {
        result->page = Page::sound;
        result->soundKind = kind;
        // Copied, because `bytes` ends with the task while the player is given the data later, on
        // the GUI thread.
        result->bytes = std::make_shared<const std::vector<uint8_t>>(
            bytes.buffer.get(), bytes.buffer.get() + bytes.size);
      } else {
        // Text when the bytes read as text, else their hex listing.
        const uint64_t size = std::min(bytes.size, kTextLimit);
        result->bytes = std::make_shared<const std::vector<uint8_t>>(bytes.buffer.get(),
                                                                     bytes.buffer.get() + size);
        result->page = Page::text;
        // CP932 is tried first, so bytes valid in both encodings, such as plain ASCII, open as
        // CP932. The user can switch with the encoding box.
        if (decodeText(bytes.buffer.get(), size, TextEncoding::cp932, &result->text)) {
          result->encoding = TextEncoding::cp932;
        } else if (decodeText(bytes.buffer.get(), size, TextEncoding::utf8, &result->text)) {
          result->encoding = TextEncoding::utf8;
        } else {
          result->page = Page::hex;
          result->details = browserText("browser.preview.not-text", {QStringLiteral("CP932")});
        }
      }
    }
    // Widgets may be used on the GUI thread alone, so the result is queued to the pane's own
    // thread. Qt discards the call if the pane is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, result] { present(result); }, Qt::QueuedConnection);
  });
}

void PreviewPane::present(const std::shared_ptr<Result>& result) {
  // The task's own check is not enough, as the selection may have changed during the read.
  // Requests are made on this same thread, so none can slip in between this test and the showing.
  if (result->generation != generation_.load()) return;
  if (result->error.has_value()) emit logLine(*result->error);
  details_->setText(result->details);
  switch (result->page) {
    case Page::picture: {
      showMessage(QString(), Page::picture);
      info_ = result->info;
      const QString depth = info_.runLength
                                ? browserText("browser.preview.rle", {QString::number(info_.depth)})
                                : QString::number(info_.depth);
      details_->setText(browserText(
          "browser.preview.picture-info",
          {QString::number(info_.width), QString::number(info_.height), depth,
           browserText(info_.hasAlpha ? "browser.preview.alpha-yes" : "browser.preview.alpha-no"),
           info_.format}));
      picture_->setImage(std::move(result->image), info_.bottomUp, result->fitted,
                         result->fittedZoom);
      pages_->setCurrentWidget(scroll_);
      pictureTools_->setVisible(true);
      // The pane may have been resized while the picture loaded. This needs `page_` set to
      // picture, or applyFit() returns at once.
      applyFit();
      break;
    }
    case Page::sound: {
      showMessage(QString(), Page::sound);
      std::string failure;
      if (player_->load(result->soundKind, result->bytes, &failure)) {
        pages_->setCurrentWidget(player_);
      } else {
        const QString text =
            browserText("browser.preview.not-sound", {QString::fromStdString(failure)});
        // Goes back from the sound page to a message, so `page_` no longer claims a sound that did
        // not load.
        showMessage(text);
        emit logLine(LogLine{text, title_->text()});
      }
      break;
    }
    case Page::text:
      showMessage(QString(), Page::text);
      // Kept so that setTextEncoding() can decode again without reading the entry a second time.
      textBytes_ = result->bytes;
      encoding_ = result->encoding;
      encodingBox_->setCurrentIndex(encoding_ == TextEncoding::utf8 ? 1 : 0);
      setShownText(std::move(result->text));
      pages_->setCurrentWidget(text_);
      textTools_->setVisible(true);
      break;
    case Page::hex:
      showMessage(QString(), Page::hex);
      text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
      hexBytes_ = result->bytes;
      // Neither 16 nor 8, so showHex() cannot take the new bytes for a listing it has already
      // made.
      hexPerLine_ = 0;
      showHex();
      pages_->setCurrentWidget(text_);
      break;
    default:
      showMessage(result->message);
      break;
  }
  // The hex page put a fixed-width font on the shared text widget; the other pages put the pane's
  // font back.
  if (result->page != Page::hex) text_->setFont(font());
  emit shown();
}

// Decodes the kept bytes again in the chosen encoding. Where they do not read as text it lists
// them in hex but leaves `page_` at text, so the encoding box stays up and the user can choose
// again.
void PreviewPane::setTextEncoding(TextEncoding encoding) {
  encoding_ = encoding;
  encodingBox_->setCurrentIndex(encoding == TextEncoding::utf8 ? 1 : 0);
  if (page_ != Page::text || textBytes_ == nullptr) return;
  QString text;
  if (decodeText(textBytes_->data(), textBytes_->size(), encoding, &text)) {
    setShownText(std::move(text));
    details_->clear();
  } else {
    setShownText(hexListing(textBytes_->data(), std::min<uint64_t>(textBytes_->size(), kHexLimit)));
    details_->setText(browserText(
        "browser.preview.not-text",
        {encoding == TextEncoding::utf8 ? QStringLiteral("UTF-8") : QStringLiteral("CP932")}));
  }
}

// Called after loading, on a resize and by the fit button. Once the user has set a zoom, `fit_` is
// false and a resize leaves that zoom alone.
void PreviewPane::applyFit() {
  if (page_ != Page::picture || !picture_->hasImage()) return;
  if (fit_) picture_->setZoom(fittingZoom(picture_->imageSize(), scroll_->viewport()->size()));
  showZoom();
}

void PreviewPane::showZoom() { zoomLabel_->setText(QStringLiteral("%1 %").arg(zoomPercent())); }

// Rounded for the label: the smallest zoom, 1/64 or 1.5625 %, reads as 2.
int PreviewPane::zoomPercent() const {
  return static_cast<int>(std::lround(picture_->zoom() * 100.0));
}

void PreviewPane::fitToPane() {
  fit_ = true;
  applyFit();
}

void PreviewPane::actualSize() {
  fit_ = false;
  picture_->setZoom(1.0);
  showZoom();
}

void PreviewPane::zoomIn() {
  if (page_ != Page::picture) return;
  // Leaves fitting, or the next resize would undo the user's zoom.
  fit_ = false;
  picture_->setZoom(picture_->zoom() * kZoomStep);
  showZoom();
}

void PreviewPane::zoomOut() {
  if (page_ != Page::picture) return;
  fit_ = false;
  picture_->setZoom(picture_->zoom() / kZoomStep);
  showZoom();
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl and the wheel zoom the picture; the wheel alone scrolls it.
  if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if ((wheel->modifiers() & Qt::ControlModifier) && page_ == Page::picture) {
      // Only the sign counts: a delta of 120 and one of 15 are both a single step. A zero delta
      // zooms nothing but is still consumed, so the picture does not scroll with Ctrl held.
      const int steps = wheel->angleDelta().y();
      if (steps > 0) zoomIn();
      if (steps < 0) zoomOut();
      wheel->accept();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PreviewPane::copy() {
  if (page_ == Page::picture) {
    // The picture at its full size with the top row first, whatever the zoom on screen.
    QApplication::clipboard()->setImage(picture_->image());
  } else if (page_ == Page::text || page_ == Page::hex) {
    QApplication::clipboard()->setText(text_->textCursor().hasSelection()
                                           ? text_->textCursor().selectedText()
                                           : text_->toPlainText());
  }
}

void PreviewPane::togglePlayback() {
  if (page_ == Page::sound) player_->toggle();
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyFit();
  // The width decides between 16 and 8 bytes a line, so the listing may have to change with it.
  if (page_ == Page::hex) showHex();
}

void PreviewPane::showHex() {
  if (hexBytes_ == nullptr) return;
  // A line of sixteen: offset, 16 × 3 + 1 hex columns, 16 characters.
  const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The 77 characters are the 49 hex columns, the 16 characters and 12 for the rest of the line;
  // the margins and the scroll bar's width come on top.
  const int wide = metrics.horizontalAdvance(QString(77, QLatin1Char('0'))) +
                   2 * static_cast<int>(text_->document()->documentMargin()) +
                   text_->verticalScrollBar()->sizeHint().width();
  const unsigned perLine = wide <= text_->width() ? 16 : 8;
  // A resize that does not change the line length leaves the text alone, which saves building the
  // listing again and keeps the user's scroll position and selection.
  if (perLine == hexPerLine_) return;
  hexPerLine_ = perLine;
  setShownText(
      hexListing(hexBytes_->data(), std::min<uint64_t>(hexBytes_->size(), kHexLimit), perLine));
}

}  // namespace miroha::ui::browser
