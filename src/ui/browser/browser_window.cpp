#include "ui/browser/browser_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "i18n/log_line.h"
#include "io/text.h"
#include "output/image_encoders.h"
#include "platform/encoding.h"
#include "ui/application_identity.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_texts.h"
#include "ui/browser/preview_pane.h"
#include "ui/browser/translation_view.h"
#include "ui/browser/thumbnail_model.h"
#include "ui/dialog_settings.h"
#include "ui/dropped_files.h"
#include "ui/log_list.h"
#include "ui/output_location.h"
#include "ui/prompts.h"
#include "ui/time_left.h"
#include "ui/screen_fit.h"
#include "ui/window_texts.h"
#include "ui/wrapped_lines.h"

namespace miroha::ui::browser {
namespace {

constexpr int kMaxRecent = 10;
constexpr int kLevelCount = kHighestCompressionLevel + 1;
// Files are opened (their indexes read) off the GUI thread, two at a time.
constexpr uint32_t kOpenWorkers = 2;

// The picture formats of the box, from the encoder table; an item's data
// is the format's name.
QString choiceText(const ImageFormatChoice& choice) {
  const QString label = QString::fromLatin1(choice.encoder->label);
  return choice.onlyForAlpha ? browserText("browser.settings.alpha-only", {label})
                             : browserText("browser.settings.all", {label});
}

// Naming the organisation and application here makes the store independent of what the application
// object is called. Each call returns a new object over the same stored values.
QSettings settings() {
  return QSettings(QStringLiteral("miroha"), QStringLiteral("browser"));
}

// Formats with the user's digit grouping, so 1234567 reads 1,234,567 in an English locale. The
// cast picks one exact overload of toString.
QString number(uint64_t value) { return QLocale().toString(static_cast<qulonglong>(value)); }

// Where the conversion puts `node`, relative to its file's output folder
// (native): the subdirectories of the archives around it ('.' turned into
// '_'), then its own path with the name the conversion gives it.
QString outputPathOf(const Node* node, const OutputOptions& options) {
  std::vector<const Node*> archives;
  for (const Node* up = node->parent; up != nullptr; up = up->parent) {
    if (up->type == NodeType::entry) archives.push_back(up);
  }
  std::string directory;
  auto enter = [&directory](const std::string& storedName) {
    directory += storedName;
    directory += '\\';
    for (char* p = directory.data(); *p != '\0'; p += std::max<uint32_t>(1, characterLength(p))) {
      if (*p == '.') *p = '_';
    }
  };
  for (auto it = archives.rbegin(); it != archives.rend(); ++it) enter((*it)->storedName);
  const bool archive = node->isArchive();
  if (node->type == NodeType::folder) {
    directory += node->storedName;
  } else if (archive) {
    enter(node->storedName);
  } else {
    const char* name = node->storedName.c_str();
    directory.append(name, static_cast<size_t>(findLastChar(name, '\\') + 1));
    directory += platform::toInternal(convertedName(*node, options).toUtf8().constData());
  }
  QString path = QString::fromStdString(platform::toNative(directory.c_str()));
  while (path.endsWith('/')) path.chop(1);
  return path;
}

// Data of a drag to a file manager: the files being made for it, whose
// paths are handed over once they are whole.
class DeferredFiles final : public QMimeData {
 public:
  using Maker = std::function<QList<QUrl>()>;
  explicit DeferredFiles(Maker maker) : maker_(std::move(maker)) {}
  // The type is announced without making anything, so a target can decide whether it wants the
  // drag before any extraction starts.
  QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
  bool hasFormat(const QString& type) const override {
    return type == QLatin1String("text/uri-list");
  }

 protected:
  QVariant retrieveData(const QString& type, QMetaType) const override {
    if (type != QLatin1String("text/uri-list")) return QVariant();
    // The data may be asked for more than once, and making it means running an extraction. The
    // flag is kept apart from the list so that an empty result is remembered too and not tried
    // again.
    if (!made_) {
      urls_ = maker_();
      made_ = true;
    }
    // QMimeData represents text/uri-list as a list of QVariants holding URLs, which is the form
    // its urls() reads.
    QVariantList list;
    for (const QUrl& url : urls_) list.append(url);
    return list;
  }

 private:
  Maker maker_;
  // Mutable because retrieveData is const in QMimeData, while the first request has to store its
  // result.
  mutable bool made_ = false;
  mutable QList<QUrl> urls_;
};

}  // namespace

int naturalCompare(const QString& a, const QString& b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      // Runs of digits by their value: fewer digits (leading zeros aside)
      // is smaller, else the first digit that differs.
      qsizetype endA = i;
      qsizetype endB = j;
      while (endA < a.size() && a[endA].isDigit()) ++endA;
      while (endB < b.size() && b[endB].isDigit()) ++endB;
      qsizetype startA = i;
      qsizetype startB = j;
      while (startA + 1 < endA && a[startA].digitValue() == 0) ++startA;
      while (startB + 1 < endB && b[startB].digitValue() == 0) ++startB;
      if (endA - startA != endB - startB) return endA - startA < endB - startB ? -1 : 1;
      for (qsizetype k = 0; k < endA - startA; ++k) {
        const int da = a[startA + k].digitValue();
        const int db = b[startB + k].digitValue();
        if (da != db) return da < db ? -1 : 1;
      }
      i = endA;
      j = endB;
      continue;
    }
    const QChar ca = a[i].toCaseFolded();
    const QChar cb = b[j].toCaseFolded();
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Equal but for case or leading zeros: a fixed order all the same.
  return a.compare(b);
}

ArchiveFilter::ArchiveFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  // A row also stays when something below it is accepted. That is what keeps the files and folders
  // around a match visible, although filterAcceptsRow turns them down themselves.
  setRecursiveFilteringEnabled(true);
  // Kinds and names arrive all the time; the order and the filter depend on
  // neither, so they are not worked out again for each.
  setDynamicSortFilter(false);
  setSortRole(SortRole);
  setSortCaseSensitivity(Qt::CaseInsensitive);
}

void ArchiveFilter::setPattern(const QString& pattern) {
  patternText_ = pattern;
  pattern_.reset();
  word_.clear();
  if (pattern.contains(QRegularExpression(QStringLiteral("[*?\\[]")))) {
    pattern_ = std::make_unique<GlobPattern>(pattern.toStdString());
  } else {
    word_ = pattern;
  }
  invalidateFilter();
}

bool ArchiveFilter::matches(const Node* node) const {
  if (node == nullptr || node->type != NodeType::entry) return false;
  const auto* model = static_cast<const ArchiveModel*>(sourceModel());
  const QString shown = model->data(model->indexOf(node), Qt::DisplayRole).toString();
  if (pattern_ == nullptr) return shown.contains(word_, Qt::CaseInsensitive);
  const std::string stored = node->pathInFile();
  const size_t slash = stored.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : stored.substr(0, slash + 1);
  const std::string shownName = shown.toStdString();
  return pattern_->matches(shownName) || pattern_->matches(folder + shownName) ||
         pattern_->matches(stored) || pattern_->matches(stored.substr(folder.size()));
}

bool ArchiveFilter::accepts(const Node* node) const {
  if (!active()) return true;
  if (node == nullptr || node->type != NodeType::entry) return false;
  // As --include: naming an archive takes all it holds.
  for (const Node* up = node; up != nullptr; up = up->parent) {
    if (up->type == NodeType::entry && matches(up)) return true;
  }
  return false;
}

bool ArchiveFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (left.column() != nameColumn) return QSortFilterProxyModel::lessThan(left, right);
  // Names in the order a person counts: "bg_2" before "bg_10".
  return naturalCompare(left.data(SortRole).toString(), right.data(SortRole).toString()) < 0;
}

