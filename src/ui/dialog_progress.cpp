#include "ui/dialog_progress.h"

#include <QListWidget>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "i18n/catalogue.h"
#include "i18n/localization.h"
#include "platform/encoding.h"
#include "ui/main_dialog.h"
#include "ui/window_texts.h"
#include "ui_main_dialog.h"

namespace miroha::ui {
namespace {

// Runs `work` on the dialog's thread and returns when it is done. A blocking
// queued call from the dialog's own thread would wait for itself forever, so
// there the work runs directly.
template <typename Work>
void onDialogThread(MainDialog* dialog, Work work) {
  if (dialog == nullptr) return;
  if (QThread::currentThread() == dialog->thread()) {
    work();
  } else {
    QMetaObject::invokeMethod(dialog, work, Qt::BlockingQueuedConnection);
  }
}

// Hands `update` to the dialog's DisplayUpdates from the job's thread, or
// shows it at once on the dialog's own.
template <typename Update>
void display(MainDialog* dialog, Update update) {
  if (dialog == nullptr) return;
  update(dialog->displayUpdates(), *dialog);
  if (QThread::currentThread() == dialog->thread()) dialog->displayUpdates().show(*dialog);
}

QString nativeText(const char* internal) {
  return QString::fromStdString(platform::toNative(internal));
}

// A log line as the front ends put it together: what happened, the name it
// concerns in parentheses, the system's reason after a colon, and for a file
// no format took, why the most likely one refused it.
QString logLine(const QString& worded, const char* name, int32_t reason, bool takesReason,
                const std::string& refusal = std::string()) {
  QString line = worded;
  if (name != nullptr) line = uiTextWith("ui.log.with-name", {line, nativeText(name)});
  if (reason != 0 && takesReason) {
    line = uiTextWith("ui.log.with-reason",
                      {line, QString::fromStdString(i18n::systemReason(reason))});
  }
  if (!refusal.empty()) {
    line = uiTextWith("ui.log.with-reason", {line, QString::fromStdString(refusal)});
  }
  return line;
}

// Whether the user has asked the running job to stop.
bool stopRequested(const DialogBinding* binding) {
  return binding->abortEvent != nullptr && binding->abortEvent->isSet();
}

void addLine(DialogBinding* binding, const QString& shown) {
  display(binding->dialog,
          [&](DisplayUpdates& updates, MainDialog& dialog) { updates.addLogLine(dialog, shown); });
}

// The overall bar at its new position, with the file counter.
void showOverall(DialogBinding* binding) {
  OverallProgress& overall = binding->overall;
  overall.shown = overallPercent(overall);
  const DisplayUpdates::Progress progress{
      overall.shown, QString::asprintf("%u/%u", overall.doneFiles, overall.totalFiles)};
  display(binding->dialog, [&](DisplayUpdates& updates, MainDialog& dialog) {
    updates.setFileProgress(dialog, progress);
  });
}

}  // namespace

int overallPercent(const OverallProgress& progress) {
  if (progress.totalFiles == 0) return 0;
  const uint32_t done = std::min(progress.doneFiles, progress.totalFiles);
  double share = 0;
  if (done < progress.totalFiles && progress.bytesTotal > progress.fileBytesTotal) {
    share = std::min(1.0, static_cast<double>(progress.bytesDone - progress.fileBytesDone) /
                              static_cast<double>(progress.bytesTotal - progress.fileBytesTotal));
  } else if (done < progress.totalFiles && progress.entriesTotal > progress.fileEntriesTotal &&
             progress.entriesDone > progress.fileEntriesDone) {
    share = std::min(1.0, static_cast<double>(progress.entriesDone - progress.fileEntriesDone) /
                              static_cast<double>(progress.entriesTotal - progress.fileEntriesTotal));
  }
  // The quotient first, as a double, as for the other bar: 29 of 100 gives 28.
  const int percent = static_cast<int>((static_cast<double>(done) + share) /
                                       static_cast<double>(progress.totalFiles) * 100.0);
  return std::max(progress.shown, std::min(percent, 100));
}

void DisplayUpdates::setSource(MainDialog& dialog, const QString& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  source_ = path;
  post(dialog);
}

void DisplayUpdates::setDestination(MainDialog& dialog, const QString& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  destination_ = path;
  post(dialog);
}

void DisplayUpdates::setFileProgress(MainDialog& dialog, const Progress& progress) {
  std::lock_guard<std::mutex> lock(mutex_);
  fileProgress_ = progress;
  post(dialog);
}

void DisplayUpdates::setEntryProgress(MainDialog& dialog, const Progress& progress) {
  std::lock_guard<std::mutex> lock(mutex_);
  entryProgress_ = progress;
  post(dialog);
}

void DisplayUpdates::addLogLine(MainDialog& dialog, const QString& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Lines beyond what the list keeps would be dropped as soon as shown.
  if (logLines_.size() >= kMaxLogLines) logLines_.removeFirst();
  logLines_.append(line);
  post(dialog);
}

void DisplayUpdates::post(MainDialog& dialog) {
  if (posted_ || timed_ || QThread::currentThread() == dialog.thread()) return;
  posted_ = true;
  // Dropped with the dialog should it go first.
  QMetaObject::invokeMethod(
      &dialog, [&dialog] { dialog.displayUpdates().show(dialog); }, Qt::QueuedConnection);
}

void DisplayUpdates::show(MainDialog& dialog) {
  std::optional<QString> source, destination;
  std::optional<Progress> fileProgress, entryProgress;
  QStringList lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_ = false;
    source.swap(source_);
    destination.swap(destination_);
    fileProgress.swap(fileProgress_);
    entryProgress.swap(entryProgress_);
    lines.swap(logLines_);
  }
  Ui::MainDialog& ui = dialog.controls();
  if (source) ui.IDC_SOURCE->setPath(*source);
  if (destination) ui.IDC_DESTINATION->setPath(*destination);
  if (fileProgress) {
    ui.IDC_FILE_BAR->setValue(fileProgress->percent);
    ui.IDC_FILE_COUNT->setText(fileProgress->counter);
  }
  if (entryProgress) {
    ui.IDC_ENTRY_BAR->setValue(entryProgress->percent);
    ui.IDC_WRITTEN_COUNT->setText(entryProgress->counter);
  }
  for (const QString& line : lines) miroha::ui::addLogLine(ui.IDC_LOG, line);
}

