#include "ui/main_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "core/task_pool.h"
#include "io/file_stream.h"
#include "job/file_list.h"
#include "output/image_encoders.h"
#include "platform/encoding.h"
#include "ui/application_identity.h"
#include "ui/browser/browser_texts.h"
#include "ui/browser/browser_window.h"
#include "ui/dropped_files.h"
#include "ui/explorer_selection.h"
#include "ui/screen_fit.h"
#include "ui/time_left.h"
#include "ui/window_texts.h"
#include "ui/wrapped_lines.h"
#include "ui_main_dialog.h"

namespace miroha::ui {
namespace {

// The picker's buffer: 32768 bytes, of which the picker may fill 32767.
constexpr size_t kFileNameBuffer = 32768;
constexpr size_t kFileNameCapacity = kFileNameBuffer - 1;
// The levels offered, 0 to the highest, each at its own index.
constexpr int kLevelCount = kHighestCompressionLevel + 1;
constexpr int kBarMaximum = 100;
constexpr unsigned long kCloseRetryMs = 10;
// How often the window shows what a running job reports: smooth to the eye.
constexpr int kDisplayIntervalMs = 40;
// A job at least this long is announced when it ends: the user has likely
// turned to something else meanwhile.
constexpr int kNoticeThresholdMs = 5000;
constexpr char kLineEnd[] = "\r\n";
// New output folders as mkdir(1) makes them; the state folder private, as the
// base directory rules ask.
constexpr unsigned kOutputDirectoryMode = 0777;
constexpr unsigned kStateDirectoryMode = 0700;

// What the radio button of a picture format says: "全てPNGで出力", or for a
// choice of pictures with alpha "αチャンネル付きはPNGで出力(他はBMPで出力)",
// the encoders named by their labels.
QString formatChoiceText(const ImageFormatChoice& choice) {
  const QString label = QString::fromUtf8(choice.encoder->label);
  if (!choice.onlyForAlpha) return uiTextWith("ui.format.all", {label});
  return uiTextWith("ui.format.alpha", {label, QString::fromUtf8(defaultImageEncoder().label)});
}

// The object name of a format's button made in code: "IDC_FORMAT_WEBP_ALPHA"
// for "webp-alpha".
QString formatButtonName(const std::string& format) {
  QString name = QString::fromStdString(format).toUpper();
  name.replace(QLatin1Char('-'), QLatin1Char('_'));
  return QStringLiteral("IDC_FORMAT_") + name;
}

QString directoryOf(const QString& nativePath) {
  return nativePath.left(std::max<qsizetype>(nativePath.lastIndexOf('/'), 1));
}

// A text property that holds a catalogue key gets the key's text.
void translateProperty(QObject* object, const char* property) {
  const QVariant value = object->property(property);
  if (!value.isValid()) return;
  const QString key = value.toString();
  if (!key.startsWith(QLatin1String("ui."))) return;
  object->setProperty(property, uiText(key.toUtf8().constData()));
}

}  // namespace

MainDialog::MainDialog(QWidget* parent) : MainDialog(imageFormatChoices(), parent) {}

MainDialog::MainDialog(std::vector<ImageFormatChoice> formatChoices, QWidget* parent)
    : QDialog(parent),
      ui_(new Ui::MainDialog),
      formatChoices_(std::move(formatChoices)),
      noticeThresholdMs_(kNoticeThresholdMs) {
  // The resource's font, with the fonts that carry its glyphs on this system.
  QFont dialogFont = font();
  dialogFont.setFamilies({QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                          QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
  dialogFont.setPointSize(9);
  setFont(dialogFont);
  ui_->setupUi(this);
  applyTexts();
  addFormatButtons();
  addBrowseButton();
  // What a running job reports is shown at this pace, however many entries
  // it goes through.
  displayTimer_ = new QTimer(this);
  displayTimer_->setInterval(kDisplayIntervalMs);
  connect(displayTimer_, &QTimer::timeout, this, [this] {
    showRunningJob();
    // The estimate grows while an entry takes long and nothing moves.
    if (jobShare_ >= 0) showTimeLeft(jobShare_);
  });
  setWindowIcon(applicationIcon());
  setAcceptDrops(true);
  // Caption, system menu, minimise and maximise boxes; the frame resizes.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  layout_.capture(this);
  setMinimumSize(layout_.compactSize());
  resize(layout_.compactSize());
  layout_.apply(size());
  scrollIfTooLarge();

  // Group boxes are frames behind the controls they surround; on top they
  // would take the clicks meant for those controls. Their title sits on the
  // frame's top line, as the resource's coordinates assume, rather than above
  // it, where it would crowd the first control inside.
  for (QGroupBox* group : {ui_->formatGroup, ui_->compressionGroup, ui_->outputGroup}) {
    group->lower();
    group->setStyleSheet(
        QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
            "QGroupBox::title { subcontrol-origin: margin; left: %2px; padding: 0 2px; }")
            .arg(layout_.lineHeight() / 2)
            .arg(layout_.averageCharacterWidth()));
  }
  // All radio buttons are children of the window; the groups keep each
  // choice to itself (the formats' group is made with its buttons).
  existingButtons_ = new QButtonGroup(this);
  existingButtons_->addButton(ui_->IDC_KEEP_BOTH);
  existingButtons_->addButton(ui_->IDC_SKIP_EXISTING);
  // No button is the default: Enter after a job must not open the picker.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  connect(ui_->IDC_CONVERT, &QPushButton::clicked, this, [this] { convertCommand(); });
  connect(ui_->IDC_ABORT, &QPushButton::clicked, this, [this] { abortCommand(); });
  connect(ui_->IDC_PAUSE, &QPushButton::clicked, this, [this] { pauseCommand(); });
  connect(ui_->IDC_SAVE_LOG, &QPushButton::clicked, this, [this] { saveLogCommand(); });
  connect(ui_->IDC_CLEAR_LOG, &QPushButton::clicked, this, [this] { clearLogCommand(); });
  connect(ui_->IDC_CHANGE_FOLDER, &QPushButton::clicked, this, [this] { changeFolderCommand(); });
  // The folder can be typed or pasted too: taken when the line is left or
  // Enter is pressed in it.
  connect(ui_->IDC_OUTPUT_FOLDER, &QLineEdit::editingFinished, this, [this] { typedFolder(); });
  connect(ui_->IDC_OPEN_FOLDER, &QPushButton::clicked, this, [this] { openFolderCommand(); });

  initialise();
  // A remembered size may be larger than this screen.
  fitIntoScreen(this);
}

MainDialog::~MainDialog() {
  // Safety net for an owner that destroys the window without closing it: the
  // worker still uses the controls and the events, so the job is resumed,
  // aborted and served until its listener's finished has run.
  if (isBusy()) {
    if (runEvent_ != nullptr) runEvent_->set();
    if (abortEvent_ != nullptr) abortEvent_->set();
    while (isBusy()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
  }
  // Hiding the window takes the focus from the output line, which would
  // take what it holds after this window's members are gone.
  disconnect(ui_->IDC_OUTPUT_FOLDER, nullptr, this, nullptr);
}

void MainDialog::applyTexts() {
  translateProperty(this, "windowTitle");
  for (QWidget* child : findChildren<QWidget*>()) {
    translateProperty(child, qobject_cast<QGroupBox*>(child) != nullptr ? "title" : "text");
    translateProperty(child, "toolTip");
  }
  idleText_ = uiText("ui.status.idle").toUtf8();
}

void MainDialog::addFormatButtons() {
  QRadioButton* const resourceButtons[] = {ui_->IDC_ALL_BMP, ui_->IDC_ALL_PNG,
                                           ui_->IDC_PNG_IF_ALPHA};
  constexpr size_t kResourceButtons = std::size(resourceButtons);
  const auto unitsOf = [](const QObject* object) {
    return object->property("dialogUnits").toRect();
  };
  // A further button lies below the last one of the resource, one step of
  // the resource's own spacing for each.
  const QRect lastUnits = unitsOf(ui_->IDC_PNG_IF_ALPHA);
  const int step = lastUnits.top() - unitsOf(ui_->IDC_ALL_PNG).top();
  const int further =
      static_cast<int>(std::max(formatChoices_.size(), kResourceButtons) - kResourceButtons);
  if (further > 0) {
    // Everything below the format group moves down by the room of the new
    // buttons; the group and the window grow by it.
    const int added = step * further;
    const QRect group = unitsOf(ui_->formatGroup);
    const int groupEnd = group.top() + group.height();
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      const QVariant units = child->property("dialogUnits");
      if (units.isValid() && units.toRect().top() >= groupEnd) {
        child->setProperty("dialogUnits", units.toRect().translated(0, added));
      }
    }
    ui_->formatGroup->setProperty("dialogUnits", group.adjusted(0, 0, 0, added));
    setProperty("dialogUnits", unitsOf(this).adjusted(0, 0, 0, added));
  }

  formatButtons_ = new QButtonGroup(this);
  QWidget* previous = ui_->IDC_PNG_IF_ALPHA;
  for (size_t i = 0; i < formatChoices_.size(); ++i) {
    QRadioButton* button = i < kResourceButtons ? resourceButtons[i] : nullptr;
    if (button == nullptr) {
      button = new QRadioButton(this);
      button->setObjectName(formatButtonName(formatChoices_[i].name));
      const int below = static_cast<int>(i - kResourceButtons) + 1;
      button->setProperty("dialogUnits", lastUnits.translated(0, step * below));
      button->setProperty("anchor", ui_->IDC_PNG_IF_ALPHA->property("anchor"));
      // In the tab order after the button above it.
      setTabOrder(previous, button);
      previous = button;
    }
    button->setText(formatChoiceText(formatChoices_[i]));
    formatButtons_->addButton(button, static_cast<int>(i));
  }
  // Fewer choices than the resource has buttons leave the rest unused.
  for (size_t i = formatChoices_.size(); i < kResourceButtons; ++i) resourceButtons[i]->hide();
}

void MainDialog::initialise() {
  ui_->IDC_STATUS->setText(QString::fromUtf8(idleText_));
  // The first choice is the default encoder for every picture.
  if (QAbstractButton* first = formatButtons_->button(0)) first->setChecked(true);
  ui_->IDC_KEEP_BOTH->setChecked(true);
  ui_->IDC_ENTRY_BAR->setRange(0, kBarMaximum);
  ui_->IDC_FILE_BAR->setRange(0, kBarMaximum);
  ui_->IDC_ABORT->setEnabled(false);
  ui_->IDC_PAUSE->setEnabled(false);
  // A long line (the summary, an error with its reason) wraps at the list's
  // width rather than being cut before its end.
  wrapLines(ui_->IDC_LOG);

  bool itemFailed = false;
  for (int level = 0; level < kLevelCount; ++level) {
    const int before = ui_->IDC_LEVEL->count();
    ui_->IDC_LEVEL->addItem(QString::number(level));
    if (ui_->IDC_LEVEL->count() != before + 1) {
      showErrorBox(this, uiText("ui.error.level-item"));
      itemFailed = true;
    }
  }
  if (itemFailed) {
    postClose();
    return;
  }
  ui_->IDC_LEVEL->setCurrentIndex(kDefaultCompressionLevel);
  if (ui_->IDC_LEVEL->currentIndex() != kDefaultCompressionLevel) {
    showErrorBox(this, uiText("ui.error.default-level"));
    postClose();
    return;
  }

  abortEvent_.reset(new (std::nothrow) platform::ManualResetEvent(false));
  busyEvent_.reset(new (std::nothrow) platform::ManualResetEvent(false));
  runEvent_.reset(new (std::nothrow) platform::ManualResetEvent(true));
  if (abortEvent_ == nullptr || busyEvent_ == nullptr || runEvent_ == nullptr) {
    showErrorBox(this, uiText("ui.error.events"));
    postClose();
    return;
  }

  // What the user chose last time, and from now on every change is kept.
  applySettings(loadDialogSettings());
  const auto remember = [this] { rememberSettings(); };
  connect(formatButtons_, &QButtonGroup::buttonToggled, this, remember);
  connect(formatButtons_, &QButtonGroup::buttonToggled, this, [this] { showLevelUse(!isBusy()); });
  showLevelUse(true);
  connect(existingButtons_, &QButtonGroup::buttonToggled, this, remember);
  connect(ui_->IDC_LEVEL, &QComboBox::currentIndexChanged, this, remember);
  connect(ui_->IDC_TEXT_UTF8, &QCheckBox::toggled, this, remember);
}

void MainDialog::applySettings(const DialogSettings& settings) {
  applyingSettings_ = true;
  for (size_t i = 0; i < formatChoices_.size(); ++i) {
    if (settings.imageFormat == QString::fromStdString(formatChoices_[i].name)) {
      formatButtons_->button(static_cast<int>(i))->setChecked(true);
    }
  }
  ui_->IDC_LEVEL->setCurrentIndex(settings.compressionLevel);
  (settings.skipExisting ? ui_->IDC_SKIP_EXISTING : ui_->IDC_KEEP_BOTH)->setChecked(true);
  ui_->IDC_TEXT_UTF8->setChecked(settings.textAsUtf8);
  chosenFolder_ = settings.outputFolder;
  if (settings.windowSize.isValid()) resize(settings.windowSize.expandedTo(minimumSize()));
  applyingSettings_ = false;
  showOutputFolder();
}

void MainDialog::rememberSettings() {
  if (applyingSettings_) return;
  DialogSettings settings;
  settings.imageFormat = QString::fromStdString(imageFormatName(chosenOutputOptions()));
  settings.compressionLevel = chosenOutputOptions().compressionLevel;
  settings.skipExisting = chosenOutputMode() == OutputMode::skipExisting;
  settings.textAsUtf8 = ui_->IDC_TEXT_UTF8->isChecked();
  settings.outputFolder = chosenFolder_;
  // A maximised window is not its size.
  if (!isMaximized() && !isFullScreen()) settings.windowSize = size();
  saveDialogSettings(settings);
}

void MainDialog::showOutputFolder() {
  const QString folder = outputLocation().outputDirectory;
  ui_->IDC_OUTPUT_FOLDER->setText(folder);
  ui_->IDC_OUTPUT_FOLDER->setToolTip(folder);
  ui_->IDC_OPEN_FOLDER->setEnabled(isIdle() && QFileInfo(folder).isDir());
}

void MainDialog::showStatus() {
  const char* key = !isBusy()                                    ? "ui.status.idle"
                    : runEvent_ != nullptr && !runEvent_->isSet() ? "ui.status.paused"
                                                                  : "ui.status.converting";
  QString status = uiText(key);
  // At work, the time left beside it.
  if (std::strcmp(key, "ui.status.converting") == 0 && !timeLeft_.isEmpty()) {
    status += QStringLiteral("  ") + timeLeft_;
  }
  ui_->IDC_STATUS->setText(status);
}

void MainDialog::showTimeLeft(double share) {
  jobShare_ = share;
  const QString left = isBusy() ? timeLeftText(workClock_.sinceStartMs(), workClock_.workedMs(), share) : QString();
  if (left == timeLeft_) return;
  timeLeft_ = left;
  showStatus();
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
  // Pause holds a running job; pressed while idle it would only make the
  // next job start held, with nothing on the screen saying why.
  ui_->IDC_PAUSE->setEnabled(!idle);
  if (idle && ui_->IDC_PAUSE->isChecked()) {
    ui_->IDC_PAUSE->setChecked(false);
    if (runEvent_ != nullptr) runEvent_->set();
  }
  // The settings go with a job when it starts: changing them meanwhile
  // would do nothing.
  for (QAbstractButton* format : formatButtons_->buttons()) format->setEnabled(idle);
  for (QWidget* setting : std::initializer_list<QWidget*>{
           ui_->IDC_CHANGE_FOLDER, ui_->IDC_OUTPUT_FOLDER, ui_->IDC_KEEP_BOTH,
           ui_->IDC_SKIP_EXISTING, ui_->IDC_TEXT_UTF8}) {
    setting->setEnabled(idle);
  }
  showLevelUse(idle);
  ui_->IDC_OPEN_FOLDER->setEnabled(idle && QFileInfo(ui_->IDC_OUTPUT_FOLDER->text()).isDir());
}

DialogBinding* MainDialog::createBinding() {
  return new (std::nothrow)
      DialogBinding(this, idleText_.constData(), abortEvent_.get(), busyEvent_.get(),
                    runEvent_.get());
}

void MainDialog::setOutputDirectoryForTesting(const QString& nativeDirectory) {
  outputDirectoryForTesting_ = nativeDirectory;
  showOutputFolder();
}

void MainDialog::setFormatsForTesting(InputFormatTable formats) { formatsForTesting_ = formats; }

void MainDialog::setExecutablePathForTesting(const QString& nativePath) {
  executablePathForTesting_ = nativePath;
  showOutputFolder();
}

void MainDialog::setWritableCheckForTesting(WritableCheck check) {
  writableCheck_ = std::move(check);
  showOutputFolder();
}

void MainDialog::setInstallBinDirectoryForTesting(const QString& nativeDirectory) {
  installBinDirectory_ = nativeDirectory;
  showOutputFolder();
}

void MainDialog::setNoticeThresholdForTesting(int milliseconds) {
  noticeThresholdMs_ = milliseconds;
}

OutputLocation MainDialog::outputLocation() const {
  const QString executable = executablePathForTesting_.isEmpty()
                                 ? QCoreApplication::applicationFilePath()
                                 : executablePathForTesting_;
  OutputLocation location = chooseOutputLocation(
      executable, userFoldersFromEnvironment(), writableCheck_,
      installBinDirectory_.isEmpty() ? configuredBinDirectory() : installBinDirectory_);
  if (!chosenFolder_.isEmpty()) {
    location.outputDirectory = chosenFolder_;
    location.besideExecutable = false;
  }
  if (!outputDirectoryForTesting_.isEmpty()) {
    location.outputDirectory = outputDirectoryForTesting_;
    location.besideExecutable = true;
  }
  return location;
}

OutputOptions MainDialog::chosenOutputOptions() const {
  // The checked button's choice; with none checked, the default encoder.
  OutputOptions options;
  const int format = formatButtons_->checkedId();
  if (format >= 0) {
    const ImageFormatChoice& choice = formatChoices_[static_cast<size_t>(format)];
    options.imageEncoder = choice.encoder;
    options.encoderOnlyForAlpha = choice.onlyForAlpha;
  }
  const int level = ui_->IDC_LEVEL->currentIndex();
  options.compressionLevel = level >= 0 ? level : kDefaultCompressionLevel;
  options.text.asUtf8 = ui_->IDC_TEXT_UTF8->isChecked();
  return options;
}

OutputMode MainDialog::chosenOutputMode() const {
  return ui_->IDC_SKIP_EXISTING->isChecked() ? OutputMode::skipExisting : OutputMode::write;
}

MainDialog::PendingJob::~PendingJob() { delete binding; }

JobRequestPtr MainDialog::assembleJobRequest(const QString& outputDirectory) {
  const std::string base = platform::toInternal(outputDirectory.toUtf8().constData());
  JobRequestPtr request = prepareJobRequest(base.c_str(), formatsForTesting_);
  // Every processor, as the command line's default: the questions the workers
  // ask the listener (abort, pause) only wait on events.
  if (request != nullptr) request->workers = onlineProcessors();
  return request;
}

void MainDialog::showRunningJob() {
  if (runningJob_ != nullptr) runningJob_->show();
}

void MainDialog::jobEnded(const DialogBinding* binding) {
  if (runningJob_ == binding) runningJob_ = nullptr;
}

void MainDialog::stopDisplayTimer() {
  displayTimer_->stop();
  displayTimed_ = false;
  showRunningJob();
}

bool MainDialog::startConversion(PendingJob& job, const QStringList& files,
                                 const OutputLocation& location) {
  const std::string selection = explorerSelection(files);
  if (selection.empty() || !parseFileSelection(&job.request->files, selection.data())) {
    showErrorBox(this, uiText("ui.error.file-name-memory"));
    return false;
  }
  if (!isIdle()) return false;  // the window may have closed meanwhile (an open picker)
  // The fallback folder may not exist yet; the executable's directory does. A
  // folder that cannot be made shows as failed entries in the log.
  if (!location.besideExecutable) makeDirectories(location.outputDirectory, kOutputDirectoryMode);
  job.request->sink = job.binding;
  // The settings as they are now go with the job; the controls are not read
  // again while it runs.
  job.request->options = chosenOutputOptions();
  job.request->outputMode = chosenOutputMode();
  outputNote_ = location.besideExecutable
                    ? QString()
                    : uiTextWith("ui.log.output-went-to", {location.outputDirectory});
  clearProgressDisplay();
  timeLeft_.clear();
  jobShare_ = -1;
  setIdleControls(false);
  busyEvent_->set();
  abortEvent_->reset();
  showStatus();
  runningJob_ = job.binding;
  displayTimed_ = true;
  displayTimer_->start();
  jobClock_.start();
  workClock_.start();
  try {
    // A thread that cannot be made takes the request with it.
    std::thread(runConversionJob, std::move(job.request)).detach();
  } catch (const std::exception&) {
    stopDisplayTimer();
    runningJob_ = nullptr;
    busyEvent_->reset();
    setIdleControls(true);
    outputNote_.clear();
    showErrorBox(this, uiText("ui.error.thread"));
    return false;
  }
  // The job owns the request now, and the binding deletes itself when the
  // job is finished.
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
    showErrorBox(this, uiText("ui.error.memory"));
  } else {
    names.get()[0] = '\0';
    names.get()[1] = '\0';
    const FileSelection selection = pickFiles(this);
    QDir::setCurrent(savedDirectory);
    const bool selected =
        selection.result == FileSelection::Result::selected && !selection.files.isEmpty();
    if (selected && !writeExplorerSelection(selection.files, names.get(), kFileNameCapacity)) {
      // The picker cannot hand over a selection longer than its buffer.
      showErrorBox(nullptr, uiText("ui.error.picker"));
    } else if (selected) {
      started = startConversion(job, selection.files, location);
    } else if (selection.result == FileSelection::Result::failed) {
      showErrorBox(nullptr, uiText("ui.error.picker"));
    }
  }
  if (!started && isIdle()) showStatus();
}

void MainDialog::addBrowseButton() {
  auto* browse = new QPushButton(browser::browserText("browser.dialog.browse"), this);
  browse->setObjectName(QStringLiteral("IDC_BROWSE"));
  browse->setProperty("anchor", ui_->IDC_CONVERT->property("anchor"));
  connect(browse, &QPushButton::clicked, this, [this] { browseCommand(); });
  // Dialog units of the window's font, as the layout converts them.
  const QFontMetrics metrics(font());
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const double pixelsPerUnit = ((letters / 26 + 1) / 2) / 4.0;
  constexpr int kMargin = 14;  // the frame and padding of a push button
  QAbstractButton* row[] = {ui_->IDC_CONVERT, browse, ui_->IDC_ABORT, ui_->IDC_PAUSE};
  const QRect first = ui_->IDC_CONVERT->property("dialogUnits").toRect();
  const QRect last = ui_->IDC_PAUSE->property("dialogUnits").toRect();
  std::vector<int> widths;
  int needed = 0;
  for (QAbstractButton* button : row) {
    const int units = static_cast<int>(
        std::ceil((metrics.horizontalAdvance(button->text()) + kMargin) / pixelsPerUnit));
    widths.push_back(units);
    needed += units;
  }
  const int span = last.right() - first.left() + 1;
  const int gap = std::max(1, (span - needed) / 3);
  int x = first.left();
  for (size_t i = 0; i < widths.size(); ++i) {
    row[i]->setProperty("dialogUnits", QRect(x, first.top(), widths[i], first.height()));
    x += widths[i] + gap;
  }
}

void MainDialog::browseCommand() {
  const FileSelection selection = pickFiles(this);
  if (selection.result == FileSelection::Result::failed) {
    showErrorBox(nullptr, uiText("ui.error.picker"));
  } else if (selection.result == FileSelection::Result::selected && !selection.files.isEmpty()) {
    browser::openBrowserWindow(selection.files);
  }
}

void MainDialog::convertFiles(const QStringList& files) {
  if (!isIdle() || files.isEmpty()) return;
  const OutputLocation location = outputLocation();
  PendingJob job;
  job.request = assembleJobRequest(location.outputDirectory);
  job.binding = createBinding();
  bool started = false;
  if (!job.ready()) {
    showErrorBox(this, uiText("ui.error.memory"));
  } else {
    started = startConversion(job, files, location);
  }
  if (!started && isIdle()) showStatus();
}

void MainDialog::reportJobEnd(const JobTally& tally, bool stopped) {
  jobEndedForCloseQuestion(this);
  const QString summary = summaryLine(tally, stopped, jobClock_.elapsed());
  if (!outputNote_.isEmpty()) addLogLine(ui_->IDC_LOG, outputNote_);
  outputNote_.clear();
  addLogLine(ui_->IDC_LOG, summary);
  if (jobClock_.elapsed() >= noticeThresholdMs_) {
    notifyDesktop(uiText(stopped ? "ui.notice.stopped" : "ui.notice.done"), summary);
    if (!isActiveWindow()) QApplication::alert(this);
  }
}

void MainDialog::changeFolderCommand() {
  if (!isIdle()) return;
  const QString chosen = pickFolder(this, outputLocation().outputDirectory);
  if (chosen.isEmpty() || !QDir::isAbsolutePath(chosen)) return;
  chosenFolder_ = QDir::cleanPath(chosen);
  rememberSettings();
  showOutputFolder();
}

void MainDialog::typedFolder() {
  const QString typed = QDir::fromNativeSeparators(ui_->IDC_OUTPUT_FOLDER->text().trimmed());
  const QString current = outputLocation().outputDirectory;
  // Only an absolute path while idle names a folder; anything else is put
  // back as it was.
  if (isIdle() && QDir::isAbsolutePath(typed) && QDir::cleanPath(typed) != current) {
    chosenFolder_ = QDir::cleanPath(typed);
    rememberSettings();
  }
  showOutputFolder();
}

void MainDialog::openFolderCommand() {
  if (!isIdle()) return;
  const QString folder = outputLocation().outputDirectory;
  if (!QFileInfo(folder).isDir() || !openFolder(folder)) {
    addLogLine(ui_->IDC_LOG, uiTextWith("ui.log.folder-not-opened", {folder}));
  }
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

void MainDialog::reject() { abortCommand(); }

void MainDialog::abortCommand() {
  if (isBusy() && abortEvent_ != nullptr) abortEvent_->set();
}

void MainDialog::pauseCommand() {
  if (!isBusy()) return;
  if (ui_->IDC_PAUSE->isChecked()) {
    ui_->IDC_PAUSE->setChecked(false);
    if (runEvent_ != nullptr) runEvent_->set();
    workClock_.resume();
  } else {
    ui_->IDC_PAUSE->setChecked(true);
    if (runEvent_ != nullptr) runEvent_->reset();
    workClock_.pause();
  }
  showStatus();
}

void MainDialog::showLevelUse(bool idle) {
  // The default encoder writes every picture unpacked: no level counts then.
  const OutputOptions options = chosenOutputOptions();
  ui_->IDC_LEVEL->setEnabled(idle && options.imageEncoder != nullptr &&
                             options.imageEncoder != &defaultImageEncoder());
}

void MainDialog::clearProgressDisplay() {
  // A new job shows its own paths and counts, not what the last one left.
  ui_->IDC_SOURCE->setPath(QString());
  ui_->IDC_DESTINATION->setPath(QString());
  ui_->IDC_WRITTEN_COUNT->setText(QStringLiteral("0"));
  ui_->IDC_FILE_COUNT->setText(QStringLiteral("0/0"));
  ui_->IDC_ENTRY_BAR->setValue(0);
  ui_->IDC_FILE_BAR->setValue(0);
}

void MainDialog::clearLogCommand() {
  if (isIdle()) ui_->IDC_LOG->clear();
}

void MainDialog::saveLogCommand() {
  if (isIdle()) saveLog();
}

bool MainDialog::saveLog() {
  const OutputLocation location = outputLocation();
  StreamPtr stream = createFileStream();
  MemPtr<char> name(
      memDuplicateText(platform::toInternal(location.logFile.toUtf8().constData()).c_str()));
  if (stream == nullptr || name == nullptr) {
    showErrorBox(this, uiText("ui.error.memory"));
    return false;
  }
  if (!location.logBesideExecutable)
    makeDirectories(directoryOf(location.logFile), kStateDirectoryMode);
  if (!stream->open(name.get(), accessWrite, createAlways)) {
    showErrorBox(this, uiText("ui.error.open-failed"));
    return false;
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
  if (!location.logBesideExecutable) {
    addLogLine(list, uiTextWith("ui.log.saved-to", {location.logFile}));
  }
  return true;
}

void MainDialog::changeEvent(QEvent* event) {
  // The browser shares the choice for files already there and may have
  // changed it meanwhile.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && isIdle()) {
    const bool skip = loadDialogSettings().skipExisting;
    if (skip != (chosenOutputMode() == OutputMode::skipExisting)) {
      applyingSettings_ = true;
      (skip ? ui_->IDC_SKIP_EXISTING : ui_->IDC_KEEP_BOTH)->setChecked(true);
      applyingSettings_ = false;
    }
  }
  QDialog::changeEvent(event);
}

void MainDialog::scrollIfTooLarge() {
  const QSize room = roomForWindow(this).size();
  const QSize compact = layout_.compactSize();
  if (room.isEmpty() || (compact.width() <= room.width() && compact.height() <= room.height())) {
    return;
  }
  // Even the compact form is larger than the screen (a large scale factor
  // on a small screen): the controls go into a scrolled area, the window
  // fits the screen, and every control can still be reached.
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("dialogContent"));
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QRect place = child->geometry();
    const bool shown = !child->isHidden();
    child->setParent(content_);
    child->setGeometry(place);
    child->setVisible(shown);
  }
  content_->resize(compact);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("dialogScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
  scroll_->setWidget(content_);
  // As wide as the controls and the scroll bar beside them, as tall as
  // the screen allows.
  const QSize wanted = QSize(compact.width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2,
                             compact.height())
                           .boundedTo(room);
  setMinimumSize(wanted.width(), std::min(wanted.height(), compact.height() / 2));
  resize(wanted);
  scroll_->setGeometry(rect());
}

void MainDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (scroll_ == nullptr) {
    layout_.apply(size());
    return;
  }
  scroll_->setGeometry(rect());
  // The room beside the scroll bars the compact form needs, at least the
  // compact form.
  const QSize compact = layout_.compactSize();
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  QSize area = scroll_->size();
  if (area.height() < compact.height()) area.rwidth() -= bar;
  if (area.width() < compact.width()) area.rheight() -= bar;
  area = area.expandedTo(compact);
  content_->resize(area);
  layout_.apply(area);
}