bool ArchiveFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (!active()) return true;
  return accepts(ArchiveModel::nodeOf(sourceModel()->index(sourceRow, 0, sourceParent)));
}

BrowserWindow::BrowserWindow(QWidget* parent)
    : QMainWindow(parent), openPool_(std::make_unique<TaskPool>(kOpenWorkers)) {
  setObjectName(QStringLiteral("browserWindow"));
  setWindowIcon(applicationIcon());
  setAcceptDrops(true);
  model_ = new ArchiveModel(this);
  filter_ = new ArchiveFilter(this);
  filter_->setSourceModel(model_);
  thumbnailModel_ = new ThumbnailModel(model_, this);
  extraction_ = new Extraction(this);
  dragExtraction_ = new Extraction(this);
  outputDirectory_ =
      chooseOutputLocation(QCoreApplication::applicationFilePath(), userFoldersFromEnvironment())
          .outputDirectory;
  refilter_ = new QTimer(this);
  refilter_->setSingleShot(true);
  refilter_->setInterval(200);
  connect(refilter_, &QTimer::timeout, this, [this] {
    if (!filter_->active()) return;
    filter_->setPattern(filter_->pattern());
    tree_->expandAll();
    updateTotals();
  });
  buildActions();
  buildLayout();
  model_->setDragFactory([this](const std::vector<Node*>& nodes) { return dragOut(nodes); });
  connect(model_, &ArchiveModel::logLine, this, [this](const LogLine& line) { addLogLine(line); });
  connect(model_, &ArchiveModel::kindKnown, this, [this](Node* node) {
    // An entry found to be an archive is shown as the folder it is.
    if (node == currentNode() && node->nested != nullptr) currentChanged();
    // A name the filter saw before the kind was known may read otherwise now.
    if (filter_->active() && !refilter_->isActive()) refilter_->start();
    if (node == openWhenKnown_ && thumbnailsShown() && thumbnailModel_->folder() == node) {
      // The grid went into it before its entries were known.
      thumbnailModel_->setFolder(nullptr);
      thumbnailModel_->setFolder(node);
    }
    if (node == openWhenKnown_) {
      openWhenKnown_ = nullptr;
      const QModelIndex index = filter_->mapFromSource(model_->indexOf(node));
      if (filter_->hasChildren(index)) tree_->expand(index);
    }
  });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { updateTotals(); });
  connect(preview_, &PreviewPane::logLine, this, [this](const LogLine& line) { addLogLine(line); });
  connect(preview_, &PreviewPane::shown, this, [this] {
    if (fullSizeWhenShown_ && preview_->page() == PreviewPane::Page::picture) {
      preview_->actualSize();
    }
    fullSizeWhenShown_ = false;
  });
  connect(extraction_, &Extraction::logLine, this, [this](const LogLine& line) { addLogLine(line); });
  connect(extraction_, &Extraction::progressed, this, [this] { updateProgress(); });
  connect(extraction_, &Extraction::finished, this, [this] { extractionFinished(); });
  connect(dragExtraction_, &Extraction::logLine, this,
          [this](const LogLine& line) { addLogLine(line); });
  restoreSettings();
  retranslate();
  updateTotals();
  updateProgress();
  // At a large scale factor the default or remembered size may be larger
  // than the screen.
  fitIntoScreen(this);
}

// Worker tasks hold a plain pointer to this window, so the pool has to be gone before anything
// else is taken down. Results they posted but that were not delivered are dropped by Qt along with
// the window.
BrowserWindow::~BrowserWindow() {
  // Nothing queued is opened any more; what runs ends before the models go.
  openPool_.reset();
  extraction_->abort();
  extraction_->waitForEnd();
  // The drag extraction writes into the staging folders, so it must have ended before they are
  // removed below.
  dragExtraction_->abort();
  dragExtraction_->waitForEnd();
  // The files handed to file managers are theirs now; the staging folders
  // were only the way there.
  for (const QString& folder : dragFolders_) QDir(folder).removeRecursively();
}

void BrowserWindow::buildActions() {
  auto action = [this](const char* name, const QKeySequence& keys, auto slot) {
    auto* made = new QAction(this);
    made->setObjectName(QString::fromLatin1(name));
    if (!keys.isEmpty()) made->setShortcut(keys);
    connect(made, &QAction::triggered, this, slot);
    return made;
  };
  openAction_ = action("actionOpen", QKeySequence::Open, [this] { pickAndOpen(); });
  closeAction_ = action("actionClose", QKeySequence::Close, [this] { close(); });
  treeAction_ = action("actionTree", QKeySequence(Qt::CTRL | Qt::Key_1),
                       [this] { showThumbnails(false); });
  thumbnailsAction_ = action("actionThumbnails", QKeySequence(Qt::CTRL | Qt::Key_2),
                             [this] { showThumbnails(true); });
  treeAction_->setCheckable(true);
  thumbnailsAction_->setCheckable(true);
  auto* views = new QActionGroup(this);
  views->addAction(treeAction_);
  views->addAction(thumbnailsAction_);
  treeAction_->setChecked(true);
  hexAction_ = action("actionHex", QKeySequence(Qt::CTRL | Qt::Key_H),
                      [this] { setHexView(hexAction_->isChecked()); });
  hexAction_->setCheckable(true);
  filterAction_ = action("actionFilter", QKeySequence::Find, [this] {
    filterField_->setFocus(Qt::ShortcutFocusReason);
    filterField_->selectAll();
  });
  copyAction_ = action("actionCopy", QKeySequence::Copy, [this] { preview_->copy(); });
  extractSelectedAction_ = action("actionExtractSelected", QKeySequence(Qt::CTRL | Qt::Key_E),
                                  [this] { extractSelected(); });
  convertAllAction_ = action("actionConvertAll", QKeySequence(), [this] { convertAll(); });
  extractStoredAction_ = action("actionExtractStored", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                                [this] { extractStored(); });
  openFolderAction_ = action("actionOpenFolder", QKeySequence(), [this] { openOutputFolder(); });
  pauseAction_ = action("actionPause", QKeySequence(), [this] { togglePause(); });
  pauseAction_->setCheckable(true);
  abortAction_ = action("actionAbort", QKeySequence(), [this] { abortExtraction(); });
  // Ctrl+= (or Ctrl++) and Ctrl+- zoom the picture shown, wherever the
  // focus is.
  for (const QKeySequence& keys :
       {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)}) {
    auto* zoom = new QShortcut(keys, this);
    zoom->setContext(Qt::WindowShortcut);
    connect(zoom, &QShortcut::activated, this, [this] { preview_->zoomIn(); });
  }
  auto* zoomOut = new QShortcut(QKeySequence(QKeySequence::ZoomOut), this);
  zoomOut->setContext(Qt::WindowShortcut);
  connect(zoomOut, &QShortcut::activated, this, [this] { preview_->zoomOut(); });
  // Escape stops a running extraction wherever the focus is.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] {
    if (extraction_->isRunning()) {
      abortExtraction();
    } else if (filterField_->hasFocus() && !filterField_->text().isEmpty()) {
      filterField_->clear();
    }
  });

  QMenu* file = menuBar()->addMenu(QString());
  file->setObjectName(QStringLiteral("menuFile"));
  file->addAction(openAction_);
  recentMenu_ = file->addMenu(QString());
  recentMenu_->setObjectName(QStringLiteral("menuRecent"));
  file->addSeparator();
  file->addAction(closeAction_);
  QMenu* view = menuBar()->addMenu(QString());
  view->setObjectName(QStringLiteral("menuView"));
  view->addAction(treeAction_);
  view->addAction(thumbnailsAction_);
  view->addSeparator();
  view->addAction(hexAction_);
  view->addAction(filterAction_);
  view->addAction(copyAction_);
  translation_ = new TranslationView(this, view);
  QMenu* extract = menuBar()->addMenu(QString());
  extract->setObjectName(QStringLiteral("menuExtract"));
  extract->addAction(extractSelectedAction_);
  extract->addAction(convertAllAction_);
  extract->addAction(extractStoredAction_);
  extract->addSeparator();
  extract->addAction(openFolderAction_);
  extract->addSeparator();
  extract->addAction(pauseAction_);
  extract->addAction(abortAction_);
  QMenu* help = menuBar()->addMenu(QString());
  help->setObjectName(QStringLiteral("menuHelp"));
  aboutAction_ = action("actionAbout", QKeySequence(), [this] { showAbout(); });
  help->addAction(aboutAction_);
}