int percentOf(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  if (done > total) done = total;
  // The quotient first, as a double: 29 of 100 gives 28, not 29.
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

void* DialogBinding::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return memAlloc(size);
}

void DialogBinding::operator delete(void* block) noexcept { memFree(block); }

bool DialogBinding::isCancelled() {
  if (abortEvent == nullptr) return false;
  // A poll: even a wait of no time is a system call at every entry.
  return abortEvent->isSet();
}

void DialogBinding::showSource(const char* text) {
  DialogBinding* binding = this;
  if (text == nullptr) return;
  const QString shown = nativeText(text);
  display(binding->dialog,
          [&](DisplayUpdates& updates, MainDialog& dialog) { updates.setSource(dialog, shown); });
}

void DialogBinding::showDestination(const char* text) {
  DialogBinding* binding = this;
  if (text == nullptr) return;
  const QString shown = nativeText(text);
  display(binding->dialog, [&](DisplayUpdates& updates, MainDialog& dialog) {
    updates.setDestination(dialog, shown);
  });
}

void DialogBinding::fileProgress(uint32_t done, uint32_t total) {
  DialogBinding* binding = this;
  // The limited count is shown in the text too: 5 of 3 reads "3/3".
  if (total != 0 && done > total) done = total;
  binding->tally.doneFiles = done;
  binding->tally.totalFiles = total;
  // A stopped job counts what it left out as done; the display stays where
  // the job was when the user stopped it.
  if (stopRequested(binding)) return;
  OverallProgress& overall = binding->overall;
  if (done != overall.doneFiles) {
    // The next file begins where the job's entry counters stand now.
    overall.fileEntriesDone = overall.entriesDone;
    overall.fileEntriesTotal = overall.entriesTotal;
    overall.fileBytesDone = overall.bytesDone;
    overall.fileBytesTotal = overall.bytesTotal;
  }
  overall.doneFiles = done;
  overall.totalFiles = total;
  showOverall(binding);
}