void MainDialog::closeEvent(QCloseEvent* event) {
  if (isBusy()) {
    // Asked once; a "go on" leaves the window and the job as they were.
    if (!closeAfterJob_) {
      if (!askToStopForClose(this)) {
        event->ignore();
        return;
      }
      closeAfterJob_ = true;
      // The job may have ended while the question was open.
      if (!isBusy()) {
        postClose();
        event->ignore();
        return;
      }
    }
    // The window never waits for the worker: it asks the job to stop, then
    // resumes it if it is paused (in this order, so that a resumed job meets
    // the stop at its next check), and comes back here until finished has
    // reset the busy event.
    QMetaObject::invokeMethod(
        this, [this] { abortCommand(); }, Qt::QueuedConnection);
    if (runEvent_ != nullptr && !runEvent_->wait(0)) {
      QMetaObject::invokeMethod(
          this, [this] { pauseCommand(); }, Qt::QueuedConnection);
    }
    QThread::msleep(kCloseRetryMs);
    postClose();
    event->ignore();
    return;
  }
  if (closeAfterJob_) {
    // What the stopped job did stays on record.
    closeAfterJob_ = false;
    saveLog();
  }
  if (busyEvent_ != nullptr) rememberSettings();
  for (auto* handle : {&abortEvent_, &busyEvent_, &runEvent_}) {
    if (*handle != nullptr) {
      (*handle)->reset();
      handle->reset();
    }
  }
  event->accept();
}

}  // namespace miroha::ui
