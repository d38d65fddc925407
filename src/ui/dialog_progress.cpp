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
#include "i18n/log_line.h"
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

// The log line of `record` (i18n::logLine), as the dialog shows it.
QString logLine(const LogRecord& record) { return QString::fromStdString(i18n::logLine(record)); }

}  // namespace

int overallPercent(const OverallProgress& progress) {
  if (progress.totalFiles == 0) return 0;
  // The quotient first, as a double, as for the other bar: 29 of 100 gives 28.
  const int percent = static_cast<int>(overallShare(progress) * 100.0);
  return std::max(progress.shown, std::min(percent, 100));
}

double overallShare(const OverallProgress& progress) {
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
  return (static_cast<double>(done) + share) / static_cast<double>(progress.totalFiles);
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

void DialogBinding::log(const LogRecord& record) {
  if (record.message == MessageId::none && record.text == nullptr && record.name == nullptr) {
    return;
  }
  // The user's own stop is reported, but it is no error.
  if (record.message != MessageId::jobAborted) ++tally.errors;
  if (record.message == MessageId::jobOpenFailed) ++tally.unopened;
  ProgressGatherer::log(record);
}

ProgressGatherer::Line DialogBinding::lineOf(const LogRecord& record) {
  return Line{logLine(record), QString()};
}

void DialogBinding::showRenamed(const char* path) {
  ++tally.renamed;
  ProgressGatherer::showRenamed(path);
}

void DialogBinding::showSkipped(const char* path) {
  ++tally.skipped;
  ProgressGatherer::showSkipped(path);
}

void DialogBinding::gathered() {
  if (dialog == nullptr) return;
  if (QThread::currentThread() == dialog->thread()) {
    show();
    return;
  }
  if (dialog->displayTimed() || posted_.exchange(true)) return;
  // Dropped with the dialog should it go first; the dialog shows the job it
  // runs, which this one is until its end.
  QMetaObject::invokeMethod(
      dialog, [shown = dialog] { shown->showRunningJob(); }, Qt::QueuedConnection);
}

void DialogBinding::show() {
  if (dialog == nullptr) return;
  posted_ = false;
  const Gathered gathered = take();
  const State& state = gathered.state;
  Ui::MainDialog& ui = dialog->controls();
  if (gathered.sourceChanged) ui.IDC_SOURCE->setPath(state.source);
  if (gathered.destinationChanged) ui.IDC_DESTINATION->setPath(state.destination);
  if (gathered.filesChanged || gathered.entriesChanged) {
    // The limited count is shown in the text too: 5 of 3 reads "3/3".
    const uint32_t done =
        state.totalFiles != 0 && state.doneFiles > state.totalFiles ? state.totalFiles
                                                                    : state.doneFiles;
    overall.doneFiles = done;
    overall.totalFiles = state.totalFiles;
    overall.entriesDone = state.doneEntries;
    overall.entriesTotal = state.totalEntries;
    overall.fileEntriesDone = state.fileDoneEntries;
    overall.fileEntriesTotal = state.fileTotalEntries;
    overall.bytesDone = state.doneBytes;
    overall.bytesTotal = state.totalBytes;
    overall.fileBytesDone = state.fileDoneBytes;
    overall.fileBytesTotal = state.fileTotalBytes;
    overall.shown = overallPercent(overall);
    ui.IDC_FILE_BAR->setValue(overall.shown);
    ui.IDC_FILE_COUNT->setText(QString::asprintf("%u/%u", done, state.totalFiles));
    dialog->showTimeLeft(overallShare(overall));
  }
  if (gathered.entriesChanged) {
    // By the entries' sizes where the indexes tell them: one huge entry
    // weighs what it takes, not what one tiny one does.
    const int percent = state.totalBytes > 0 ? percentOf(state.doneBytes, state.totalBytes)
                                             : percentOf(state.doneEntries, state.totalEntries);
    ui.IDC_ENTRY_BAR->setValue(percent);
    ui.IDC_WRITTEN_COUNT->setText(QString::asprintf("%u", state.written));
  }
  for (const Line& line : gathered.lines) miroha::ui::addLogLine(ui.IDC_LOG, line.message);
}

void DialogBinding::finished() {
  DialogBinding* binding = this;
  // Stopped: the user asked for it before the job ended, whether or not
  // there was anything left to leave out.
  const bool stopped = binding->abortEvent != nullptr && binding->abortEvent->isSet();
  // The job's own counts, what it left out after a stop included.
  tally.doneFiles = totalFiles != 0 && doneFiles > totalFiles ? totalFiles : doneFiles;
  tally.totalFiles = totalFiles;
  tally.entries = doneEntries;
  tally.written = written;
  onDialogThread(binding->dialog, [&] {
    // What the job gave to show comes first, then what the dialog says of it.
    binding->dialog->stopDisplayTimer();
    binding->show();
    binding->dialog->jobEnded(binding);
    binding->dialog->reportJobEnd(binding->tally, stopped);
    Ui::MainDialog& ui = binding->dialog->controls();
    ui.IDC_ABORT->setEnabled(false);
    if (binding->abortEvent != nullptr) binding->abortEvent->reset();
    binding->dialog->setIdleControls(true);
    // A stopped job says so, with how far it got, until the next one starts.
    ui.IDC_STATUS->setText(
        stopped ? uiTextWith("ui.status.stopped",
                             {uiTextCounted("ui.status.entries", binding->overall.entriesTotal,
                                            {QString::number(binding->overall.entriesDone),
                                             QString::number(binding->overall.entriesTotal)}),
                              uiTextCounted("ui.status.written", binding->tally.written,
                                            {QString::number(binding->tally.written)})})
                : QString::fromUtf8(binding->idleText));
  });
  // Only now does the dialog see the job as ended: its commands and its close
  // handler wait for this, so the display is idle before anything else runs.
  if (binding->busyEvent != nullptr) binding->busyEvent->reset();
  delete this;
}

}  // namespace miroha::ui
