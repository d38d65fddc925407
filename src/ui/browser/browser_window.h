// The browser window (miroha-gui --browse FILE...): the tree of the files'
// contents with a filter, the preview of the selected entry, a thumbnail
// grid of the pictures of the current folder, a log, and extraction through
// the conversion job with its progress, pause and abort. Files are opened
// on a worker; the window stays responsive whatever their size.
#pragma once

#include <QMainWindow>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/glob_pattern.h"
#include "core/output_options.h"
#include "core/task_pool.h"
#include "ui/browser/archive_session.h"
#include "ui/browser/browser_extraction.h"
#include "ui/elided_path_label.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeView;

namespace miroha::ui::browser {

class ArchiveModel;
class PreviewPane;
class TranslationView;
class ThumbnailModel;

// The tree's filter, over what the list shows: a plain word matches the
// entries whose shown name holds it (letters in either case); a text with
// '*', '?' or '[' is a pattern as --include takes it, matched against the
// shown name, the stored name, and the paths inside the file of either. An
// entry inside a matching archive matches too; the folders and archives on
// the way to a match are kept.
// Compares names as a person counts: runs of digits by their value, letters
// in either case alike ("bg_2" before "bg_10", "a" beside "A"); below 0, 0
// or above 0.
int naturalCompare(const QString& a, const QString& b);

class ArchiveFilter final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit ArchiveFilter(QObject* parent = nullptr);
  void setPattern(const QString& pattern);
  const QString& pattern() const { return patternText_; }
  bool active() const { return !patternText_.isEmpty(); }
  // Whether `node` matches by itself (not through an archive around it).
  bool matches(const Node* node) const;
  // Whether `node` is an entry the filter lets through.
  bool accepts(const Node* node) const;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  QString patternText_;
  QString word_;
  std::unique_ptr<GlobPattern> pattern_;
};

class BrowserWindow final : public QMainWindow {
  Q_OBJECT

 public:
  explicit BrowserWindow(QWidget* parent = nullptr);
  ~BrowserWindow() override;

  // Opens `files` (native paths; relative ones against the current
  // directory) on a worker; each becomes a top-level row when read.
  void openFiles(const QStringList& files);
  // Files being opened.
  int openingFiles() const { return opening_; }

  // The parts, for the keyboard, the tests and the screenshots.
  ArchiveModel* model() const { return model_; }
  ArchiveFilter* filter() const { return filter_; }
  QTreeView* tree() const { return tree_; }
  QListView* thumbnails() const { return grid_; }
  ThumbnailModel* thumbnailModel() const { return thumbnailModel_; }
  PreviewPane* preview() const { return preview_; }
  QListWidget* log() const { return log_; }
  Extraction* extraction() const { return extraction_; }
  QLineEdit* filterField() const { return filterField_; }

  // Selects `node` in the tree (expanding what lies above it) and makes it
  // current, so that its preview loads.
  void selectNode(Node* node, bool add = false);
  // The nodes selected in the tree (column 0), in the tree's order.
  std::vector<Node*> selectedNodes() const;

  // The commands.
  void extractSelected();
  void convertAll();
  void extractStored();
  void openOutputFolder();
  void togglePause();
  void abortExtraction();
  void showThumbnails(bool on);
  bool thumbnailsShown() const;
  void setHexView(bool on);

  // The About box's text: the version and the licence.
  QString aboutText() const;
  void showAbout();
  // Where the picker of files to open starts: beside the file open.
  QString pickerDirectory() const;

  // Settings of the output: where, and how pictures are written.
  QString outputDirectory() const { return outputDirectory_; }
  void setOutputDirectory(const QString& nativeDirectory);
  // The formats files and entries are told by (empty: the standard ones;
  // the rows outlive the window), for files opened from now on: how a test
  // adds a format.
  void setInputFormats(InputFormatTable formats) { formats_ = formats; }
  OutputOptions outputOptions() const;
  // Whether the compression level counts for the chosen picture format.
  bool levelMatters() const;
  // A picture format by its name (one of imageFormatNames()), and the
  // compression level.
  void setPictureFormat(const QString& name);
  void setCompressionLevel(int level);
  // Text entries written as UTF-8 (as `convert --text utf-8`).
  void setTextAsUtf8(bool on);
  // Files already there skipped (true) or kept beside the new ones under
  // another name; the dialog's setting, shared.
  bool skipExisting() const;
  void setSkipExisting(bool on);