QString BrowserWindow::aboutText() const {
  const QString version = QCoreApplication::applicationVersion();
  return browserText("browser.about.text", {version.isEmpty() ? QStringLiteral("?") : version});
}

void BrowserWindow::showAbout() {
  QMessageBox::about(this, browserText("browser.action.about").remove(QLatin1Char('&')),
                     aboutText());
}

void BrowserWindow::buildLayout() {
  QToolBar* tools = addToolBar(QString());
  tools->setObjectName(QStringLiteral("toolbarMain"));
  tools->setMovable(false);
  tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tools->addAction(openAction_);
  tools->addSeparator();
  tools->addAction(extractSelectedAction_);
  tools->addAction(convertAllAction_);
  tools->addAction(extractStoredAction_);
  tools->addAction(openFolderAction_);
  tools->addSeparator();
  tools->addAction(pauseAction_);
  tools->addAction(abortAction_);

  // The output settings get a row of their own, so that neither row is cut
  // off in a window of modest width.
  addToolBarBreak();
  QToolBar* output = addToolBar(QString());
  output->setObjectName(QStringLiteral("toolbarOutput"));
  output->setMovable(false);
  auto* formatLabel = new QLabel(output);
  formatLabel->setObjectName(QStringLiteral("formatLabel"));
  formatBox_ = new QComboBox(output);
  formatBox_->setObjectName(QStringLiteral("formatBox"));
  for (const ImageFormatChoice& choice : imageFormatChoices()) {
    formatBox_->addItem(choiceText(choice), QString::fromStdString(choice.name));
  }
  formatLabel->setBuddy(formatBox_);
  auto* levelLabel = new QLabel(output);
  levelLabel->setObjectName(QStringLiteral("levelLabel"));
  levelBox_ = new QComboBox(output);
  levelBox_->setObjectName(QStringLiteral("levelBox"));
  for (int level = 0; level < kLevelCount; ++level) levelBox_->addItem(QString::number(level));
  levelBox_->setCurrentIndex(kDefaultCompressionLevel);
  levelLabel->setBuddy(levelBox_);
  textBox_ = new QCheckBox(output);
  textBox_->setObjectName(QStringLiteral("textBox"));
  auto* outputTitle = new QLabel(output);
  outputTitle->setObjectName(QStringLiteral("outputTitle"));
  outputLabel_ = new ElidedPathLabel(output);
  outputLabel_->setObjectName(QStringLiteral("outputLabel"));
  outputLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* change = new QToolButton(output);
  change->setObjectName(QStringLiteral("outputChange"));
  connect(change, &QToolButton::clicked, this, [this] { chooseOutputDirectory(); });
  changeButton_ = change;
  // What happens to a file already there: the dialog's choice, and one
  // setting for both windows.
  existingBox_ = new QComboBox(output);
  existingBox_->setObjectName(QStringLiteral("existingBox"));
  existingBox_->addItem(QString(), false);
  existingBox_->addItem(QString(), true);
  existingBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  connect(existingBox_, &QComboBox::currentIndexChanged, this, [this] {
    existingBox_->setToolTip(uiText(skipExisting() ? "ui.existing.skip" : "ui.existing.keep-both"));
    if (readingExisting_) return;
    DialogSettings stored = loadDialogSettings();
    stored.skipExisting = skipExisting();
    saveDialogSettings(stored);
  });
  formatBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (QLabel* label : {formatLabel, levelLabel, outputTitle}) label->setContentsMargins(6, 0, 4, 0);
  outputLabel_->setContentsMargins(0, 0, 4, 0);
  // Where the files go, and Change…, first, the button before the path
  // (elided in the middle past forty characters): however narrow the
  // window (a large scale factor on a small screen), the settings after
  // them go into the toolbar's overflow first.
  output->addWidget(outputTitle);
  output->addWidget(change);
  output->addWidget(outputLabel_);
  output->addSeparator();
  output->addWidget(formatLabel);
  output->addWidget(formatBox_);
  output->addWidget(levelLabel);
  output->addWidget(levelBox_);
  output->addSeparator();
  output->addWidget(textBox_);
  output->addWidget(existingBox_);

  const auto optionsChanged = [this] {
    model_->setOutputOptions(outputOptions());
    levelBox_->setEnabled(levelMatters());
  };
  connect(formatBox_, &QComboBox::currentIndexChanged, this, optionsChanged);
  connect(levelBox_, &QComboBox::currentIndexChanged, this, optionsChanged);
  connect(textBox_, &QCheckBox::toggled, this, optionsChanged);

  filterField_ = new QLineEdit;
  filterField_->setObjectName(QStringLiteral("filterField"));
  filterField_->setClearButtonEnabled(true);
  connect(filterField_, &QLineEdit::textChanged, this,
          [this](const QString& text) { filterChanged(text); });

  tree_ = new QTreeView;
  tree_->setObjectName(QStringLiteral("tree"));
  tree_->setModel(filter_);
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setDragEnabled(true);
  tree_->setDragDropMode(QAbstractItemView::DragOnly);
  tree_->setDefaultDropAction(Qt::CopyAction);
  tree_->setAllColumnsShowFocus(true);
  tree_->setExpandsOnDoubleClick(false);
  tree_->header()->setSectionsClickable(true);
  tree_->header()->setSortIndicatorShown(true);
  tree_->header()->setSortIndicator(-1, Qt::AscendingOrder);
  tree_->header()->setStretchLastSection(false);
  // The name takes what the other columns leave, so that the time stays in
  // sight in a window of modest width.
  tree_->header()->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
  tree_->header()->setMinimumSectionSize(40);
  // The other columns as wide as their longest texts are likely to be,
  // measured in the tree's font (not from the rows: there may be 50 000).
  const QFontMetrics metrics(tree_->font());
  const int padding = 3 * metrics.averageCharWidth();
  // The widest kind the list shows, a damaged picture's included.
  int kindWidth =
      metrics.horizontalAdvance(browserText("browser.kind.damaged", {shownKind("grp")}));
  for (const char* kind : {"archive", "grp", "png", "bmp", "ogg", "wave", "data"}) {
    kindWidth = std::max(kindWidth, metrics.horizontalAdvance(shownKind(kind)));
  }
  tree_->setColumnWidth(kindColumn, kindWidth + padding);
  tree_->setColumnWidth(sizeColumn, metrics.horizontalAdvance(number(999999999)) + padding);
  tree_->setColumnWidth(timeColumn,
                        metrics.horizontalAdvance(QStringLiteral("2026-12-20 12:00:00")) + padding);
  tree_->installEventFilter(this);
  tree_->viewport()->installEventFilter(this);
  connect(tree_->header(), &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder order) { filter_->sort(column, order); });
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { currentChanged(); });
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { updateTotals(); });
  connect(tree_, &QTreeView::activated, this, [this](const QModelIndex& index) { activated(index); });

  grid_ = new QListView;
  grid_->setObjectName(QStringLiteral("thumbnailGrid"));
  grid_->setViewMode(QListView::IconMode);
  grid_->setResizeMode(QListView::Adjust);
  grid_->setMovement(QListView::Static);
  grid_->setUniformItemSizes(true);
  grid_->setIconSize(QSize(kThumbnailSize, kThumbnailSize));
  grid_->setGridSize(QSize(kThumbnailSize + 40, kThumbnailSize + 40));
  grid_->setWordWrap(true);
  grid_->setTextElideMode(Qt::ElideMiddle);
  grid_->setModel(thumbnailModel_);
  grid_->installEventFilter(this);
  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (Node* node = thumbnailModel_->nodeAt(current.row())) {
              // The grid stays in its folder while the tree follows it.
              selectingFromGrid_ = true;
              selectNode(node);
              selectingFromGrid_ = false;
            }
          });
  // A folder or an archive opens in the grid, as in a file manager.
  connect(grid_, &QListView::activated, this, [this](const QModelIndex& index) {
    Node* node = thumbnailModel_->nodeAt(index.row());
    if (ThumbnailModel::opens(node)) enterGridFolder(node);
  });
  gridHint_ = new QLabel(grid_->viewport());
  gridHint_->setObjectName(QStringLiteral("thumbnailHint"));
  gridHint_->setAlignment(Qt::AlignCenter);
  gridHint_->setWordWrap(true);
  gridHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  grid_->viewport()->installEventFilter(this);
  connect(thumbnailModel_, &QAbstractItemModel::modelReset, this, [this] { updateGridHint(); });
  connect(thumbnailModel_, &QAbstractItemModel::rowsInserted, this, [this] { updateGridHint(); });
  connect(thumbnailModel_, &QAbstractItemModel::rowsRemoved, this, [this] { updateGridHint(); });

  views_ = new QStackedWidget;
  views_->addWidget(tree_);
  views_->addWidget(grid_);
  auto* left = new QWidget;
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(filterField_);
  leftLayout->addWidget(views_, 1);

  preview_ = new PreviewPane;
  preview_->setObjectName(QStringLiteral("preview"));
  preview_->installEventFilter(this);

  splitter_ = new QSplitter(Qt::Horizontal);
  splitter_->setObjectName(QStringLiteral("mainSplitter"));
  splitter_->addWidget(left);
  splitter_->addWidget(preview_);
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 2);
  // The list gets the larger share at first: its columns need the room.
  splitter_->setSizes({600, 400});

  log_ = new QListWidget;
  log_->setObjectName(QStringLiteral("log"));
  // A line whose name comes last (an unsupported file) is read whole.
  wrapLines(log_);
  logSplitter_ = new QSplitter(Qt::Vertical);
  logSplitter_->setObjectName(QStringLiteral("logSplitter"));
  logSplitter_->addWidget(splitter_);
  logSplitter_->addWidget(log_);
  logSplitter_->setStretchFactor(0, 5);
  logSplitter_->setStretchFactor(1, 1);
  setCentralWidget(logSplitter_);

  totals_ = new QLabel;
  totals_->setObjectName(QStringLiteral("totals"));
  progressText_ = new QLabel;
  progressText_->setObjectName(QStringLiteral("progressText"));
  progressBar_ = new QProgressBar;
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  progressBar_->setRange(0, 100);
  progressBar_->setMaximumWidth(200);
  // The percent written on the bar, whatever the style draws beside it.
  progressBar_->setTextVisible(true);
  progressBar_->setFormat(QStringLiteral("%p %"));
  progressBar_->setAlignment(Qt::AlignCenter);
  statusBar()->addWidget(totals_, 1);
  statusBar()->addPermanentWidget(progressText_);
  statusBar()->addPermanentWidget(progressBar_);
  resize(1000, 680);
}

