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
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

#include "core/memory.h"
#include "core/reporting.h"
#include "formats/entry_source.h"
#include "i18n/localization.h"
#include "io/stream.h"
#include "io/text.h"
#include "platform/encoding.h"
#include "support/bmp_builder.h"
#include "support/entry_bytes.h"
#include "support/png_inspect.h"
#include "support/temp_dir.h"
#include "ui/dialog_settings.h"
#include "ui/main_dialog.h"
#include "ui/window_texts.h"
#include "walk/source_extractor.h"

namespace miroha::ui::testing {
namespace {

constexpr char kArchiveMagic[] = "FAKEPAK";
constexpr char kPictureMagic[] = "FAKEGRP";
// 1,048,576 bytes, which also keeps the casts to 32 bits in readWindow() free of loss.
constexpr uint64_t kMostBytes = 1 << 20;
// Bounds the wait at "@", so that a test which never opens the gate ends after ten seconds with a
// count in Gate::timeouts and does not hang.
constexpr uint32_t kGateTimeoutMs = 10000;

std::string internal(const char* utf8) { return platform::toInternal(utf8); }

// The whole window of `stream` from its current position, which is restored.
// Empty when it cannot be read or is larger than a stand-in needs.
std::string readWindow(Stream* stream) {
  uint64_t start = 0, size = 0;
  // A position past the end is refused before the subtraction, which is unsigned and would wrap.
  // From position 10 in a stream of 50 bytes the window is 40 bytes.
  if (stream == nullptr || !stream->tell(&start) || !stream->size(&size) || size < start ||
      size - start > kMostBytes) {
    return {};
  }
  std::string bytes(static_cast<size_t>(size - start), '\0');
  uint32_t got =
      bytes.empty() ? 0 : stream->read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  stream->seek(static_cast<int64_t>(start), seekBegin);
  // After a short read the unread tail would be zero bytes, and they would end up in the last
  // line.
  bytes.resize(got);
  return bytes;
}

// A final newline adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b". Empty text gives no lines.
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

// The stand-in archive and picture are entry sources the real walk drives:
// it waits while paused and stops on abort before every entry, pushes the
// entry's name, opens its bytes, offers them to its steps, writes them with
// the real writers and logs a failed entry with its full name.

// The stand-in archive: one entry a line after the magic.
class FakeArchive final : public EntrySource {
 public:
  static const SourceTexts kTexts;
  FakeArchive() : EntrySource(kTexts) {}

  // "@" waits at the gate and hands out nothing (false with nothing
  // recorded), so that the walk finishes it without a file or a line; "!"
  // fails as a picture that cannot be decoded does; "?" is the stand-in
  // bitmap; any other line is the text "entry <line>".
  bool openEntryData(uint32_t index, EntryData* out, StatusContext* status) override {
    if (index >= entries_.size() || out == nullptr) return false;
    const std::string& line = entries_[index];
    switch (kindOf(line)) {
      case '@':
        // Set before the wait, since the test watches `reached` from its own event loop to learn
        // that the walk is held here. Whether the gate opens or the wait runs out, the entry ends
        // the same way; only the counter tells the two apart.
        gate().reached.set();
        if (!gate().open.wait(kGateTimeoutMs)) ++gate().timeouts;
        return false;
      case '!':
        // The recorded error is what sets this apart from "@", which returns false with nothing
        // recorded.
        reportError(status, MessageId::grpDecodeFailed);
        return false;
      case '?': {
        const std::vector<uint8_t> picture = fakeBitmap();
        return miroha::testing::holdEntryBytes(picture.data(), picture.size(), out, status);
      }
      default: {
        // Blank lines come here too and give "entry " with nothing after it.
        const std::string text = "entry " + line;
        return miroha::testing::holdEntryBytes(text.data(), text.size(), out, status);
      }
    }
  }
  char* entryName(uint32_t index) const override {
    // Asks for the name of the archive and not of a line, so it is answered before the index is
    // held against the list.
    if (index == kContainerItself) return containerName();
    if (index >= entries_.size()) return nullptr;
    const std::string& line = entries_[index];
    const char kind = kindOf(line);
    // Only "!" and "?" are markers to strip: "!bg/a.grp" is named from "bg/a.grp", while "@" keeps
    // its sign as its name.
    const std::string name = internal(kind == '!' || kind == '?' ? line.c_str() + 1 : line.c_str());
    char* copy = memDuplicateText(name.c_str());
    slashesToBackslashes(copy);
    return copy;
  }
  uint32_t entryCount() const override { return static_cast<uint32_t>(entries_.size()); }
  bool entryTime(FileTime*, uint32_t) const override { return false; }

