// What the dialog asks of the user and of the desktop, each behind a
// process-wide replaceable function so that tests can answer in the user's
// place: the file picker, the folder picker, the error box, the question
// before closing during a job, opening a folder in the file manager, and the
// desktop notification. An empty function restores the standard one.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace miroha::ui {

// What the file picker returned.
struct FileSelection {
  enum class Result { selected, cancelled, failed };
  Result result = Result::cancelled;
  QStringList files;  // native paths, when selected
};

// The standard file picker: the title "ファイルを選択してください" and the
// filters *.pak, *.grp, every supported file (in force) and all files,
// in the user's language; its file list in details with the name column
// wide enough to read.
using FilePicker = std::function<FileSelection(QWidget* owner)>;
// The standard error box: QMessageBox::critical with the caption "エラー" (in
// the user's language); it receives the owner (null for a box without owner)
// and the text.
using ErrorBox = std::function<void(QWidget* owner, const QString& text)>;
// The standard folder picker: QFileDialog::getExistingDirectory starting at
// `current`; the chosen folder (native), or empty when cancelled.
using FolderPicker = std::function<QString(QWidget* owner, const QString& current)>;
// Asked when the window is closed during a job: true to stop the job (what
// was written stays) and close, false to go on. The standard one asks with
// two buttons, "stop and close" and "continue" (the default).
using CloseQuestion = std::function<bool(QWidget* owner)>;
// Shows a folder (native path) in the file manager; false when nothing could
// show it. The standard one hands its URL to the desktop.
using FolderOpener = std::function<bool(const QString& folder)>;
// Tells the desktop that a job ended: a notification with `title` and
// `body` through the freedesktop notification service, when one runs.
using Notifier = std::function<void(const QString& title, const QString& body)>;

void setFilePicker(FilePicker picker);
void setErrorBox(ErrorBox box);
void setFolderPicker(FolderPicker picker);
void setCloseQuestion(CloseQuestion question);
void setFolderOpener(FolderOpener opener);
void setNotifier(Notifier notifier);

// Calls through the current function of each seam.
FileSelection pickFiles(QWidget* owner);
void showErrorBox(QWidget* owner, const QString& text);
QString pickFolder(QWidget* owner, const QString& current);
bool askToStopForClose(QWidget* owner);
// The job of the window `owner` has ended: the standard close question that
// window asks, if open, goes away as answered "stop and close" (there is
// nothing left to stop). Replaced questions are not touched.
void jobEndedForCloseQuestion(QWidget* owner);
bool openFolder(const QString& folder);
void notifyDesktop(const QString& title, const QString& body);

}  // namespace miroha::ui