void BrowserWindow::retranslate() {
  setWindowTitle(model_->sessions().size() == 1
                     ? browserText("browser.title.file",
                                   {QFileInfo(model_->sessions()[0]->nativePath()).fileName()})
                     : browserText("browser.title"));
  const auto set = [](QAction* action, const char* key) { action->setText(browserText(key)); };
  set(openAction_, "browser.action.open");
  set(closeAction_, "browser.action.close");
  set(treeAction_, "browser.action.tree");
  set(thumbnailsAction_, "browser.action.thumbnails");
  set(hexAction_, "browser.action.hex");
  set(filterAction_, "browser.action.filter");
  set(copyAction_, "browser.action.copy");
  set(extractSelectedAction_, "browser.action.extract-selected");
  set(convertAllAction_, "browser.action.convert-all");
  set(extractStoredAction_, "browser.action.extract-stored");
  // What it works on, where the menu and the toolbar say it.
  extractStoredAction_->setToolTip(browserText("browser.tip.extract-stored"));
  extractStoredAction_->setStatusTip(browserText("browser.tip.extract-stored"));
  set(openFolderAction_, "browser.action.open-folder");
  set(pauseAction_, "browser.action.pause");
  set(abortAction_, "browser.action.abort");
  set(aboutAction_, "browser.action.about");
  for (QMenu* menu : menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (menu->objectName() == QLatin1String("menuFile")) {
      menu->setTitle(browserText("browser.menu.file"));
    } else if (menu->objectName() == QLatin1String("menuView")) {
      menu->setTitle(browserText("browser.menu.view"));
    } else if (menu->objectName() == QLatin1String("menuExtract")) {
      menu->setTitle(browserText("browser.menu.extract"));
    } else if (menu->objectName() == QLatin1String("menuHelp")) {
      menu->setTitle(browserText("browser.menu.help"));
    }
  }
  recentMenu_->setTitle(browserText("browser.action.recent"));
  const std::vector<ImageFormatChoice> choices = imageFormatChoices();
  for (int i = 0; i < formatBox_->count() && i < static_cast<int>(choices.size()); ++i) {
    formatBox_->setItemText(i, choiceText(choices[static_cast<size_t>(i)]));
  }
  findChild<QLabel*>(QStringLiteral("formatLabel"))->setText(browserText("browser.settings.format"));
  findChild<QLabel*>(QStringLiteral("levelLabel"))->setText(browserText("browser.settings.level"));
  findChild<QLabel*>(QStringLiteral("outputTitle"))->setText(browserText("browser.settings.output"));
  findChild<QToolButton*>(QStringLiteral("outputChange"))
      ->setText(browserText("browser.settings.change"));
  textBox_->setText(browserText("browser.settings.text-utf8"));
  // Short in the tool bar, whole (the dialog's words) on hovering.
  existingBox_->setItemText(0, browserText("browser.settings.keep-both"));
  existingBox_->setItemText(1, browserText("browser.settings.skip"));
  existingBox_->setItemData(0, uiText("ui.existing.keep-both"), Qt::ToolTipRole);
  existingBox_->setItemData(1, uiText("ui.existing.skip"), Qt::ToolTipRole);
  existingBox_->setToolTip(uiText(skipExisting() ? "ui.existing.skip" : "ui.existing.keep-both"));
  filterField_->setPlaceholderText(browserText("browser.filter.placeholder"));
  showOutputPath(outputDirectory_);
  rebuildRecentMenu();
  translation_->retranslate();
}

