/*
 * Gives the dialog tests their surroundings: toy formats to convert, scripted answers to the
 * dialog's questions, and helpers that click, wait and read the log. A test writes a toy input
 * file, the scripted picker hands it over, and the factories listed in fakeFormats() turn it into
 * extractors that write output and report progress. The gate is shared by test and job, so a test
 * can hold a job at a known entry. Hooks, settings path and environment belong to the whole
 * process; the objects that change them undo it in their destructors, so they must outlive the
 * windows that rely on them.
 */
#include "ui_fixtures.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

#include "core/memory.h"
#include "core/reporting.h"
#include "io/file_stream.h"
#include "io/path_manager.h"
#include "io/stream.h"
#include "output/image_encoders.h"
#include "output/publish.h"
#include "platform/encoding.h"
#include "walk/entry_walk.h"
#include "i18n/localization.h"
#include "ui/dialog_settings.h"
#include "ui/main_dialog.h"
#include "ui/window_texts.h"

namespace miroha::ui::testing {
namespace {

constexpr char kArchiveMagic[] = "FAKEPAK";
constexpr char kPictureMagic[] = "FAKEGRP";
constexpr uint64_t kMostBytes = 1 << 20;
constexpr uint32_t kGateTimeoutMs = 10000;

std::string internal(const char* utf8) { return platform::toInternal(utf8); }

// The whole window of `stream` from its current position, which is restored.
// Empty when it cannot be read or is larger than a stand-in needs.
std::string readWindow(Stream* stream) {
  uint64_t start = 0, size = 0;
  if (stream == nullptr || !stream->tell(&start) || !stream->size(&size) || size < start ||
      size - start > kMostBytes) {
    return {};
  }
  std::string bytes(static_cast<size_t>(size - start), '\0');
  // A short read is accepted: the string is cut to the bytes that arrived, so no padding zeros
  // reach the line splitter.
  uint32_t got =
      bytes.empty() ? 0 : stream->read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  stream->seek(static_cast<int64_t>(start), seekBegin);
  bytes.resize(got);
  return bytes;
}

// A final newline adds no extra line, but empty lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b", and empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// Writes `content` as the output file for `name` (internal) and reports it
// as the real writers do: the destination shown, one file counted.
void writeOutput(PathManager* pathManager, ProgressSink* sink, StatusContext* status,
                 const std::string& name, const char* extension, const std::string& content) {
  OutputFilePtr out = pathManager->createOutputFile(name.c_str(), extension);
  if (out == nullptr) {
    reportError(status, internal("出力できませんでした").c_str());
    return;
  }
  if (!content.empty()) out->write(content.data(), static_cast<uint32_t>(content.size()));
  // The path has to be read here, because the next call takes ownership of `out`.
  showDestination(sink, out->path());
  // Published as the writers do: counted, renamed and skipped files told.
  publishWritten(std::move(out), nullptr, sink, status, MessageId::outputRawCreateFailed,
                 MessageId::outputRawCreateFailed);
}

// One entry walk as the real extractions do it: pause and abort once per
// entry, the entry's name on the name stack, one log line per failed entry.
class FakeArchive final : public Extractor {
 public:
  explicit FakeArchive(std::vector<std::string> entries) : entries_(std::move(entries)) {}

