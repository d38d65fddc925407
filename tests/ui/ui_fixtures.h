// Fixtures of the dialog tests: stand-in formats whose sources the real
// walk drives (it writes their entries with the real writers and logs their
// failures), a gate that holds a job inside an archive, a recorder for error
// boxes and a scripted picker.
//
// The stand-in archive is a text file: the first line "FAKEPAK", then one
// line per entry:
//   name        the file "name" holding "entry name", written as it is
//   !name       fails as a broken picture does: records grp.decode.failed,
//               logged by its identifier with the entry's name
//   ?name       the stand-in bitmap, which the image output writes with the
//               settings the job was given ("name" with the chosen format's
//               extension; see holdsFakeBitmapAsPng)
//   @           stops at the gate until the test opens it, then is done
//               without a file or a line
// A stand-in picture is a file whose first line is "FAKEGRP"; its bitmap is
// the stand-in bitmap, written by the image output as "<its name>" with the
// chosen format's extension in the "convert" directory.
//
// Tests with real archives need no fake: leave the formats at their default
// (the standard ones) and pick the archive file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "job/job.h"
#include "platform/manual_reset_event.h"
#include "support/temp_dir.h"
#include "ui/main_dialog.h"
#include "ui/output_location.h"
#include "ui/prompts.h"

namespace miroha::ui::testing {

// The error text the stand-in records for a "!" entry, in the Japanese
// original (UTF-8).
inline constexpr char kFakeEntryError[] = "データのデコードに失敗(GRPデータ展開)";

// The stand-in formats, in the job's order, and the standard bitmap row.
InputFormatTable fakeFormats();

// The bitmap of stand-in pictures and "?" entries: a small 24-bit picture
// without alpha, so that each of the dialog's three choices writes it its
// own way (a bitmap, a PNG, a bitmap again for PNG only with alpha).
std::vector<uint8_t> fakeBitmap();
// Whether the file at `nativePath` is the stand-in bitmap as the PNG encoder
// writes it at `level`: the same header and image data, the time of writing
// aside. Levels of different classes differ in the zlib header at least.
bool holdsFakeBitmapAsPng(const std::string& nativePath, int32_t level);

// Writes a stand-in archive with `entries` (native path, UTF-8 lines).
void writeFakeArchive(const std::string& path, const std::vector<std::string>& entries);
void writeFakePicture(const std::string& path);

// The gate that "@" entries stop at. reset() closes it; a job reaching it sets
// `reached` and waits for `open` for at most 10 s, then counts a timeout.
struct Gate {
  platform::ManualResetEvent reached{false};
  platform::ManualResetEvent open{false};
  std::atomic<int> timeouts{0};
  void reset();
};
Gate& gate();

// The user of both windows, answering every prompt in the user's place for
// its lifetime: the file pickers answer with `files` (or cancel, or fail),
// counted, with the last question kept; error boxes are recorded instead of
// shown; the folder picker answers with `folder`; the close question is
// answered with `stopOnClose` (counted) after `whileAsked` has run, or
// by the standard question on screen; folders
// "opened" and notifications are recorded.
struct ScriptedUser : Prompts {
  ScriptedUser();
  ~ScriptedUser() override;
  ScriptedUser(const ScriptedUser&) = delete;
  ScriptedUser& operator=(const ScriptedUser&) = delete;
  void pick(QStringList files);
  void cancelPicker();
  void failPicker();

  FileSelection pickFiles(QWidget* owner, const FileQuestion& question) override;
  QString pickFolder(QWidget* owner, const QString& title, const QString& current) override;
  void showError(QWidget* owner, const QString& text) override;
  bool askToStopForClose(QWidget* owner) override;
  bool openFolder(const QString& folder) override;
  void notify(const QString& title, const QString& body) override;