void BrowserWindow::restoreSettings() {
  QSettings stored = settings();
  restoreGeometry(stored.value(QStringLiteral("geometry")).toByteArray());
  splitter_->restoreState(stored.value(QStringLiteral("splitter")).toByteArray());
  logSplitter_->restoreState(stored.value(QStringLiteral("logSplitter")).toByteArray());
  tree_->header()->restoreState(stored.value(QStringLiteral("columns")).toByteArray());
  tree_->header()->setSortIndicator(-1, Qt::AscendingOrder);
  const QString directory = stored.value(QStringLiteral("outputDirectory")).toString();
  if (!directory.isEmpty()) outputDirectory_ = directory;
  setPictureFormat(
      stored.value(QStringLiteral("format"), QString::fromLatin1(defaultImageEncoder().name))
          .toString());
  setCompressionLevel(stored.value(QStringLiteral("level"), kDefaultCompressionLevel).toInt());
  textBox_->setChecked(stored.value(QStringLiteral("textAsUtf8"), false).toBool());
  readStoredExisting();
  recent_ = stored.value(QStringLiteral("recent")).toStringList();
  const bool thumbnails = stored.value(QStringLiteral("view")).toString() ==
                          QLatin1String("thumbnails");
  showThumbnails(thumbnails);
  hexAction_->setChecked(stored.value(QStringLiteral("hex"), false).toBool());
  hex_ = hexAction_->isChecked();
}

void BrowserWindow::saveSettings() const {
  QSettings stored = settings();
  stored.setValue(QStringLiteral("geometry"), saveGeometry());
  stored.setValue(QStringLiteral("splitter"), splitter_->saveState());
  stored.setValue(QStringLiteral("logSplitter"), logSplitter_->saveState());
  stored.setValue(QStringLiteral("columns"), tree_->header()->saveState());
  stored.setValue(QStringLiteral("outputDirectory"), outputDirectory_);
  stored.setValue(QStringLiteral("format"), formatBox_->currentData().toString());
  stored.setValue(QStringLiteral("level"), levelBox_->currentIndex());
  stored.setValue(QStringLiteral("textAsUtf8"), textBox_->isChecked());
  stored.setValue(QStringLiteral("recent"), recent_);
  stored.setValue(QStringLiteral("view"),
                  thumbnailsShown() ? QStringLiteral("thumbnails") : QStringLiteral("tree"));
  stored.setValue(QStringLiteral("hex"), hex_);
}

// A path already in the list moves to the top instead of appearing twice, and an eleventh path
// pushes out the oldest.
void BrowserWindow::addRecent(const QString& path) {
  recent_.removeAll(path);
  recent_.prepend(path);
  while (recent_.size() > kMaxRecent) recent_.removeLast();
  rebuildRecentMenu();
}

// Has to run after each change of recent_, since the menu is a copy of the list and not a view of
// it.
void BrowserWindow::rebuildRecentMenu() {
  recentMenu_->clear();
  for (const QString& path : recent_) {
    QAction* item = recentMenu_->addAction(path);
    // The path is captured by value, because the list it comes from may change while the menu item
    // exists.
    connect(item, &QAction::triggered, this, [this, path] { openFiles({path}); });
  }
  if (!recent_.isEmpty()) {
    recentMenu_->addSeparator();
    QAction* clear = recentMenu_->addAction(browserText("browser.action.recent-clear"));
    connect(clear, &QAction::triggered, this, [this] {
      recent_.clear();
      rebuildRecentMenu();
    });
  }
  recentMenu_->setEnabled(!recent_.isEmpty());
}

void BrowserWindow::openFiles(const QStringList& files) {
  for (const QString& file : files) {
    const QString path = QFileInfo(file).absoluteFilePath();
    ++opening_;
    statusBar()->showMessage(browserText("browser.status.opening", {path}));
    openPool_->submit([this, path, formats = formats_] {
      LogLine error;
      std::shared_ptr<ArchiveSession> session = ArchiveSession::open(path, &error, formats);
      QMetaObject::invokeMethod(
          this, [this, path, session, error] { sessionOpened(path, session, error); },
          Qt::QueuedConnection);
    });
  }
}

void BrowserWindow::sessionOpened(const QString& path, std::shared_ptr<ArchiveSession> session,
                                  const LogLine& error) {
  --opening_;
  if (opening_ == 0) statusBar()->clearMessage();
  if (session == nullptr) {
    addLogLine(error);
    return;
  }
  addRecent(path);
  Node* root = session->root();
  model_->addSession(session);
  const QModelIndex index = filter_->mapFromSource(model_->indexOf(root));
  tree_->expand(index);
  // What was opened is selected and in sight; a file that is one picture
  // shows it at once, not a tree to open first.
  Node* shown = root;
  if (root->source != nullptr && root->source->container == nullptr && root->children.size() == 1) {
    shown = root->children[0].get();
  }
  selectNode(shown);
  if (thumbnailModel_->folder() == nullptr) thumbnailModel_->setFolder(root);
  retranslate();
  updateTotals();
}

// Prefers the grid's item while the grid is shown, and falls back to the tree's current row when
// the grid has none.
Node* BrowserWindow::currentNode() const {
  if (thumbnailsShown()) {
    const QModelIndex current = grid_->currentIndex();
    if (Node* node = thumbnailModel_->nodeAt(current.row())) return node;
  }
  return ArchiveModel::nodeOf(filter_->mapToSource(tree_->currentIndex()));
}

void BrowserWindow::currentChanged() {
  Node* node = ArchiveModel::nodeOf(filter_->mapToSource(tree_->currentIndex()));
  if (node == nullptr) {
    preview_->clear();
    return;
  }
  fullSizeWhenShown_ = false;
  // An entry whose kind the tree does not know yet is told by its bytes.
  preview_->showNode(model_->sessionOf(node), node, hex_);
  if (const std::shared_ptr<ArchiveSession> session = model_->sessionOf(node)) {
    translation_->showEntry(node->pathInFile(),
                            QFileInfo(session->nativePath()).fileName().toStdString());
  }
  // The grid follows the folder of what is current in the tree.
  Node* folder = node->type == NodeType::entry && node->children.empty() ? node->parent : node;
  if (!selectingFromGrid_ && thumbnailsShown() && folder != nullptr &&
      folder != thumbnailModel_->folder()) {
    thumbnailModel_->setFolder(folder);
  }
}

// Makes the node current in the tree, which in turn updates the preview. With add, rows already
// selected stay selected.
void BrowserWindow::selectNode(Node* node, bool add) {
  const QModelIndex index = filter_->mapFromSource(model_->indexOf(node));
  // A node hidden by the filter has no row in the proxy, so nothing can be selected.
  if (!index.isValid()) return;
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
  tree_->selectionModel()->setCurrentIndex(
      index, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                 QItemSelectionModel::Rows);
  tree_->scrollTo(index);
}

// Returns the selected nodes from top to bottom as shown. The selection model gives no such order
// by itself, so the rows are sorted by their position on screen.
std::vector<Node*> BrowserWindow::selectedNodes() const {
  std::vector<Node*> nodes;
  // Asking for column 0 gives one index per row, although whole rows are selected.
  QModelIndexList rows = tree_->selectionModel()->selectedRows(0);
  std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
    return tree_->visualRect(a).top() < tree_->visualRect(b).top();
  });
  for (const QModelIndex& row : rows) {
    if (Node* node = ArchiveModel::nodeOf(filter_->mapToSource(row))) nodes.push_back(node);
  }
  return nodes;
}