 protected:
  // The first line must be exactly the magic. The lines after it become the entries, so a file
  // with the magic alone is accepted as an archive of none. On a mismatch entries_ stays as it
  // was.
  bool accept(StatusContext*) override {
    std::vector<std::string> lines = splitLines(readWindow(sourceStream()));
    if (lines.empty() || lines.front() != kArchiveMagic) return false;
    lines.erase(lines.begin());
    entries_ = std::move(lines);
    return true;
  }

 private:
  static char kindOf(const std::string& line) { return line.empty() ? ' ' : line[0]; }

  // Filled by accept() and empty until then. Index 0 is the line right after the magic.
  std::vector<std::string> entries_;
};

const SourceTexts FakeArchive::kTexts = labelledSourceTexts("FAKEPAK");

// The stand-in picture: one entry, named after the file, the small bitmap
// of pictures.
class FakePicture final : public EntrySource {
 public:
  static const SourceTexts kTexts;
  FakePicture() : EntrySource(kTexts) {}

  bool openEntryData(uint32_t index, EntryData* out, StatusContext* status) override {
    if (index != 0 || out == nullptr) return false;
    const std::vector<uint8_t> picture = fakeBitmap();
    return miroha::testing::holdEntryBytes(picture.data(), picture.size(), out, status);
  }
  char* entryName(uint32_t index) const override {
    return index == 0 || index == kContainerItself ? containerName() : nullptr;
  }
  uint32_t entryCount() const override { return 1; }
  bool entryTime(FileTime*, uint32_t) const override { return false; }

 protected:
  // Whatever follows the magic line is ignored, as the picture's bytes come from fakeBitmap() and
  // not from the file.
  bool accept(StatusContext*) override {
    const std::vector<std::string> lines = splitLines(readWindow(sourceStream()));
    return !lines.empty() && lines.front() == kPictureMagic;
  }
};

const SourceTexts FakePicture::kTexts = labelledSourceTexts("FAKEGRP");

EntrySource* createFakeArchive(const char* name, Stream* stream, uint64_t length,
                               const FileTime* time, StatusContext* status) {
  return createSource<FakeArchive>(name, stream, length, time, status);
}

EntrySource* createFakePicture(const char* name, Stream* stream, uint64_t length,
                               const FileTime* time, StatusContext* status) {
  return createSource<FakePicture>(name, stream, length, time, status);
}

// At file scope because the static table in fakeFormats() keeps their addresses.
const WalkTexts kArchiveWalkTexts = labelledWalkTexts("FAKEPAK");
const WalkTexts kPictureWalkTexts = labelledWalkTexts("FAKEGRP");

}  // namespace

InputFormatTable fakeFormats() {
  // The standard bitmap row sends the bitmaps of pictures and "?" entries to
  // the image output.
  static const InputFormat table[] = {
      {.name = "fake archive",
       .kind = "archive",
       .label = "FAKEPAK",
       .role = FormatRole::container,
       .places = kGivenFile,
       .createSource = createFakeArchive,
       .walkTexts = &kArchiveWalkTexts},
      {.name = "fake picture",
       .kind = "grp",
       .label = "FAKEGRP",
       .role = FormatRole::picture,
       .places = kGivenFile,
       .createSource = createFakePicture,
       .walkTexts = &kPictureWalkTexts,
       .fileDirectory = "convert"},
      standardFormat("BMP"),
  };
  return table;
}

std::vector<uint8_t> fakeBitmap() {
  // 3 x 2 pixels of different colours, so that their order in a written
  // file shows.
  miroha::testing::BitmapShape shape;
  shape.width = 3;
  shape.height = 2;
  // x runs from 0 to 2 and y from 0 to 1, so no byte overflows: pixel (0, 0) is 20 80 F0 and pixel
  // (2, 1) is 80 C0 80, in hexadecimal.
  miroha::testing::fillPixels(shape, [](int32_t x, int32_t y, uint8_t* pixel) {
    pixel[0] = static_cast<uint8_t>(0x20 + x * 0x30);
    pixel[1] = static_cast<uint8_t>(0x80 + y * 0x40);
    pixel[2] = static_cast<uint8_t>(0xF0 - x * 0x10 - y * 0x50);
  });
  return miroha::testing::buildBitmap(shape);
}

// Encodes fakeBitmap() afresh and compares the chunks in order, by type and data. `level` has to
// be the one the file was written with, as another compression level can give other bytes for the
// same pixels.
bool holdsFakeBitmapAsPng(const std::string& nativePath, int32_t level) {
  // The chunks that make the picture: all but the time of writing.
  const auto picture = [](const std::vector<uint8_t>& png) {
    std::vector<miroha::testing::PngChunk> chunks;
    for (miroha::testing::PngChunk& chunk : miroha::testing::pngChunks(png)) {
      if (chunk.type != "tIME" && chunk.type != "tEXt") chunks.push_back(std::move(chunk));
    }
    return chunks;
  };
  const auto expected = picture(miroha::testing::pngFromBmp(fakeBitmap(), level));
  const auto written = picture(miroha::testing::readFile(nativePath));
  const auto same = [](const miroha::testing::PngChunk& a, const miroha::testing::PngChunk& b) {
    return a.type == b.type && a.data == b.data;
  };
  // Two empty lists would compare equal, so without the first test a failed encoding would match
  // an unreadable file. The four-iterator std::equal also refuses lists of different lengths.
  return !expected.empty() &&
         std::equal(written.begin(), written.end(), expected.begin(), expected.end(), same);
}

// An entry must not contain a newline, or it would be read back as two. {"a", "@"} becomes the
// lines FAKEPAK, a and @.
void writeFakeArchive(const std::string& path, const std::vector<std::string>& entries) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kArchiveMagic << '\n';
  for (const std::string& entry : entries) out << entry << '\n';
}