  int pickerCalls = 0;
  FileQuestion lastQuestion;  // what the last file picker was asked
  // (had an owner, text) of every error box, in order.
  std::vector<std::pair<bool, QString>> errors;
  QString folder;  // what the folder picker answers; empty: cancelled
  QString lastFolderTitle;
  bool stopOnClose = true;
  int closeQuestions = 0;
  std::function<void()> whileAsked;  // runs while the close question is open
  bool standardCloseQuestion = false;  // the standard question is asked instead
  QStringList openedFolders;
  bool folderShown = true;  // what opening a folder answers
  // (title, body) of every notification.
  std::vector<std::pair<QString, QString>> notices;

 private:
  int mode_ = 0;
  QStringList files_;
};

// Points the dialog's settings at a file of their own, empty at first, for
// the lifetime of the object (every window of a test should start from the
// defaults, never from the user's own settings).
class ScratchSettings {
 public:
  ScratchSettings();
  ~ScratchSettings();
  ScratchSettings(const ScratchSettings&) = delete;
  ScratchSettings& operator=(const ScratchSettings&) = delete;
  const QString& file() const { return file_; }

 private:
  QString file_;
};

// Sets the locale of this process to `locale` (LC_ALL; LANGUAGE removed) and
// the catalogues with it, as the program does at its start; false when the
// system does not have the locale. Windows made afterwards speak it.
bool useLocale(const char* locale);

// The lines of the dialog's log that are not the summary of a job, newest
// first.
QStringList logLinesWithoutSummary(MainDialog& dialog);
// The summary lines of the dialog's log, newest first.
QStringList summaryLines(MainDialog& dialog);

// The writability check as an unprivileged user sees it. Root may write
// anywhere whatever the mode says, so under root every question is asked in a
// child that has become "nobody" (which must be able to reach the directory);
// otherwise this is the dialog's own check (an empty function).
WritableCheck unprivilegedWritableCheck();

// Sets or removes environment variables for the lifetime of the object and
// restores the old values afterwards.
class EnvironmentOverride {
 public:
  EnvironmentOverride() = default;
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
  ~EnvironmentOverride();
  void set(const char* name, const QString& value);
  void unset(const char* name);

 private:
  void remember(const char* name);
  std::vector<std::pair<QByteArray, std::pair<bool, QByteArray>>> saved_;
};

// A dialog writing below a temporary directory, with the stand-in formats
// (`fake`) or the real ones, and a scripted user. Never leaves a job behind:
// it would outlive the dialog.
struct DialogFixture {
  explicit DialogFixture(bool fake = true);
  ~DialogFixture();
  DialogFixture(const DialogFixture&) = delete;
  DialogFixture& operator=(const DialogFixture&) = delete;
  // Writes a stand-in archive `name` below the input directory; its path.
  std::string archive(const std::string& name, const std::vector<std::string>& entries);

  ScriptedUser user;
  miroha::testing::TempDir input;
  miroha::testing::TempDir output;
  MainDialog dialog;
};

// Finds the dialog's control `name` (IDC_...) of type T; aborts the test
// program when it is missing.
template <typename T>
T* control(QWidget* dialog, const char* name) {
  T* found = dialog->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("control %s is missing", name);
  return found;
}

// The log list's lines, top (newest) first.
QStringList logLines(MainDialog& dialog);

// Once a modal window of type T is up (a dialog's exec has started), calls
// `act` with it, once: for the standard pickers and boxes, which block until
// answered. Looks every 10 ms for at most 10 s.
void whenModal(const std::function<bool(QWidget*)>& isIt, const std::function<void(QWidget*)>& act);
template <typename T>
void whenModal(const std::function<void(T*)>& act) {
  whenModal([](QWidget* widget) { return qobject_cast<T*>(widget) != nullptr; },
            [act](QWidget* widget) { act(qobject_cast<T*>(widget)); });
}

// Runs the dialog thread's event loop until `condition` holds; false after
// `timeoutMs`. Unlike QTest::qWait, which sleeps between its rounds, the loop
// serves every blocking call of the worker as soon as it arrives.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Clicks IDC_CONVERT and waits until the job has ended (busy reset); false on
// a timeout.
bool convertAndWait(MainDialog& dialog, int timeoutMs = 10000);

}  // namespace miroha::ui::testing