void DialogBinding::entryProgress(uint32_t written, uint32_t done, uint32_t total) {
  DialogBinding* binding = this;
  binding->tally.entries = done;
  binding->tally.written = written;
  // After a stop only the files still being finished are counted: the
  // entries left out are not done, whatever the job's counters say.
  const bool stopping = stopRequested(binding);
  OverallProgress& overall = binding->overall;
  uint64_t bytesDone = doneEntryBytes;
  uint64_t bytesTotal = totalEntryBytes;
  if (stopping) {
    done = overall.entriesDone;
    total = overall.entriesTotal;
    bytesDone = overall.bytesDone;
    bytesTotal = overall.bytesTotal;
  }
  // By the entries' sizes where the indexes tell them: one huge entry
  // weighs what it takes, not what one tiny one does.
  const int percent = bytesTotal > 0 ? percentOf(bytesDone, bytesTotal) : percentOf(done, total);
  const DisplayUpdates::Progress progress{percent, QString::asprintf("%u", written)};
  display(binding->dialog, [&](DisplayUpdates& updates, MainDialog& dialog) {
    updates.setEntryProgress(dialog, progress);
  });
  if (stopping) return;
  const bool moved = done != overall.entriesDone || total != overall.entriesTotal ||
                     bytesDone != overall.bytesDone || bytesTotal != overall.bytesTotal;
  overall.entriesDone = done;
  overall.entriesTotal = total;
  overall.bytesDone = bytesDone;
  overall.bytesTotal = bytesTotal;
  if (moved) showOverall(binding);
}

void DialogBinding::log(const LogRecord& record) {
  DialogBinding* binding = this;
  if (record.message == MessageId::none && record.text == nullptr && record.name == nullptr) {
    return;
  }
  // The user's own stop is reported, but it is no error.
  if (record.message != MessageId::jobAborted) ++binding->tally.errors;
  if (record.message == MessageId::jobOpenFailed) ++binding->tally.unopened;
  addLine(binding,
          logLine(QString::fromStdString(i18n::wordRecord(record)), record.name, record.reason,
                  i18n::takesSystemReason(record), i18n::wordRefusal(record)));
}

void DialogBinding::showRenamed(const char*) { ++tally.renamed; }

void DialogBinding::showSkipped(const char*) { ++tally.skipped; }

void DialogBinding::waitWhilePaused() {
  if (runEvent == nullptr) return;
  // Running: a poll, as at every entry; while paused, wake every 100 ms to
  // look again.
  if (runEvent->isSet()) return;
  while (!runEvent->wait(100)) {
  }
}

void DialogBinding::finished() {
  DialogBinding* binding = this;
  // Stopped: the user asked for it before the job ended, whether or not
  // there was anything left to leave out.
  const bool stopped = binding->abortEvent != nullptr && binding->abortEvent->isSet();
  onDialogThread(binding->dialog, [&] {
    // What the job gave to show comes first, then what the dialog says of it.
    binding->dialog->stopDisplayTimer();
    binding->dialog->reportJobEnd(binding->tally, stopped);
    Ui::MainDialog& ui = binding->dialog->controls();
    ui.IDC_ABORT->setEnabled(false);
    if (binding->abortEvent != nullptr) binding->abortEvent->reset();
    binding->dialog->setIdleControls(true);
    // A stopped job says so, with how far it got, until the next one starts.
    ui.IDC_STATUS->setText(
        stopped ? uiTextWith("ui.status.stopped", {QString::number(binding->overall.entriesDone),
                                                   QString::number(binding->overall.entriesTotal),
                                                   QString::number(binding->tally.written)})
                : QString::fromUtf8(binding->idleText));
  });
  // Only now does the dialog see the job as ended: its commands and its close
  // handler wait for this, so the display is idle before anything else runs.
  if (binding->busyEvent != nullptr) binding->busyEvent->reset();
  delete this;
}

}  // namespace miroha::ui