void BrowserWindow::filterChanged(const QString& text) {
  const bool was = filter_->active();
  std::vector<const Node*> open;
  if (!was && !text.isEmpty()) {
    // What the user had open comes back when the filter is cleared.
    std::function<void(const Node*)> collect = [&](const Node* node) {
      for (const auto& child : node->children) {
        if (child->children.empty()) continue;
        if (tree_->isExpanded(filter_->mapFromSource(model_->indexOf(child.get())))) {
          open.push_back(child.get());
        }
        collect(child.get());
      }
    };
    for (const auto& session : model_->sessions()) {
      if (tree_->isExpanded(filter_->mapFromSource(model_->indexOf(session->root())))) {
        open.push_back(session->root());
      }
      collect(session->root());
    }
    expandedBeforeFilter_ = std::move(open);
  }
  const std::vector<Node*> selected = selectedNodes();
  Node* current = ArchiveModel::nodeOf(filter_->mapToSource(tree_->currentIndex()));
  filter_->setPattern(text);
  if (!text.isEmpty()) {
    tree_->expandAll();
  } else if (was) {
    tree_->collapseAll();
    for (const Node* node : expandedBeforeFilter_) {
      tree_->expand(filter_->mapFromSource(model_->indexOf(node)));
    }
    expandedBeforeFilter_.clear();
    // The selection stays, and in sight.
    bool first = true;
    if (current != nullptr) {
      selectNode(current);
      first = false;
    }
    for (Node* node : selected) {
      if (node != current) selectNode(node, !first);
      first = false;
    }
    if (current != nullptr) {
      tree_->selectionModel()->setCurrentIndex(filter_->mapFromSource(model_->indexOf(current)),
                                               QItemSelectionModel::NoUpdate);
      tree_->scrollTo(filter_->mapFromSource(model_->indexOf(current)));
    }
  }
  updateTotals();
}

void BrowserWindow::updateTotals() {
  uint64_t entries = 0;
  uint64_t bytes = 0;
  for (const auto& session : model_->sessions()) {
    entries += session->root()->entries;
    bytes += session->root()->size;
  }
  QString text = browserText(
      "browser.status.totals", {browserText("browser.status.entries", entries, {number(entries)}),
                                browserText("browser.count.bytes", bytes, {number(bytes)})});
  if (filter_->active()) {
    // How many of the entries the filter lets through (nested archives'
    // entries, not the archives, counted).
    uint64_t shown = 0;
    uint64_t all = 0;
    std::function<void(const Node*)> count = [&](const Node* node) {
      for (const auto& child : node->children) {
        if (child->type == NodeType::entry && child->children.empty()) {
          ++all;
          if (filter_->accepts(child.get())) ++shown;
        }
        count(child.get());
      }
    };
    for (const auto& session : model_->sessions()) count(session->root());
    text = shown == 0 ? browserText("browser.status.no-match")
                      : browserText("browser.status.filtered", all, {number(shown), number(all)});
  }
  const std::vector<Node*> selected = selectedNodes();
  if (!selected.empty()) {
    uint64_t count = 0;
    uint64_t size = 0;
    for (const Node* node : selected) {
      count += node->type == NodeType::entry && node->children.empty() ? 1 : node->entries;
      size += node->size;
    }
    text += QStringLiteral("  |  ") +
            browserText("browser.status.selected",
                        {number(count), browserText("browser.count.bytes", size, {number(size)})});
  }
  totals_->setText(text);
}

void BrowserWindow::addLogLine(const LogLine& line) {
  const QString text = QString::fromStdString(
      i18n::logLine(line.message.toStdString(), line.name.toStdString()));
  // The newest line on top, as in the dialog.
  miroha::ui::addLogLine(log_, text);
}

OutputOptions BrowserWindow::outputOptions() const {
  OutputOptions options;
  chooseImageFormat(formatBox_->currentData().toString().toStdString(), &options);
  options.compressionLevel = levelBox_->currentIndex();
  // Text entries as UTF-8, with the default extensions (as --text utf-8).
  options.text.asUtf8 = textBox_->isChecked();
  return options;
}

bool BrowserWindow::levelMatters() const {
  // The default encoder (BMP) writes every picture it is given unpacked.
  const OutputOptions options = outputOptions();
  return options.imageEncoder != nullptr && options.imageEncoder != &defaultImageEncoder();
}

void BrowserWindow::setPictureFormat(const QString& name) {
  const int index = formatBox_->findData(name);
  if (index >= 0) formatBox_->setCurrentIndex(index);
}

void BrowserWindow::setCompressionLevel(int level) {
  // Values outside 0 to 9 are ignored rather than clamped.
  if (level >= 0 && level < kLevelCount) levelBox_->setCurrentIndex(level);
}

void BrowserWindow::setTextAsUtf8(bool on) { textBox_->setChecked(on); }

bool BrowserWindow::skipExisting() const { return existingBox_->currentData().toBool(); }

void BrowserWindow::setSkipExisting(bool on) { existingBox_->setCurrentIndex(on ? 1 : 0); }

void BrowserWindow::readStoredExisting() {
  readingExisting_ = true;
  existingBox_->setCurrentIndex(loadDialogSettings().skipExisting ? 1 : 0);
  readingExisting_ = false;
}

void BrowserWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Too narrow for the list and the preview side by side (a large scale
  // factor on a small screen): the preview goes below the list, which
  // then has the window's width for its columns.
  const Qt::Orientation wanted =
      width() < 80 * fontMetrics().averageCharWidth() ? Qt::Vertical : Qt::Horizontal;
  if (splitter_ != nullptr && splitter_->orientation() != wanted) splitter_->setOrientation(wanted);
}

void BrowserWindow::changeEvent(QEvent* event) {
  // The dialog may have changed the shared choice meanwhile.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !extraction_->isRunning()) {
    readStoredExisting();
  }
  QMainWindow::changeEvent(event);
}

void BrowserWindow::setOutputDirectory(const QString& nativeDirectory) {
  outputDirectory_ = nativeDirectory;
  showOutputPath(nativeDirectory);
}

void BrowserWindow::chooseOutputDirectory() {
  const QString chosen =
      pickFolder(this, browserText("browser.settings.output-title"), outputDirectory_);
  if (!chosen.isEmpty()) setOutputDirectory(chosen);
}

QString BrowserWindow::pickerDirectory() const {
  // Beside the file of what is current, else the last file opened.
  if (Node* node = currentNode()) {
    if (const auto session = model_->sessionOf(node)) {
      return QFileInfo(session->nativePath()).absolutePath();
    }
  }
  if (!model_->sessions().empty()) {
    return QFileInfo(model_->sessions().back()->nativePath()).absolutePath();
  }
  return recent_.isEmpty() ? QString() : QFileInfo(recent_.front()).absolutePath();
}

void BrowserWindow::pickAndOpen() {
  FileQuestion question;
  question.title = browserText("browser.dialog.browse-title");
  question.directory = pickerDirectory();
  question.filters = browserText("browser.picker.filter").split(QStringLiteral(";;"));
  const FileSelection chosen = pickFiles(this, question);
  if (chosen.result == FileSelection::Result::selected) openFiles(chosen.files);
}

void BrowserWindow::startExtraction(const std::vector<Node*>& nodes, ExtractionMode mode) {
  if (extraction_->isRunning()) return;
  if (nodes.empty()) {
    addLogLine(LogLine{browserText("browser.extract.nothing"), QString()});
    return;
  }
  std::vector<QString> files;
  for (const Node* node : nodes) {
    const auto session = model_->sessionOf(node);
    files.push_back(session != nullptr ? session->nativePath() : QString());
  }
  if (!extraction_->start(extractionFilesOf(nodes, files), mode, outputDirectory_, outputOptions(),
                          skipExisting() ? OutputMode::skipExisting : OutputMode::write)) {
    addLogLine(LogLine{browserText("browser.extract.failed"), outputDirectory_});
    return;
  }
  updateProgress();
}

void BrowserWindow::extractSelected() { startExtraction(selectedNodes(), ExtractionMode::convert); }

void BrowserWindow::convertAll() {
  std::vector<Node*> roots;
  // Passing each file's root takes the whole contents, regardless of the selection or the filter.
  for (const auto& session : model_->sessions()) roots.push_back(session->root());
  startExtraction(roots, ExtractionMode::convert);
}

void BrowserWindow::extractStored() {
  std::vector<Node*> nodes = selectedNodes();
  // Without a selection everything open is extracted. extractSelected differs here: it reports
  // that nothing is selected.
  if (nodes.empty()) {
    for (const auto& session : model_->sessions()) nodes.push_back(session->root());
  }
  startExtraction(nodes, ExtractionMode::stored);
}

