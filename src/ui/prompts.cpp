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
  // Only Qt's widget-based dialog has a tree view among its children, and only after its widgets
  // have been built; until then the search gives null.
  auto* view = picker.findChild<QTreeView*>();
  if (view == nullptr) return;
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  // This must follow the call above, which sets the mode of all sections and would otherwise undo
  // the stretch of column 0, the name column.
  header->setSectionResizeMode(0, QHeaderView::Stretch);
}

void standardErrorBox(QWidget* owner, const QString& text) {
  QMessageBox::critical(owner, uiText("ui.error.caption"), text);
}

QString standardFolderPicker(QWidget* owner, const QString& title, const QString& current) {
  return QFileDialog::getExistingDirectory(owner, title, current);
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
  // fromLocalFile encodes the path as a file URL, so a "#" in a folder name stays part of the path
  // instead of starting a fragment.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// org.freedesktop.Notifications.Notify, sent without waiting for an answer:
// without a notification service nothing happens.
void standardNotifier(const QString& title, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus the notification is dropped silently; the caller is not told.
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  const QString application = QString::fromLatin1(kApplicationId);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), application);
  // Order and types of the arguments form the D-Bus signature the service expects. The 0 has to be
  // unsigned and the empty list a QStringList, or the call would not match Notify.
  call << QStringLiteral("miroha-gui") << 0u << application << title << body << QStringList()
       << hints << -1;
  bus.send(call);
}

Prompts& standardPrompts() {
  static Prompts standard;
  return standard;
}
Prompts* installed = nullptr;

Prompts& inForce() { return installed != nullptr ? *installed : standardPrompts(); }

}  // namespace

FileSelection Prompts::pickFiles(QWidget* owner, const FileQuestion& question) {
  QFileDialog picker(owner, question.title, question.directory);
  picker.setFileMode(question.several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  picker.setAcceptMode(QFileDialog::AcceptOpen);
  picker.setNameFilters(question.filters);
  if (!question.selectedFilter.isEmpty()) picker.selectNameFilter(question.selectedFilter);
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

QString Prompts::pickFolder(QWidget* owner, const QString& title, const QString& current) {
  return standardFolderPicker(owner, title, current);
}

void Prompts::showError(QWidget* owner, const QString& text) { standardErrorBox(owner, text); }

bool Prompts::askToStopForClose(QWidget* owner) { return standardCloseQuestion(owner); }

bool Prompts::openFolder(const QString& folder) { return standardFolderOpener(folder); }

void Prompts::notify(const QString& title, const QString& body) { standardNotifier(title, body); }

void setPrompts(Prompts* prompts) { installed = prompts; }

FileQuestion dialogFileQuestion() {
  FileQuestion question;
  question.title = uiText("ui.picker.title");
  question.filters = {uiText("ui.picker.filter.pak"), uiText("ui.picker.filter.grp"),
                      uiText("ui.picker.filter.supported"), uiText("ui.picker.filter.all")};
  // Every file the program takes is offered at first, pictures too.
  question.selectedFilter = uiText("ui.picker.filter.supported");
  return question;
}

FileSelection pickFiles(QWidget* owner, const FileQuestion& question) {
  return inForce().pickFiles(owner, question);
}

FileSelection pickFiles(QWidget* owner) { return pickFiles(owner, dialogFileQuestion()); }

void showErrorBox(QWidget* owner, const QString& text) { inForce().showError(owner, text); }

QString pickFolder(QWidget* owner, const QString& title, const QString& current) {
  return inForce().pickFolder(owner, title, current);
}

QString pickFolder(QWidget* owner, const QString& current) {
  return pickFolder(owner, uiText("ui.folder-picker.title"), current);
}

void jobEndedForCloseQuestion(QWidget* owner) {
  QMessageBox* box = openCloseQuestion();
  if (box != nullptr && box->parentWidget() == owner) {
    jobEndedUnderQuestion = true;
    box->done(QDialog::Accepted);
  }
}

bool askToStopForClose(QWidget* owner) { return inForce().askToStopForClose(owner); }

bool openFolder(const QString& folder) { return inForce().openFolder(folder); }

void notifyDesktop(const QString& title, const QString& body) { inForce().notify(title, body); }

}  // namespace miroha::ui