  using Extractor::extract;
  bool extract(const WalkContext& context) override {
    PathManager* pathManager = context.pathManager;
    ProgressSink* sink = context.sink;
    StatusContext* status = context.status;
    const uint32_t count = static_cast<uint32_t>(entries_.size());
    addTotalEntries(sink, count);
    for (uint32_t i = 0; i < count; ++i) {
      // Pause comes before the abort check, so an abort given during a pause takes effect before
      // this entry is started.
      waitWhilePaused(sink);
      clearError(status);
      if (isCancelled(sink)) {
        // The entries not walked are counted as done so that the progress still adds up: stopping
        // at i = 2 of 5 adds the remaining 3.
        addDoneEntries(sink, count - i);
        return 1;
      }
      const std::string& line = entries_[i];
      const char kind = line.empty() ? ' ' : line[0];
      // Only '!' and '?' are stripped, so "?opts" is named "opts" while a gate entry keeps its '@'
      // in the name.
      const std::string name =
          internal(kind == '!' || kind == '?' ? line.c_str() + 1 : line.c_str());
      // Pushed before anything can fail, so that an error is logged under this entry's name; each
      // pass that gets here must reach popName below.
      pushChildName(status, name.c_str());
      if (kind == '@') {
        // `reached` is set before the wait so that a test waiting for it can go on to open the
        // gate. After a timeout the walk carries on, and only the counter tells the test.
        gate().reached.set();
        if (!gate().open.wait(kGateTimeoutMs)) ++gate().timeouts;
      } else if (kind == '!') {
        reportError(status, MessageId::grpDecodeFailed);
      } else if (kind == '?') {
        const std::string settings = "format=" + imageFormatName(context.options) +
                                     " level=" + std::to_string(context.options.compressionLevel);
        writeOutput(pathManager, sink, status, name, nullptr, settings);
      } else {
        writeOutput(pathManager, sink, status, name, nullptr, "entry " + line);
      }
      addDoneEntries(sink, 1);
      // Logging has to come before popName, while the entry's name is still on the stack.
      if (hasError(status)) logStatus(sink, status);
      popName(status);
    }
    // Keeps an error of the last entry from staying in the status after the walk, which counts as
    // successful whatever its entries did.
    clearError(status);
    return 1;
  }

  bool destroy(StatusContext*) override { return true; }

 private:
  std::vector<std::string> entries_;
};

// The walk of FakeArchive reduced to a single output. It pushes no name of its own, so an error is
// logged under whatever name the caller has on the stack.
class FakePicture final : public Extractor {
 public:
  explicit FakePicture(std::string name) : name_(std::move(name)) {}

  using Extractor::extract;
  bool extract(const WalkContext& context) override {
    PathManager* pathManager = context.pathManager;
    ProgressSink* sink = context.sink;
    StatusContext* status = context.status;
    addTotalEntries(sink, 1);
    waitWhilePaused(sink);
    clearError(status);
    if (isCancelled(sink)) {
      addDoneEntries(sink, 1);
      return 1;
    }
    writeOutput(pathManager, sink, status, name_, ".bmp", "BM");
    addDoneEntries(sink, 1);
    if (hasError(status)) log(sink, errorText(status), currentName(status));
    clearError(status);
    return 1;
  }

  bool destroy(StatusContext*) override { return true; }

 private:
  std::string name_;
};

// Returns null when the content is not of this format. The first line must match exactly, so a
// file with "\r\n" line ends is refused. "FAKEPAK\na\n!b\n" yields the entries "a" and "!b".
ExtractorPtr createFakeArchive(const char*, Stream* stream, uint64_t, const FileTime*,
                               StatusContext*) {
  std::vector<std::string> lines = splitLines(readWindow(stream));
  if (lines.empty() || lines.front() != kArchiveMagic) return nullptr;
  lines.erase(lines.begin());
  return ExtractorPtr(new (std::nothrow) FakeArchive(std::move(lines)));
}

// A null name is refused as well, because the output file is named after it.
ExtractorPtr createFakePicture(const char* name, Stream* stream, uint64_t, const FileTime*,
                               StatusContext*) {
  const std::vector<std::string> lines = splitLines(readWindow(stream));
  if (lines.empty() || lines.front() != kPictureMagic || name == nullptr) return nullptr;
  return ExtractorPtr(new (std::nothrow) FakePicture(name));
}

}  // namespace

// The rows are static, so they stay valid after the call returns. The two factories ask for
// different first lines, so at most one of them accepts a given file.
InputFormatTable fakeFormats() {
  static const InputFormat table[] = {
      {.name = "fake archive",
       .kind = "archive",
       .role = FormatRole::container,
       .places = kGivenFile,
       .createExtractor = createFakeArchive},
      {.name = "fake picture",
       .kind = "grp",
       .role = FormatRole::picture,
       .places = kGivenFile,
       .fileDirectory = "convert",
       .createExtractor = createFakePicture},
  };
  return table;
}

// An entry must not contain a newline, or it would be read back as two. The stream is closed on
// return, so the file can be picked straight away.
void writeFakeArchive(const std::string& path, const std::vector<std::string>& entries) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kArchiveMagic << '\n';
  for (const std::string& entry : entries) out << entry << '\n';
}

void writeFakePicture(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kPictureMagic << '\n';
}