void BrowserWindow::openOutputFolder() {
  const QString folder = !lastOutputFolder_.isEmpty() ? lastOutputFolder_ : outputDirectory_;
  const bool shown = miroha::ui::openFolder(folder);
  // Without a file manager nothing happens on the desktop: the window says so.
  if (!shown)
    addLogLine(LogLine{browserText("browser.log.folder-not-opened", {folder}), QString()});
}

void BrowserWindow::togglePause() {
  extraction_->setPaused(!extraction_->isPaused());
  // Qt has already flipped the check mark on the click. Setting it from the extraction's own state
  // keeps the two from drifting apart.
  pauseAction_->setChecked(extraction_->isPaused());
}

// Only asks for the stop; the controls change back when the finished signal reaches
// extractionFinished.
void BrowserWindow::abortExtraction() { extraction_->abort(); }

void BrowserWindow::updateProgress() {
  const bool running = extraction_->isRunning();
  pauseAction_->setEnabled(running);
  abortAction_->setEnabled(running);
  extractSelectedAction_->setEnabled(!running);
  convertAllAction_->setEnabled(!running);
  extractStoredAction_->setEnabled(!running);
  formatBox_->setEnabled(!running);
  textBox_->setEnabled(!running);
  existingBox_->setEnabled(!running);
  // The folder a job writes to is the one shown until it ends.
  changeButton_->setEnabled(!running);
  levelBox_->setEnabled(!running && levelMatters());
  openFolderAction_->setEnabled(!running && !lastOutputFolder_.isEmpty());
  progressBar_->setVisible(running);
  if (!running) return;
  const Extraction::Progress progress = extraction_->progress();
  // By the entries' sizes where the indexes tell them, so that one huge
  // entry weighs what it takes; by their number otherwise.
  const auto percent = [](uint64_t done, uint64_t total) {
    return total == 0 ? 0
                      : static_cast<int>(static_cast<double>(std::min(done, total)) /
                                         static_cast<double>(total) * 100.0);
  };
  progressBar_->setValue(progress.totalBytes > 0
                             ? percent(progress.doneBytes, progress.totalBytes)
                             : percent(progress.doneEntries, progress.totalEntries));
  QString text = browserText(
      "browser.extract.counter",
      {number(progress.doneEntries), number(progress.totalEntries), number(progress.written)});
  // The time left, by the files done and the current file's entry bytes.
  if (!progress.paused && progress.totalFiles > 0) {
    const double file = progress.totalBytes > 0 ? static_cast<double>(std::min(
                                                      progress.doneBytes, progress.totalBytes)) /
                                                      static_cast<double>(progress.totalBytes)
                                                : 0.0;
    const WorkClock& clock = extraction_->clock();
    const QString left = timeLeftText(clock.sinceStartMs(), clock.workedMs(),
                                      (std::min(progress.doneFiles, progress.totalFiles) + file) /
                                          progress.totalFiles);
    if (!left.isEmpty()) text += QStringLiteral("  ") + left;
  }
  progressText_->setText(text);
  // Paused or at work, never both at once.
  if (progress.destination.isEmpty()) {
    statusBar()->showMessage(
        browserText(progress.paused ? "browser.extract.paused" : "browser.extract.starting"));
  } else {
    statusBar()->showMessage(
        browserText(progress.paused ? "browser.extract.paused-at" : "browser.extract.running",
                    {progress.destination}));
  }
}

void BrowserWindow::extractionFinished() {
  jobEndedForCloseQuestion(this);
  const QStringList folders = extraction_->outputFolders();
  lastOutputFolder_ = folders.size() == 1 ? folders[0] : outputDirectory_;
  // The next extraction starts running.
  extraction_->setPaused(false);
  pauseAction_->setChecked(false);
  statusBar()->clearMessage();
  progressText_->setText(
      extraction_->lastRunAborted()
          ? browserText("browser.extract.aborted", extraction_->writtenFiles().size(),
                        {number(static_cast<uint64_t>(extraction_->writtenFiles().size()))})
          : browserText("browser.extract.done", extraction_->writtenFiles().size(),
                        {number(static_cast<uint64_t>(extraction_->writtenFiles().size())),
                         number(extraction_->renamedFiles()), number(extraction_->skippedFiles()),
                         lastOutputFolder_}));
  addLogLine(LogLine{progressText_->text(), QString()});
  updateProgress();
  // The user chose to stop and close: now the window may go.
  if (closeAfterJob_) {
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
  }
}

void BrowserWindow::showThumbnails(bool on) {
  // The cast gives both branches of the condition a common pointer type.
  views_->setCurrentWidget(on ? static_cast<QWidget*>(grid_) : tree_);
  thumbnailsAction_->setChecked(on);
  treeAction_->setChecked(!on);
  if (on) {
    // The grid does not follow the tree while hidden, so its folder is worked out here: the
    // current node itself, or its parent if it is an entry without children.
    Node* node = ArchiveModel::nodeOf(filter_->mapToSource(tree_->currentIndex()));
    Node* folder = node != nullptr && node->type == NodeType::entry && node->children.empty()
                       ? node->parent
                       : node;
    // With nothing current the first open file is shown; with no file open the folder remains
    // null.
    if (folder == nullptr && !model_->sessions().empty()) folder = model_->sessions()[0]->root();
    thumbnailModel_->setFolder(folder);
  }
}

bool BrowserWindow::thumbnailsShown() const { return views_->currentWidget() == grid_; }

// Shows the current item again, since the preview is told the mode at the time of showing.
// Checking the action here emits no triggered signal, so the slot is not entered twice.
void BrowserWindow::setHexView(bool on) {
  hex_ = on;
  hexAction_->setChecked(on);
  currentChanged();
}

void BrowserWindow::activated(const QModelIndex& index) {
  // Enter or a double click opens a folder or an archive (and in the grid
  // shows its pictures), and shows a file's picture at full size. The view's
  // own expanding on a double click is off: with it the row toggled twice.
  Node* node = ArchiveModel::nodeOf(filter_->mapToSource(index));
  if (node == nullptr) return;
  if (filter_->hasChildren(index)) {
    tree_->setExpanded(index, !tree_->isExpanded(index));
    if (thumbnailsShown()) thumbnailModel_->setFolder(node);
    return;
  }
  if (node->type == NodeType::entry && node->kind == nullptr) {
    // Not told yet: an archive opens as soon as it is known to be one.
    openWhenKnown_ = node;
    model_->requestKind(node);
    return;
  }
  if (preview_->page() == PreviewPane::Page::picture) {
    preview_->actualSize();
  } else if (preview_->page() == PreviewPane::Page::loading) {
    fullSizeWhenShown_ = true;
  }
}

void BrowserWindow::enterGridFolder(Node* folder) {
  if (folder == nullptr) return;
  if (folder->type == NodeType::entry && folder->children.empty()) {
    // An archive not opened yet: once it is known, the grid goes in.
    openWhenKnown_ = folder;
    model_->requestKind(folder);
  }
  thumbnailModel_->setFolder(folder);
  selectingFromGrid_ = true;
  selectNode(folder);
  selectingFromGrid_ = false;
  updateGridHint();
}

void BrowserWindow::updateGridHint() {
  const bool empty = thumbnailModel_->rowCount() == 0;
  gridHint_->setText(browserText(thumbnailModel_->folder() == nullptr
                                     ? "browser.thumbnails.nothing-open"
                                     : "browser.thumbnails.empty"));
  gridHint_->setGeometry(grid_->viewport()->rect().adjusted(12, 12, -12, -12));
  gridHint_->setVisible(empty);
}