  // Where the log is saved when the window is closed during an extraction
  // the user chose to stop (native): beside the dialog's log, as
  // "<program>_browser_log.txt". Tests set their own.
  QString logFile() const;
  void setLogFile(const QString& nativePath) { logFile_ = nativePath; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Hides the time and then the size column where the list is too narrow
  // for them beside the name and kind.
  void fitColumns();
  // The output folder in its label, the label as wide as it needs.
  void showOutputPath(const QString& path);
  void buildActions();
  void buildLayout();
  void retranslate();
  void restoreSettings();
  // The shared choice for files already there, from the stored settings.
  void readStoredExisting();
  void saveSettings() const;
  void addRecent(const QString& path);
  void rebuildRecentMenu();
  void sessionOpened(const QString& path, std::shared_ptr<ArchiveSession> session,
                     const LogLine& error);
  void currentChanged();
  void updateTotals();
  void filterChanged(const QString& text);
  // Shows `folder` (a folder, file or archive) in the grid, current in the
  // tree.
  void enterGridFolder(Node* folder);
  // The grid's line for a folder with nothing to show.
  void updateGridHint();
  void updateProgress();
  void extractionFinished();
  void addLogLine(const LogLine& line);
  void startExtraction(const std::vector<Node*>& nodes, ExtractionMode mode);
  void pickAndOpen();
  void chooseOutputDirectory();
  void activated(const QModelIndex& index);
  Node* currentNode() const;
  QMimeData* dragOut(const std::vector<Node*>& nodes);
  // Writes the log, newest line first, to logFile(); false when it failed.
  bool saveLog() const;

  ArchiveModel* model_ = nullptr;
  ArchiveFilter* filter_ = nullptr;
  ThumbnailModel* thumbnailModel_ = nullptr;
  Extraction* extraction_ = nullptr;
  Extraction* dragExtraction_ = nullptr;
  std::unique_ptr<TaskPool> openPool_;
  int opening_ = 0;
  InputFormatTable formats_;
  bool hex_ = false;
  QString outputDirectory_;
  QString lastOutputFolder_;
  QStringList recent_;
  std::vector<QString> dragFolders_;
  QString logFile_;
  // The rows that were open before a filter was typed, opened again when
  // it is cleared.
  std::vector<const Node*> expandedBeforeFilter_;
  // Filters again once kinds have come in while a filter is typed.
  QTimer* refilter_ = nullptr;
  QLabel* gridHint_ = nullptr;
  // The widths of the size and time columns when last shown.
  int sizeWidth_ = 0;
  int timeWidth_ = 0;
  // The tree's current row is being moved by the grid, which keeps its folder.
  bool selectingFromGrid_ = false;
  // The user chose to stop the running extraction and close: once it has
  // ended, the log is saved and the window closes.
  bool closeAfterJob_ = false;
  // A double click on an entry not told yet, opened when it is known to be
  // an archive; a double click on a picture still loading.
  Node* openWhenKnown_ = nullptr;
  bool fullSizeWhenShown_ = false;

  QSplitter* splitter_ = nullptr;
  QSplitter* logSplitter_ = nullptr;
  QLineEdit* filterField_ = nullptr;
  QStackedWidget* views_ = nullptr;
  QTreeView* tree_ = nullptr;
  QListView* grid_ = nullptr;
  PreviewPane* preview_ = nullptr;
  TranslationView* translation_ = nullptr;  // View -> Translation
  QListWidget* log_ = nullptr;
  QLabel* totals_ = nullptr;
  QLabel* progressText_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QComboBox* formatBox_ = nullptr;
  QComboBox* levelBox_ = nullptr;
  QCheckBox* textBox_ = nullptr;
  ElidedPathLabel* outputLabel_ = nullptr;
  QToolButton* changeButton_ = nullptr;
  QComboBox* existingBox_ = nullptr;
  bool readingExisting_ = false;
  QMenu* recentMenu_ = nullptr;

  QAction* openAction_ = nullptr;
  QAction* closeAction_ = nullptr;
  QAction* treeAction_ = nullptr;
  QAction* thumbnailsAction_ = nullptr;
  QAction* hexAction_ = nullptr;
  QAction* filterAction_ = nullptr;
  QAction* copyAction_ = nullptr;
  QAction* extractSelectedAction_ = nullptr;
  QAction* convertAllAction_ = nullptr;
  QAction* extractStoredAction_ = nullptr;
  QAction* openFolderAction_ = nullptr;
  QAction* pauseAction_ = nullptr;
  QAction* abortAction_ = nullptr;
  QAction* aboutAction_ = nullptr;
};

// Opens a browser window on `files` that deletes itself when closed; the
// dialog's "Browse…" and `--browse` come here.
BrowserWindow* openBrowserWindow(const QStringList& files);

}  // namespace miroha::ui::browser
