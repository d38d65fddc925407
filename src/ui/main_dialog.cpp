#include "ui/main_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "core/memory.h"
#include "core/task_pool.h"
#include "io/file_stream.h"
#include "job/file_list.h"
#include "output/image_encoders.h"
#include "platform/encoding.h"
#include "ui/application_identity.h"
#include "ui/explorer_selection.h"
#include "ui_main_dialog.h"

namespace miroha::ui {
namespace {

using namespace dialog_texts;

// The picker's buffer: 32768 bytes, of which the picker may fill 32767.
constexpr size_t kFileNameBuffer = 32768;
constexpr size_t kFileNameCapacity = kFileNameBuffer - 1;
constexpr int kLevelCount = 10;
constexpr int kDefaultLevelIndex = 9;
constexpr int kBarMaximum = 100;
constexpr unsigned long kCloseRetryMs = 10;
// How often the window shows what a running job reports: smooth to the eye.
constexpr int kDisplayIntervalMs = 40;
constexpr char kLineEnd[] = "\r\n";
// New output folders as mkdir(1) makes them; the state folder private, as the
// base directory rules ask.
constexpr unsigned kOutputDirectoryMode = 0777;
constexpr unsigned kStateDirectoryMode = 0700;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

FileSelection pickWithFileDialog(QWidget* owner) {
  FileSelection selection;
  selection.files =
      QFileDialog::getOpenFileNames(owner, text(kPickerTitle), QString(), text(kPickerFilter));
  selection.result = selection.files.isEmpty() ? FileSelection::Result::cancelled
                                               : FileSelection::Result::selected;
  return selection;
}

void criticalBox(QWidget* owner, const QString& message) {
  QMessageBox::critical(owner, text(kErrorCaption), message);
}

FilePicker& currentPicker() {
  static FilePicker picker;
  return picker;
}

ErrorBox& currentErrorBox() {
  static ErrorBox box;
  return box;
}

FileSelection pickFiles(QWidget* owner) {
  return currentPicker() ? currentPicker()(owner) : pickWithFileDialog(owner);
}

// The local files among the URLs of a drag: file URLs without a host (or for
// "localhost"). Anything else, remote files included, is left out.
QStringList localFiles(const QMimeData* data) {
  QStringList files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) files.append(path);
  }
  return files;
}

QString directoryOf(const QString& nativePath) {
  return nativePath.left(std::max<qsizetype>(nativePath.lastIndexOf('/'), 1));
}

// MulDiv as the dialog manager uses it: the product divided with rounding.
int mulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

}  // namespace

void setFilePicker(FilePicker picker) { currentPicker() = std::move(picker); }
void setErrorBox(ErrorBox box) { currentErrorBox() = std::move(box); }

void showErrorBox(QWidget* owner, const char* message) {
  if (currentErrorBox()) {
    currentErrorBox()(owner, text(message));
  } else {
    criticalBox(owner, text(message));
  }
}