void BrowserWindow::showOutputPath(const QString& path) {
  // As wide as the path, up to forty characters; past that elided in the
  // middle, the whole path in its tooltip.
  const QFontMetrics metrics = outputLabel_->fontMetrics();
  const QMargins margins = outputLabel_->contentsMargins();
  outputLabel_->setFixedWidth(std::min(metrics.horizontalAdvance(path) + metrics.averageCharWidth(),
                                       40 * metrics.averageCharWidth()) +
                              margins.left() + margins.right());
  outputLabel_->setPath(path);
}

void BrowserWindow::fitColumns() {
  // The name keeps room for some twenty characters and the kind its own
  // width: where the list is too narrow for every column, the time goes
  // first, then the size, and come back once there is room.
  const int nameRoom = 20 * tree_->fontMetrics().averageCharWidth();
  const int room = tree_->viewport()->width();
  const int kind = tree_->columnWidth(kindColumn);
  // A hidden section has no size: a column is as wide as it was when last
  // shown.
  if (!tree_->isColumnHidden(sizeColumn)) sizeWidth_ = tree_->header()->sectionSize(sizeColumn);
  if (!tree_->isColumnHidden(timeColumn)) timeWidth_ = tree_->header()->sectionSize(timeColumn);
  const int size = sizeWidth_;
  const int time = timeWidth_;
  // A column that comes back may bring a scroll bar, which narrows the
  // viewport by its width: a column hidden comes back only with that much
  // room to spare, or the two would take turns without end.
  const int spare = tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree_) + 1;
  const auto shown = [room](bool now, int needed, int spare) {
    return now ? room >= needed : room >= needed + spare;
  };
  const bool showTime =
      shown(!tree_->isColumnHidden(timeColumn), nameRoom + kind + size + time, spare);
  const bool showSize = shown(!tree_->isColumnHidden(sizeColumn), nameRoom + kind + size, spare);
  if (tree_->isColumnHidden(timeColumn) == showTime) tree_->setColumnHidden(timeColumn, !showTime);
  if (tree_->isColumnHidden(sizeColumn) == showSize) tree_->setColumnHidden(sizeColumn, !showSize);
}

bool BrowserWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_->viewport() && event->type() == QEvent::Resize) updateGridHint();
  if (watched == tree_->viewport() && event->type() == QEvent::Resize) fitColumns();
  // Ctrl+C copies what the preview shows, not the tree's row: the views
  // would take the key for themselves.
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    event->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
      preview_->copy();
      return true;
    }
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      // Space plays or pauses the sound shown, rather than selecting.
      if (preview_->page() == PreviewPane::Page::sound) {
        preview_->togglePlayback();
        return true;
      }
    }
    if (watched == grid_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      // Enter opens a folder or an archive, as a double click does.
      Node* node = thumbnailModel_->nodeAt(grid_->currentIndex().row());
      if (ThumbnailModel::opens(node)) enterGridFolder(node);
      return true;
    }
    if (watched == grid_ && key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
      // Up to the folder that holds this one, with this one current there.
      Node* from = thumbnailModel_->folder();
      if (from != nullptr && from->parent != nullptr) {
        enterGridFolder(from->parent);
        const int row = thumbnailModel_->rowOf(from);
        if (row >= 0) grid_->setCurrentIndex(thumbnailModel_->index(row));
      }
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

QMimeData* BrowserWindow::dragOut(const std::vector<Node*>& nodes) {
  if (dragExtraction_->isRunning()) return nullptr;
  std::vector<QString> files;
  for (const Node* node : nodes) {
    const auto session = model_->sessionOf(node);
    files.push_back(session != nullptr ? session->nativePath() : QString());
  }
  const std::vector<ExtractionFile> plan = extractionFilesOf(nodes, files);
  const OutputOptions options = outputOptions();
  const QString staging =
      QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
          .filePath(QStringLiteral("drag/%1-%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(QDateTime::currentMSecsSinceEpoch()));
  dragFolders_.push_back(staging);
  // The files are made as the drag begins, and offered once they are whole:
  // a Wayland file manager may ask for them while the pointer is still on
  // its way, and any that asks gets finished files. The nodes stay valid
  // while the window has their files open; the drop comes while the drag
  // runs, before anything can close them.
  if (!dragExtraction_->start(plan, ExtractionMode::convert, staging, options)) return nullptr;
  return new DeferredFiles([this, plan, nodes, files, options] {
    QList<QUrl> urls;
    dragExtraction_->waitForEnd();
    for (size_t i = 0; i < nodes.size(); ++i) {
      const Node* node = nodes[i];
      QString base;
      for (size_t f = 0; f < plan.size(); ++f) {
        if (plan[f].nativePath == files[i]) base = dragExtraction_->outputFolders().value(int(f));
      }
      const QString path =
          node->type == NodeType::file ? base : QDir(base).filePath(outputPathOf(node, options));
      if (QFileInfo::exists(path)) urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
  });
}

// The same conditions apply on entering as on moving, so the cursor gives one consistent answer.
void BrowserWindow::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void BrowserWindow::dragMoveEvent(QDragMoveEvent* event) {
  // Files from elsewhere are opened; our own drags are not taken back.
  if (event->source() == nullptr && !localFiles(event->mimeData()).isEmpty() &&
      (event->possibleActions() & Qt::CopyAction)) {
    // Copying is set even if the source proposes a move, so that it does not delete its files
    // after the drop.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void BrowserWindow::dropEvent(QDropEvent* event) {
  const QStringList files = localFiles(event->mimeData());
  // Repeats the conditions of dragMoveEvent. A drag from within this application has a source
  // object and is refused.
  if (event->source() != nullptr || files.isEmpty() ||
      !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // Opening goes through the worker pool, so the drop returns quickly and the program dragged from
  // is not held up.
  openFiles(files);
}

void BrowserWindow::closeEvent(QCloseEvent* event) {
  if (extraction_->isRunning()) {
    // Asked as the dialog asks; the job goes on while the question is open,
    // and "go on" leaves the window and the job as they were.
    if (!closeAfterJob_) {
      if (!askToStopForClose(this)) {
        event->ignore();
        return;
      }
      closeAfterJob_ = true;
    }
    // The window never waits for the job: it asks it to stop (a paused one
    // is resumed to see that) and closes when the job has ended.
    if (extraction_->isRunning()) {
      extraction_->abort();
      event->ignore();
      return;
    }
  }
  if (closeAfterJob_) {
    // What the stopped job did stays on record.
    closeAfterJob_ = false;
    saveLog();
  }
  saveSettings();
  event->accept();
}

QString BrowserWindow::logFile() const {
  if (!logFile_.isEmpty()) return logFile_;
  // Beside the dialog's log, under a name of its own.
  QString path =
      chooseOutputLocation(QCoreApplication::applicationFilePath(), userFoldersFromEnvironment())
          .logFile;
  const QLatin1String suffix("_log.txt");
  if (path.endsWith(suffix)) path.chop(suffix.size());
  return path + QStringLiteral("_browser_log.txt");
}

bool BrowserWindow::saveLog() const {
  const QString path = logFile();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Newest line first, as the list shows them; UTF-8 with CR LF, as the
  // dialog's log.
  for (int row = 0; row < log_->count(); ++row) {
    file.write(log_->item(row)->text().toUtf8());
    file.write("\r\n", 2);
  }
  return file.commit();
}

// The window deletes itself when closed, so the returned pointer is valid only until then and the
// caller must not delete it. It is shown before files are opened, so their progress can be seen.
BrowserWindow* openBrowserWindow(const QStringList& files) {
  auto* window = new BrowserWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  if (!files.isEmpty()) window->openFiles(files);
  return window;
}

}  // namespace miroha::ui::browser