void writeFakePicture(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kPictureMagic << '\n';
}

DialogFixture::DialogFixture(bool fake) {
  // The gate outlives each test: left open by an earlier one, it would let "@" pass without
  // holding the job.
  gate().reset();
  dialog.setOutputDirectoryForTesting(QString::fromStdString(output.path()));
  if (fake) dialog.setFormatsForTesting(fakeFormats());
}

// Ends a job still running while the dialog and the directories exist. The gate opens first, as a
// walk held at "@" would not notice the abort until its wait ran out; a paused job is then
// resumed, stopped and waited for.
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

// Meant for between jobs: closing the gate does not release an entry that is already waiting.
void Gate::reset() {
  reached.reset();
  open.reset();
  timeouts = 0;
}

Gate& gate() {
  static Gate instance;
  return instance;
}

// The prompts keep a pointer to this object until its destructor clears it. Two at once do not
// nest: the end of either leaves no scripted user installed.
ScriptedUser::ScriptedUser() { setPrompts(this); }

ScriptedUser::~ScriptedUser() { setPrompts(nullptr); }

FileSelection ScriptedUser::pickFiles(QWidget*, const FileQuestion& question) {
  ++pickerCalls;
  lastQuestion = question;
  FileSelection selection;
  // mode_ is 0 after pick(), 1 after cancelPicker() and 2 after failPicker(). Files of an earlier
  // pick() stay stored in the other modes but are not handed out.
  selection.result = mode_ == 0   ? FileSelection::Result::selected
                     : mode_ == 1 ? FileSelection::Result::cancelled
                                  : FileSelection::Result::failed;
  if (mode_ == 0) selection.files = files_;
  return selection;
}

QString ScriptedUser::pickFolder(QWidget*, const QString& title, const QString&) {
  lastFolderTitle = title;
  return folder;
}

void ScriptedUser::showError(QWidget* owner, const QString& text) {
  errors.emplace_back(owner != nullptr, text);
}

bool ScriptedUser::askToStopForClose(QWidget* owner) {
  ++closeQuestions;
  if (standardCloseQuestion) return Prompts::askToStopForClose(owner);
  // Runs before stopOnClose is read, so the callback can still change the answer, or let the job
  // move on while the question is open.
  if (whileAsked) whileAsked();
  return stopOnClose;
}

bool ScriptedUser::openFolder(const QString& opened) {
  openedFolders.append(opened);
  return folderShown;
}

void ScriptedUser::notify(const QString& title, const QString& body) {
  notices.emplace_back(title, body);
}

