#include "ui/prompts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVariantMap>

#include "ui/application_identity.h"
#include "ui/window_texts.h"

namespace miroha::ui {
namespace {

// Room for names of a usual length and the other columns beside them.
constexpr int kPickerWidth = 760;
constexpr int kPickerHeight = 480;

// Widens the name column of Qt's own file dialog, which starts too narrow
// for most names; a desktop's dialog has no such view and is left alone.
void makeColumnsReadable(QFileDialog& picker) {
  auto* view = picker.findChild<QTreeView*>();
  if (view == nullptr) return;
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
}

FileSelection standardFilePicker(QWidget* owner) {
  QFileDialog picker(owner, uiText("ui.picker.title"));
  picker.setFileMode(QFileDialog::ExistingFiles);
  picker.setAcceptMode(QFileDialog::AcceptOpen);
  const QString archives = uiText("ui.picker.filter.pak");
  picker.setNameFilters({archives, uiText("ui.picker.filter.grp"),
                         uiText("ui.picker.filter.supported"), uiText("ui.picker.filter.all")});
  // Every file the program takes is offered at first, pictures too.
  picker.selectNameFilter(uiText("ui.picker.filter.supported"));
  picker.setViewMode(QFileDialog::Detail);
  picker.resize(kPickerWidth, kPickerHeight);
  // The widgets of Qt's own dialog exist once it is shown.
  QTimer::singleShot(0, &picker, [&picker] { makeColumnsReadable(picker); });
  FileSelection selection;
  if (picker.exec() == QDialog::Accepted) selection.files = picker.selectedFiles();
  selection.result = selection.files.isEmpty() ? FileSelection::Result::cancelled
                                               : FileSelection::Result::selected;
  return selection;
}

void standardErrorBox(QWidget* owner, const QString& text) {
  QMessageBox::critical(owner, uiText("ui.error.caption"), text);
}

QString standardFolderPicker(QWidget* owner, const QString& current) {
  return QFileDialog::getExistingDirectory(owner, uiText("ui.folder-picker.title"), current);
}

// The close question being asked, so that the end of the job can answer it.
QPointer<QMessageBox>& openCloseQuestion() {
  static QPointer<QMessageBox> box;
  return box;
}
bool jobEndedUnderQuestion = false;

bool standardCloseQuestion(QWidget* owner) {
  QMessageBox box(QMessageBox::Question, uiText("ui.close.title"), uiText("ui.close.question"),
                  QMessageBox::NoButton, owner);
  openCloseQuestion() = &box;
  jobEndedUnderQuestion = false;
  QPushButton* stop = box.addButton(uiText("ui.close.stop"), QMessageBox::DestructiveRole);
  QPushButton* goOn = box.addButton(uiText("ui.close.continue"), QMessageBox::RejectRole);
  // Going on is what a stray Enter or Escape does: nothing is lost.
  box.setDefaultButton(goOn);
  box.setEscapeButton(goOn);
  box.exec();
  openCloseQuestion() = nullptr;
  // A job that ended while asked leaves nothing to stop: the window closes,
  // as the user asked.
  if (jobEndedUnderQuestion) return true;
  return box.clickedButton() == stop;
}

bool standardFolderOpener(const QString& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// org.freedesktop.Notifications.Notify, sent without waiting for an answer:
// without a notification service nothing happens.
void standardNotifier(const QString& title, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  const QString application = QString::fromLatin1(kApplicationId);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), application);
  call << QStringLiteral("miroha-gui") << 0u << application << title << body << QStringList()
       << hints << -1;
  bus.send(call);
}

FilePicker& filePicker() {
  static FilePicker function;
  return function;
}
ErrorBox& errorBox() {
  static ErrorBox function;
  return function;
}
FolderPicker& folderPicker() {
  static FolderPicker function;
  return function;
}
CloseQuestion& closeQuestion() {
  static CloseQuestion function;
  return function;
}
FolderOpener& folderOpener() {
  static FolderOpener function;
  return function;
}
Notifier& notifier() {
  static Notifier function;
  return function;
}

}  // namespace

void setFilePicker(FilePicker picker) { filePicker() = std::move(picker); }
void setErrorBox(ErrorBox box) { errorBox() = std::move(box); }
void setFolderPicker(FolderPicker picker) { folderPicker() = std::move(picker); }
void setCloseQuestion(CloseQuestion question) { closeQuestion() = std::move(question); }
void setFolderOpener(FolderOpener opener) { folderOpener() = std::move(opener); }
void setNotifier(Notifier function) { notifier() = std::move(function); }

FileSelection pickFiles(QWidget* owner) {
  return filePicker() ? filePicker()(owner) : standardFilePicker(owner);
}

void showErrorBox(QWidget* owner, const QString& text) {
  if (errorBox()) {
    errorBox()(owner, text);
  } else {
    standardErrorBox(owner, text);
  }
}

QString pickFolder(QWidget* owner, const QString& current) {
  return folderPicker() ? folderPicker()(owner, current) : standardFolderPicker(owner, current);
}

void jobEndedForCloseQuestion(QWidget* owner) {
  QMessageBox* box = openCloseQuestion();
  if (box != nullptr && box->parentWidget() == owner) {
    jobEndedUnderQuestion = true;
    box->done(QDialog::Accepted);
  }
}

bool askToStopForClose(QWidget* owner) {
  return closeQuestion() ? closeQuestion()(owner) : standardCloseQuestion(owner);
}

bool openFolder(const QString& folder) {
  return folderOpener() ? folderOpener()(folder) : standardFolderOpener(folder);
}

void notifyDesktop(const QString& title, const QString& body) {
  if (notifier()) {
    notifier()(title, body);
  } else {
    standardNotifier(title, body);
  }
}

}  // namespace miroha::ui