// The gate outlives each fixture and the destructor leaves it open, so it must be closed again
// here or "@" entries would not stop.
DialogFixture::DialogFixture(bool fake) {
  gate().reset();
  dialog.setOutputDirectoryForTesting(QString::fromStdString(output.path()));
  if (fake) dialog.setFormatsForTesting(fakeFormats());
}

// The order matters: the gate is opened first so that a job held there can move on, a paused job
// is resumed so that it can notice the abort, and only then is its end awaited. The members are
// destroyed afterwards in reverse order, the dialog before the directories and the scripted user.
DialogFixture::~DialogFixture() {
  gate().open.set();
  if (dialog.isBusy()) {
    if (control<QPushButton>(&dialog, "IDC_PAUSE")->isChecked()) dialog.pauseCommand();
    dialog.abortCommand();
    waitUntil([this] { return !dialog.isBusy(); });
  }
}

std::string DialogFixture::archive(const std::string& name,
                                   const std::vector<std::string>& entries) {
  const std::string path = input.native(name);
  writeFakeArchive(path, entries);
  return path;
}

void Gate::reset() {
  reached.reset();
  open.reset();
  timeouts = 0;
}

// Created on first use; the language makes that initialisation safe even if the test and a worker
// thread arrive together.
Gate& gate() {
  static Gate instance;
  return instance;
}

// The hooks capture `this`, so the object must stay where it is while they are installed. A second
// instance would take the hooks over from the first.
ScriptedUser::ScriptedUser() {
  setFilePicker([this](QWidget*) {
    ++pickerCalls;
    FileSelection selection;
    selection.result = mode_ == 0   ? FileSelection::Result::selected
                       : mode_ == 1 ? FileSelection::Result::cancelled
                                    : FileSelection::Result::failed;
    // The files are not used up, so each later call of the picker gives the same answer until the
    // script changes. Before any pick() the answer is "selected" with an empty list.
    if (mode_ == 0) selection.files = files_;
    return selection;
  });
  setErrorBox(
      [this](QWidget* owner, const QString& text) { errors.emplace_back(owner != nullptr, text); });
  setFolderPicker([this](QWidget*, const QString&) { return folder; });
  setCloseQuestion([this](QWidget*) {
    ++closeQuestions;
    return stopOnClose;
  });
  setFolderOpener([this](const QString& opened) {
    openedFolders.append(opened);
    return true;
  });
  setNotifier([this](const QString& title, const QString& body) { notices.emplace_back(title, body); });
}

ScriptedUser::~ScriptedUser() {
  setFilePicker(nullptr);
  setErrorBox(nullptr);
  setFolderPicker(nullptr);
  setCloseQuestion(nullptr);
  setFolderOpener(nullptr);
  setNotifier(nullptr);
}

// Process id and counter keep the names apart between test programs running at once and between
// objects in one: the second object of process 1234 uses miroha-test-settings-1234-2.conf.
ScratchSettings::ScratchSettings() {
  static int counter = 0;
  file_ = QDir::temp().filePath(QStringLiteral("miroha-test-settings-%1-%2.conf")
                                    .arg(QCoreApplication::applicationPid())
                                    .arg(++counter));
  // Process ids are reused, so a file left by an earlier run may have this name.
  QFile::remove(file_);
  setSettingsFile(file_);
}

ScratchSettings::~ScratchSettings() {
  setSettingsFile(QString());
  QFile::remove(file_);
}

// LANGUAGE has to go because gettext prefers it to LC_ALL when choosing messages. Both variables
// must be changed before the localization is initialised, and they stay changed after the call.
// Asking for "C" itself also returns false.
bool useLocale(const char* locale) {
  qunsetenv("LANGUAGE");
  qputenv("LC_ALL", locale);
  i18n::initLocalization();
  const char* now = std::setlocale(LC_MESSAGES, nullptr);
  return now != nullptr && std::strcmp(now, "C") != 0;
}

namespace {

// Compares with the templates in the current language, so the line must have been written in that
// language too. For a template "Done: %1" the test is whether the line starts with "Done: ";
// without a '%' the whole template is compared, as left(-1) returns all of it.
bool isSummary(const QString& line) {
  // The summaries begin with their template's text before the first value.
  for (const char* key : {"ui.summary.done", "ui.summary.stopped"}) {
    const QString text = uiText(key);
    if (line.startsWith(text.left(text.indexOf('%')))) return true;
  }
  return false;
}

}  // namespace