ScratchSettings::ScratchSettings() {
  static int counter = 0;
  // The process id keeps test programs running side by side apart, and the counter the objects
  // within one: the second in process 4711 gets miroha-test-settings-4711-2.conf. A file left by
  // an earlier process with the same id is removed before use.
  file_ = QDir::temp().filePath(QStringLiteral("miroha-test-settings-%1-%2.conf")
                                    .arg(QCoreApplication::applicationPid())
                                    .arg(++counter));
  QFile::remove(file_);
  setSettingsFile(file_);
}

ScratchSettings::~ScratchSettings() {
  setSettingsFile(QString());
  QFile::remove(file_);
}

// LANGUAGE has to go because gettext prefers it to LC_ALL, and both must be settled before the
// localization starts. The result is false whenever the message locale ends up as "C", even if
// that was asked for. The environment is not put back afterwards.
bool useLocale(const char* locale) {
  qunsetenv("LANGUAGE");
  qputenv("LC_ALL", locale);
  i18n::initLocalization();
  const char* now = std::setlocale(LC_MESSAGES, nullptr);
  return now != nullptr && std::strcmp(now, "C") != 0;
}

namespace {

bool isSummary(const QString& line) {
  // The summaries begin with their template's text before the first value.
  for (const char* key : {"ui.summary.done", "ui.summary.stopped"}) {
    // Looked up in the current language, so the lines must be read under the locale they were
    // logged in. For a template starting "Done: %1" the line must start with "Done: "; with no "%"
    // at all, left(-1) gives the whole text.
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

// Call this before the step that opens the modal window: that step blocks, and the timer goes on
// firing in the window's own event loop. After about ten seconds (1000 tries, 10 ms apart) it
// gives up silently and `act` is not run.
void whenModal(const std::function<bool(QWidget*)>& isIt,
               const std::function<void(QWidget*)>& act) {
  auto* poll = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, tries, isIt, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && isIt(modal)) {
      // Stopped before `act`, which may run an event loop in which the timer would fire again.
      // Deletion is deferred because this code is running inside the timer's own signal.
      poll->deleteLater();
      poll->stop();
      act(modal);
    } else if (++*tries > 1000) {
      poll->stop();
      poll->deleteLater();
    }
  });
  poll->start(10);
}

// Events are handled while waiting, so the dialog can change under the caller. The condition is
// called many times and must bear repeating; its last call decides the result, so one met just at
// the deadline still counts.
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

// The picker's answer must be scripted beforehand, as the click asks for the files. If no job has
// started when click() returns, the wait ends at once with true.
bool convertAndWait(MainDialog& dialog, int timeoutMs) {
  control<QPushButton>(&dialog, "IDC_CONVERT")->click();
  return waitUntil([&] { return !dialog.isBusy(); }, timeoutMs);
}

WritableCheck unprivilegedWritableCheck() {
  // Root passes the permission checks that a read-only directory relies on, so only root needs to
  // ask as another user.
  if (geteuid() != 0) return {};
  return [](const QString& directory) {
    // Looked up before the fork, as is the path's conversion: in the child of a threaded program,
    // a lock held by another thread at the fork would stay locked for good.
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) qFatal("there is no user nobody to ask as");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const QByteArray path = directory.toUtf8();
    // Between fork and _exit the child makes only system calls.
    const pid_t child = fork();
    if (child == 0) {
      // The user id goes last, since without root's rights the groups could no longer be changed.
      // Real, effective and saved ids are all set, so a check by any of them sees nobody.
      if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
          setresuid(uid, uid, uid) != 0) {
        _exit(2);
      }
      // The exit status carries the answer: 0 for writable, 1 for not, 2 when the ids could not be
      // changed. _exit leaves the parent's exit handlers and unflushed output alone.
      _exit(isWritableDirectory(path.constData()) ? 0 : 1);
    }
    int status = 0;
    // A failed fork is tested first, because waitpid(-1) would wait for any child.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 2) {
      qFatal("cannot ask as nobody whether %s is writable", path.constData());
    }
    return WEXITSTATUS(status) == 0;
  };
}

EnvironmentOverride::~EnvironmentOverride() {
  // Newest first, so that a variable changed twice ends at its first value: from "x", set to "1"
  // and then "2", it goes back to "1" and then to "x".
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second.first) {
      qputenv(it->first.constData(), it->second.second);
    } else {
      qunsetenv(it->first.constData());
    }
  }
}

void EnvironmentOverride::remember(const char* name) {
  // Whether the variable was set is kept beside its value, since qgetenv() gives an empty result
  // both for an unset variable and for an empty one.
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
