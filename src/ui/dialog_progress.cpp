#include "ui/dialog_progress.h"

#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "platform/encoding.h"
#include "ui/main_dialog.h"
#include "ui_main_dialog.h"

namespace miroha::ui {
namespace {

DialogBinding* bindingOf(void* userData) { return static_cast<DialogBinding*>(userData); }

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

constexpr uint32_t kLineSlack = 32;

}  // namespace

void bindDialogCallbacks(ProgressSink* sink, DialogBinding* binding) {
  bindIsCancelled(sink, dialog_callbacks::isCancelled, binding);
  bindShowSource(sink, dialog_callbacks::showSource, binding);
  bindShowDestination(sink, dialog_callbacks::showDestination, binding);
  bindFileProgress(sink, dialog_callbacks::fileProgress, binding);
  bindEntryProgress(sink, dialog_callbacks::entryProgress, binding);
  bindLog(sink, dialog_callbacks::log, binding);
  bindWaitWhilePaused(sink, dialog_callbacks::waitWhilePaused, binding);
  bindFinished(sink, dialog_callbacks::finished, binding);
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

void addLogLine(QListWidget* list, const QString& line) {
  int count = list->count();
  while (count >= kMaxLogLines) {
    delete list->takeItem(count - 1);
    --count;
  }
  list->insertItem(0, line);
}

int percentOf(uint32_t done, uint32_t total) {
  if (total == 0) return 0;
  if (done > total) done = total;
  // The quotient first, as a double: 29 of 100 gives 28, not 29.
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

namespace dialog_callbacks {

int32_t isCancelled(void* userData) {
  DialogBinding* binding = bindingOf(userData);
  if (binding == nullptr || binding->abortEvent == nullptr) return 0;
  // A poll: even a wait of no time is a system call at every entry.
  return binding->abortEvent->isSet() ? 1 : 0;
}

void showSource(void* userData, const char* text) {
  DialogBinding* binding = bindingOf(userData);
  if (binding == nullptr || text == nullptr) return;
  const QString shown = nativeText(text);
  display(binding->dialog,
          [&](DisplayUpdates& updates, MainDialog& dialog) { updates.setSource(dialog, shown); });
}

void showDestination(void* userData, const char* text) {
  DialogBinding* binding = bindingOf(userData);
  if (binding == nullptr || text == nullptr) return;
  const QString shown = nativeText(text);
  display(binding->dialog, [&](DisplayUpdates& updates, MainDialog& dialog) {
    updates.setDestination(dialog, shown);
  });
}

void fileProgress(void* userData, uint32_t done, uint32_t total) {
  DialogBinding* binding = bindingOf(userData);
  if (binding == nullptr) return;
  // The limited count is shown in the text too: 5 of 3 reads "3/3".
  if (total != 0 && done > total) done = total;
  const DisplayUpdates::Progress progress{percentOf(done, total),
                                          QString::asprintf("%u/%u", done, total)};
  display(binding->dialog, [&](DisplayUpdates& updates, MainDialog& dialog) {
    updates.setFileProgress(dialog, progress);
  });
}

void entryProgress(void* userData, uint32_t written, uint32_t done, uint32_t total) {
  DialogBinding* binding = bindingOf(userData);
  if (binding == nullptr) return;
  const DisplayUpdates::Progress progress{percentOf(done, total),
                                          QString::asprintf("%u", written)};
  display(binding->dialog, [&](DisplayUpdates& updates, MainDialog& dialog) {
    updates.setEntryProgress(dialog, progress);
  });
}

void log(void* userData, const char* message, const char* name) {
  DialogBinding* binding = bindingOf(userData);
  if (binding == nullptr || (message == nullptr && name == nullptr)) return;
  if (message == nullptr) message = "";
  const size_t messageLength = std::strlen(message);
  const size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  if (messageLength + nameLength + kLineSlack < messageLength) return;
  const size_t capacity = messageLength + nameLength + kLineSlack;
  MemPtr<char> line = memAllocPtr<char>(capacity);
  if (line == nullptr) return;  // the line is dropped, as the dialog cannot report it
  if (name != nullptr) {
    std::snprintf(line.get(), capacity, "%s(%s)", message, name);
  } else {
    std::memcpy(line.get(), message, messageLength + 1);
  }
  const QString shown = nativeText(line.get());
  display(binding->dialog,
          [&](DisplayUpdates& updates, MainDialog& dialog) { updates.addLogLine(dialog, shown); });
}

void waitWhilePaused(void* userData) {
  DialogBinding* binding = bindingOf(userData);
  if (binding == nullptr || binding->runEvent == nullptr) return;
  // Running: a poll, as at every entry; while paused, wake every 100 ms to
  // look again.
  if (binding->runEvent->isSet()) return;
  while (!binding->runEvent->wait(100)) {
  }
}

void finished(void* userData) {
  DialogBinding* binding = bindingOf(userData);
  if (binding == nullptr) return;
  onDialogThread(binding->dialog, [&] {
    // What the job gave to show comes first.
    binding->dialog->stopDisplayTimer();
    binding->dialog->reportWhereOutputWent();
    Ui::MainDialog& ui = binding->dialog->controls();
    ui.IDC_ABORT->setEnabled(false);
    if (binding->abortEvent != nullptr) binding->abortEvent->reset();
    ui.IDC_CLEAR_LOG->setEnabled(true);
    ui.IDC_SAVE_LOG->setEnabled(true);
    ui.IDC_CONVERT->setEnabled(true);
    ui.IDC_STATUS->setText(QString::fromUtf8(binding->idleText));
  });
  // Only now does the dialog see the job as ended: its commands and its close
  // handler wait for this, so the display is idle before anything else runs.
  if (binding->busyEvent != nullptr) binding->busyEvent->reset();
  std::memset(binding, 0, sizeof(*binding));
  memFree(binding);
}

}  // namespace dialog_callbacks

}  // namespace miroha::ui