QStringList logLinesWithoutSummary(MainDialog& dialog) {
  QStringList lines = logLines(dialog);
  lines.removeIf(isSummary);
  return lines;
}

QStringList summaryLines(MainDialog& dialog) {
  QStringList lines = logLines(dialog);
  lines.removeIf([](const QString& line) { return !isSummary(line); });
  return lines;
}

void ScriptedUser::pick(QStringList files) {
  mode_ = 0;
  files_ = std::move(files);
}
void ScriptedUser::cancelPicker() { mode_ = 1; }
void ScriptedUser::failPicker() { mode_ = 2; }

QStringList logLines(MainDialog& dialog) {
  QStringList lines;
  auto* list = control<QListWidget>(&dialog, "IDC_LOG");
  for (int row = 0; row < list->count(); ++row) lines.append(list->item(row)->text());
  return lines;
}

// Returns at once and must be called before the blocking call, whose own event loop then drives
// the timer. If no matching window appears within about 1000 ticks of 10 ms, the timer is dropped
// and `act` is not called.
void whenModal(const std::function<bool(QWidget*)>& isIt,
               const std::function<void(QWidget*)>& act) {
  auto* poll = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, tries, isIt, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && isIt(modal)) {
      poll->deleteLater();
      // Stopped before `act` runs, since `act` may start an event loop in which the timer would
      // fire again. The timer is deleted later because this code runs inside its own signal.
      poll->stop();
      act(modal);
    } else if (++*tries > 1000) {
      poll->stop();
      poll->deleteLater();
    }
  });
  poll->start(10);
}

// The condition is called repeatedly, so it should have no side effects. It is asked once more at
// the end, so one that comes true just as the time runs out still counts.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  if (condition()) return true;
  QEventLoop loop;
  QTimer poll;
  QDeadlineTimer deadline(timeoutMs);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition() || deadline.hasExpired()) loop.quit();
  });
  poll.start(2);
  loop.exec();
  return condition();
}

// True only means that the dialog is not busy: if the click starts no job, this returns true at
// once.
bool convertAndWait(MainDialog& dialog, int timeoutMs) {
  control<QPushButton>(&dialog, "IDC_CONVERT")->click();
  return waitUntil([&] { return !dialog.isBusy(); }, timeoutMs);
}

WritableCheck unprivilegedWritableCheck() {
  if (geteuid() != 0) return {};
  return [](const QString& directory) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) qFatal("there is no user nobody to ask as");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // User ids and path are fetched before the fork, because in the child a lock held by another
    // thread at that moment, such as the heap's, would stay locked.
    const QByteArray path = directory.toUtf8();
    // Between fork and _exit the child makes only system calls.
    const pid_t child = fork();
    if (child == 0) {
      // Groups first and user last: once the user id is given up, the process may no longer change
      // its groups.
      if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
          setresuid(uid, uid, uid) != 0) {
        // Code 2 keeps "could not become nobody" apart from the answers 0 (writable) and 1 (not
        // writable). _exit skips the exit handlers and buffered output copied from the parent.
        _exit(2);
      }
      _exit(isWritableDirectory(path.constData()) ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 2) {
      qFatal("cannot ask as nobody whether %s is writable", path.constData());
    }
    return WEXITSTATUS(status) == 0;
  };
}

EnvironmentOverride::~EnvironmentOverride() {
  // Backwards, so that a name changed twice ends at its first value: if it was unset, then set to
  // "x" and "y", this restores "x" and then removes it. Going forwards would leave "x".
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second.first) {
      qputenv(it->first.constData(), it->second.second);
    } else {
      qunsetenv(it->first.constData());
    }
  }
}

// Must run before the change. The flag records whether the variable existed, which the value alone
// cannot tell, as qgetenv gives an empty array both for an unset and for an empty one.
void EnvironmentOverride::remember(const char* name) {
  saved_.push_back({name, {qEnvironmentVariableIsSet(name), qgetenv(name)}});
}

void EnvironmentOverride::set(const char* name, const QString& value) {
  remember(name);
  qputenv(name, value.toUtf8());
}

void EnvironmentOverride::unset(const char* name) {
  remember(name);
  qunsetenv(name);
}

}  // namespace miroha::ui::testing