MainDialog::MainDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::MainDialog) {
  // The resource's font, with the fonts that carry its glyphs on this system.
  QFont dialogFont = font();
  dialogFont.setFamilies({text("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                          QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
  dialogFont.setPointSize(9);
  setFont(dialogFont);
  ui_->setupUi(this);
  // What a running job reports is shown at this pace, however many entries
  // it goes through.
  displayTimer_ = new QTimer(this);
  displayTimer_->setInterval(kDisplayIntervalMs);
  connect(displayTimer_, &QTimer::timeout, this, [this] { displayUpdates_.show(*this); });
  setWindowIcon(applicationIcon());
  setAcceptDrops(true);
  // Caption, system menu and minimise box; the size is fixed.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  applyDialogUnits();

  connect(ui_->IDC_CONVERT, &QPushButton::clicked, this, [this] { convertCommand(); });
  connect(ui_->IDC_ABORT, &QPushButton::clicked, this, [this] { abortCommand(); });
  connect(ui_->IDC_PAUSE, &QPushButton::clicked, this, [this] { pauseCommand(); });
  connect(ui_->IDC_SAVE_LOG, &QPushButton::clicked, this, [this] { saveLogCommand(); });
  connect(ui_->IDC_CLEAR_LOG, &QPushButton::clicked, this, [this] { clearLogCommand(); });

  initialise();
}

MainDialog::~MainDialog() {
  // Safety net for an owner that destroys the window without closing it: the
  // worker still uses the controls and the events, so the job is resumed,
  // aborted and served until its finished callback has run.
  if (isBusy()) {
    if (runEvent_ != nullptr) runEvent_->set();
    if (abortEvent_ != nullptr) abortEvent_->set();
    while (isBusy()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
  }
}

void MainDialog::applyDialogUnits() {
  // Dialog base units of the font, as the dialog manager measures them: the
  // average width of the Latin letters and the height of a line.
  const QFontMetrics metrics(font());
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int averageWidth = (letters / 26 + 1) / 2;
  const int lineHeight = metrics.height();
  const auto toPixels = [&](const QRect& units) {
    return QRect(mulDiv(units.x(), averageWidth, 4), mulDiv(units.y(), lineHeight, 8),
                 mulDiv(units.width(), averageWidth, 4), mulDiv(units.height(), lineHeight, 8));
  };
  const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    const QVariant units = child->property("dialogUnits");
    if (units.isValid()) child->setGeometry(toPixels(units.toRect()));
  }
  setFixedSize(toPixels(property("dialogUnits").toRect()).size());

  // The drop-down list's height in the resource is that of the open list: the
  // closed box takes its natural height and the list shows what fits.
  QComboBox* level = ui_->IDC_LEVEL;
  QRect box = level->geometry();
  const int openHeight = box.height();
  box.setHeight(level->sizeHint().height());
  level->setGeometry(box);
  level->setMaxVisibleItems(std::max(1, (openHeight - box.height()) / lineHeight));

  // Group boxes are frames behind the controls they surround; on top they
  // would take the clicks meant for those controls. Their title sits on the
  // frame's top line, as the resource's coordinates assume, rather than above
  // it, where it would crowd the first control inside.
  for (QGroupBox* group : {ui_->formatGroup, ui_->compressionGroup}) {
    group->lower();
    group->setStyleSheet(
        QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
            "QGroupBox::title { subcontrol-origin: margin; left: %2px; padding: 0 2px; }")
            .arg(lineHeight / 2)
            .arg(averageWidth));
  }
}

void MainDialog::initialise() {
  setWindowTitle(text(kTitle));
  ui_->IDC_STATUS->setText(text(kIdle));
  ui_->IDC_ALL_BMP->setChecked(true);
  ui_->IDC_ENTRY_BAR->setRange(0, kBarMaximum);
  ui_->IDC_FILE_BAR->setRange(0, kBarMaximum);
  ui_->IDC_ABORT->setEnabled(false);

  bool itemFailed = false;
  for (int level = 0; level < kLevelCount; ++level) {
    const int before = ui_->IDC_LEVEL->count();
    ui_->IDC_LEVEL->addItem(QString::number(level));
    if (ui_->IDC_LEVEL->count() != before + 1) {
      showErrorBox(this, kLevelItem);
      itemFailed = true;
    }
  }
  if (itemFailed) {
    postClose();
    return;
  }
  ui_->IDC_LEVEL->setCurrentIndex(kDefaultLevelIndex);
  if (ui_->IDC_LEVEL->currentIndex() != kDefaultLevelIndex) {
    showErrorBox(this, kDefaultLevel);
    postClose();
    return;
  }

  abortEvent_.reset(new (std::nothrow) platform::ManualResetEvent(false));
  busyEvent_.reset(new (std::nothrow) platform::ManualResetEvent(false));
  runEvent_.reset(new (std::nothrow) platform::ManualResetEvent(true));
  if (abortEvent_ == nullptr || busyEvent_ == nullptr || runEvent_ == nullptr) {
    showErrorBox(this, kEvents);
    postClose();
  }
}

void MainDialog::postClose() {
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

bool MainDialog::isBusy() const { return busyEvent_ != nullptr && busyEvent_->wait(0); }

// Without a busy event (the window is closing) nothing may start.
bool MainDialog::isIdle() const { return busyEvent_ != nullptr && !busyEvent_->wait(0); }

void MainDialog::setIdleControls(bool idle) {
  ui_->IDC_CONVERT->setEnabled(idle);
  ui_->IDC_SAVE_LOG->setEnabled(idle);
  ui_->IDC_CLEAR_LOG->setEnabled(idle);
  ui_->IDC_ABORT->setEnabled(!idle);
}

DialogBinding* MainDialog::createBinding() {
  auto* binding = static_cast<DialogBinding*>(memAlloc(sizeof(DialogBinding)));
  if (binding == nullptr) return nullptr;
  *binding = DialogBinding{this, kIdle, abortEvent_.get(), busyEvent_.get(), runEvent_.get()};
  return binding;
}

void MainDialog::setOutputDirectoryForTesting(const QString& nativeDirectory) {
  outputDirectoryForTesting_ = nativeDirectory;
}

void MainDialog::setFormatsForTesting(InputFormatTable formats) { formatsForTesting_ = formats; }

void MainDialog::setExecutablePathForTesting(const QString& nativePath) {
  executablePathForTesting_ = nativePath;
}

void MainDialog::setWritableCheckForTesting(WritableCheck check) {
  writableCheck_ = std::move(check);
}

OutputLocation MainDialog::outputLocation() const {
  const QString executable = executablePathForTesting_.isEmpty()
                                 ? QCoreApplication::applicationFilePath()
                                 : executablePathForTesting_;
  OutputLocation location =
      chooseOutputLocation(executable, userFoldersFromEnvironment(), writableCheck_);
  if (!outputDirectoryForTesting_.isEmpty()) {
    location.outputDirectory = outputDirectoryForTesting_;
    location.besideExecutable = true;
  }
  return location;
}

OutputOptions MainDialog::chosenOutputOptions() const {
  // The three choices are formats of the encoder table by name.
  OutputOptions options;
  const char* format = ui_->IDC_ALL_BMP->isChecked()   ? "bmp"
                       : ui_->IDC_ALL_PNG->isChecked() ? "png"
                                                       : "png-alpha";
  chooseImageFormat(format, &options);
  const int level = ui_->IDC_LEVEL->currentIndex();
  options.compressionLevel = level >= 0 ? level : kDefaultCompressionLevel;
  return options;
}

MainDialog::PendingJob::~PendingJob() { memFree(binding); }

JobRequestPtr MainDialog::assembleJobRequest(const QString& outputDirectory) {
  const std::string base = platform::toInternal(outputDirectory.toUtf8().constData());
  JobRequestPtr request = prepareJobRequest(base.c_str(), formatsForTesting_);
  // Every processor, as the command line's default: the callbacks the workers
  // ask (abort, pause) only wait on events.
  if (request != nullptr) request->workers = onlineProcessors();
  return request;
}

void MainDialog::stopDisplayTimer() {
  displayTimer_->stop();
  displayUpdates_.setTimed(false);
  displayUpdates_.show(*this);
}

bool MainDialog::startConversion(PendingJob& job, const QStringList& files,
                                 const OutputLocation& location) {
  const std::string selection = explorerSelection(files);
  if (selection.empty() || !parseFileSelection(&job.request->files, selection.data())) {
    showErrorBox(this, kFileNameMemory);
    return false;
  }
  if (!isIdle()) return false;  // the window may have closed meanwhile (an open picker)
  // The fallback folder may not exist yet; the executable's directory does. A
  // folder that cannot be made shows as failed entries in the log.
  if (!location.besideExecutable) makeDirectories(location.outputDirectory, kOutputDirectoryMode);
  bindDialogCallbacks(job.request->sink.get(), job.binding);
  // The settings as they are now go with the job; the controls are not read
  // again while it runs.
  job.request->options = chosenOutputOptions();
  outputNote_ =
      location.besideExecutable ? QString() : text(kOutputWentTo).arg(location.outputDirectory);
  setIdleControls(false);
  busyEvent_->set();
  abortEvent_->reset();
  ui_->IDC_STATUS->setText(text(kConverting));
  displayUpdates_.setTimed(true);
  displayTimer_->start();
  try {
    // A thread that cannot be made takes the request with it.
    std::thread(runConversionJob, std::move(job.request)).detach();
  } catch (const std::exception&) {
    stopDisplayTimer();
    busyEvent_->reset();
    setIdleControls(true);
    outputNote_.clear();
    showErrorBox(this, kThread);
    return false;
  }
  // The job owns the request now, the callbacks the binding.
  job.binding = nullptr;
  return true;
}

void MainDialog::convertCommand() {
  if (!isIdle()) return;

  const OutputLocation location = outputLocation();
  PendingJob job;
  job.request = assembleJobRequest(location.outputDirectory);
  job.binding = createBinding();
  MemPtr<char> names = memAllocPtr<char>(kFileNameBuffer);
  const QString savedDirectory = QDir::currentPath();

  bool started = false;
  if (!job.ready() || names == nullptr) {
    showErrorBox(this, kMemory);
  } else {
    names.get()[0] = '\0';
    names.get()[1] = '\0';
    const FileSelection selection = pickFiles(this);
    QDir::setCurrent(savedDirectory);
    const bool selected =
        selection.result == FileSelection::Result::selected && !selection.files.isEmpty();
    if (selected && !writeExplorerSelection(selection.files, names.get(), kFileNameCapacity)) {
      // The picker cannot hand over a selection longer than its buffer.
      showErrorBox(nullptr, kPickerError);
    } else if (selected) {
      started = startConversion(job, selection.files, location);
    } else if (selection.result == FileSelection::Result::failed) {
      showErrorBox(nullptr, kPickerError);
    }
  }
  if (!started) ui_->IDC_STATUS->setText(text(kIdle));
}

void MainDialog::convertFiles(const QStringList& files) {
  if (!isIdle() || files.isEmpty()) return;
  const OutputLocation location = outputLocation();
  PendingJob job;
  job.request = assembleJobRequest(location.outputDirectory);
  job.binding = createBinding();
  bool started = false;
  if (!job.ready()) {
    showErrorBox(this, kMemory);
  } else {
    started = startConversion(job, files, location);
  }
  if (!started) ui_->IDC_STATUS->setText(text(kIdle));
}

void MainDialog::reportWhereOutputWent() {
  if (!outputNote_.isEmpty()) addLogLine(ui_->IDC_LOG, outputNote_);
  outputNote_.clear();
}

void MainDialog::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void MainDialog::dragMoveEvent(QDragMoveEvent* event) {
  // A copy, never a move: a file manager would delete the files it moved.
  if (isIdle() && !localFiles(event->mimeData()).isEmpty() &&
      (event->possibleActions() & Qt::CopyAction)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void MainDialog::dropEvent(QDropEvent* event) {
  const QStringList files = localFiles(event->mimeData());
  if (!isIdle() || files.isEmpty() || !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  convertFiles(files);
}

void MainDialog::abortCommand() {
  if (isBusy() && abortEvent_ != nullptr) abortEvent_->set();
}

void MainDialog::pauseCommand() {
  if (ui_->IDC_PAUSE->isChecked()) {
    ui_->IDC_PAUSE->setChecked(false);
    if (runEvent_ != nullptr) runEvent_->set();
  } else {
    ui_->IDC_PAUSE->setChecked(true);
    if (runEvent_ != nullptr) runEvent_->reset();
  }
}

void MainDialog::clearLogCommand() {
  if (isIdle()) ui_->IDC_LOG->clear();
}

void MainDialog::saveLogCommand() {
  if (!isIdle()) return;
  const OutputLocation location = outputLocation();
  StreamPtr stream = createFileStream();
  MemPtr<char> name(
      memDuplicateText(platform::toInternal(location.logFile.toUtf8().constData()).c_str()));
  if (stream == nullptr || name == nullptr) {
    showErrorBox(this, kMemory);
    return;
  }
  if (!location.besideExecutable)
    makeDirectories(directoryOf(location.logFile), kStateDirectoryMode);
  if (!stream->open(name.get(), accessWrite, createAlways)) {
    showErrorBox(this, kOpenFailed);
    return;
  }
  // Newest line first, as the list shows them; the file is UTF-8 with CR LF.
  // Write results are not checked: a short log file is all that can go wrong.
  QListWidget* list = ui_->IDC_LOG;
  for (int row = 0; row < list->count(); ++row) {
    const QByteArray line = list->item(row)->text().toUtf8();
    if (!line.isEmpty()) stream->write(line.constData(), static_cast<uint32_t>(line.size()));
    stream->write(kLineEnd, 2);
  }
  stream.reset();  // closes the file
  // Away from the executable the user cannot guess the file's place.
  if (!location.besideExecutable) addLogLine(list, text(kLogSavedTo).arg(location.logFile));
}

void MainDialog::closeEvent(QCloseEvent* event) {
  if (isBusy()) {
    // The window never waits for the worker: it resumes a paused job, asks it
    // to stop and comes back here until finished has reset the busy event.
    if (runEvent_ != nullptr && !runEvent_->wait(0)) {
      QMetaObject::invokeMethod(
          this, [this] { pauseCommand(); }, Qt::QueuedConnection);
    }
    QThread::msleep(kCloseRetryMs);
    QMetaObject::invokeMethod(
        this, [this] { abortCommand(); }, Qt::QueuedConnection);
    postClose();
    event->ignore();
    return;
  }
  for (auto* handle : {&abortEvent_, &busyEvent_, &runEvent_}) {
    if (*handle != nullptr) {
      (*handle)->reset();
      handle->reset();
    }
  }
  event->accept();
}

}  // namespace miroha::ui
