// What the windows ask of the user and of the desktop: the file pickers, the
// folder picker, the error box, the question before closing during a job,
// opening a folder in the file manager and the desktop notification. Both
// windows (the dialog and the browser) ask through the functions below, which
// call the one Prompts object in force: the standard one, or one a test
// installed to answer in the user's place.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace miroha::ui {

// What the file picker returned.
struct FileSelection {
  enum class Result { selected, cancelled, failed };
  Result result = Result::cancelled;
  QStringList files;  // native paths, when selected
};

// What a file picker is asked to show.
struct FileQuestion {
  QString title;
  QString directory;       // where it starts (native); empty: where the picker likes
  QStringList filters;     // name filters, in the order offered
  QString selectedFilter;  // the filter in force at first; empty: the first
  bool several = true;     // more than one file may be chosen
};

// The prompts. Every member of this class is the standard one; a test
// derives and replaces what it answers itself.
class Prompts {
 public:
  virtual ~Prompts() = default;
  // A QFileDialog asking `question`, its file list in details with the name
  // column wide enough to read.
  virtual FileSelection pickFiles(QWidget* owner, const FileQuestion& question);
  // QFileDialog::getExistingDirectory starting at `current`; the chosen
  // folder (native), or empty when cancelled.
  virtual QString pickFolder(QWidget* owner, const QString& title, const QString& current);
  // QMessageBox::critical with the caption "エラー" (in the user's language);
  // `owner` is null for a box without owner.
  virtual void showError(QWidget* owner, const QString& text);
  // Asked when a window is closed during a job: true to stop the job (what
  // was written stays) and close, false to go on. The standard one asks with
  // two buttons, "stop and close" and "continue" (the default).
  virtual bool askToStopForClose(QWidget* owner);
  // Shows a folder (native path) in the file manager; false when nothing
  // could show it. The standard one hands its URL to the desktop.
  virtual bool openFolder(const QString& folder);
  // Tells the desktop that a job ended: a notification with `title` and
  // `body` through the freedesktop notification service, when one runs.
  virtual void notify(const QString& title, const QString& body);
};

// Installs `prompts` (not owned; it must outlive its installation) in place
// of the standard ones; null restores the standard ones.
void setPrompts(Prompts* prompts);

// The dialog's file picker: the title "ファイルを選択してください" and the
// filters *.pak, *.grp, every supported file (in force) and all files, in
// the user's language.
FileQuestion dialogFileQuestion();

// Calls through the prompts in force.
FileSelection pickFiles(QWidget* owner, const FileQuestion& question);
// The dialog's picker (dialogFileQuestion()).
FileSelection pickFiles(QWidget* owner);
void showErrorBox(QWidget* owner, const QString& text);
QString pickFolder(QWidget* owner, const QString& title, const QString& current);
// The output folder's picker, with the title "出力先フォルダを選択してください".
QString pickFolder(QWidget* owner, const QString& current);
bool askToStopForClose(QWidget* owner);
// The job of the window `owner` has ended: the standard close question that
// window asks, if open, goes away as answered "stop and close" (there is
// nothing left to stop). Replaced questions are not touched.
void jobEndedForCloseQuestion(QWidget* owner);
bool openFolder(const QString& folder);
void notifyDesktop(const QString& title, const QString& body);

}  // namespace miroha::ui
