#include "ui/progress_gatherer.h"

#include <utility>

#include "platform/encoding.h"
#include "ui/log_list.h"

namespace miroha::ui {
namespace {

// How long one wait of a paused job lasts before it looks at abort again.
constexpr uint32_t kPauseWaitMs = 50;

QString nativeText(const char* internal) {
  return QString::fromStdString(platform::toNative(internal));
}

}  // namespace

ProgressGatherer::Gathered ProgressGatherer::take() {
  Gathered taken;
  std::lock_guard<std::mutex> lock(mutex_);
  taken.state = pending_.state;
  std::swap(taken, pending_);
  pending_.state = taken.state;
  return taken;
}

ProgressGatherer::State ProgressGatherer::state() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.state;
}

bool ProgressGatherer::stopRequested() const {
  // A poll: even a wait of no time is a system call at every entry.
  return abortEvent_ != nullptr && abortEvent_->isSet();
}

bool ProgressGatherer::isCancelled() { return stopRequested(); }

void ProgressGatherer::waitWhilePaused() {
  // Running: a poll, as at every entry.
  if (runEvent_ == nullptr || runEvent_->isSet()) return;
  while (!runEvent_->wait(kPauseWaitMs)) {
    if (pauseEnds_ == PauseEnds::onResumeOrAbort && stopRequested()) return;
  }
}

void ProgressGatherer::showSource(const char* path) {
  if (path == nullptr) return;
  const QString shown = nativeText(path);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.state.source = shown;
    pending_.sourceChanged = true;
  }
  gathered();
}

void ProgressGatherer::showDestination(const char* path) {
  if (path == nullptr) return;
  const QString shown = nativeText(path);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.state.destination = shown;
    pending_.destinationChanged = true;
  }
  gathered();
}

void ProgressGatherer::fileProgress(uint32_t done, uint32_t total) {
  // The display stays where the job was when the user stopped it.
  if (stopRequested()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    State& state = pending_.state;
    if (done != state.doneFiles) {
      // The next file begins where the job's entry counters stand now.
      state.fileDoneEntries = state.doneEntries;
      state.fileTotalEntries = state.totalEntries;
      state.fileDoneBytes = state.doneBytes;
      state.fileTotalBytes = state.totalBytes;
    }
    state.doneFiles = done;
    state.totalFiles = total;
    pending_.filesChanged = true;
  }
  gathered();
}

void ProgressGatherer::entryProgress(uint32_t written, uint32_t done, uint32_t total) {
  const bool stopping = stopRequested();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    State& state = pending_.state;
    state.written = written;
    // After a stop only the files still being finished are counted: the
    // entries left out are not done, whatever the job's counters say.
    if (!stopping) {
      state.doneEntries = done;
      state.totalEntries = total;
      state.doneBytes = doneEntryBytes;
      state.totalBytes = totalEntryBytes;
    }
    pending_.entriesChanged = true;
  }
  gathered();
}

void ProgressGatherer::log(const LogRecord& record) { addLine(lineOf(record)); }

void ProgressGatherer::addLine(Line line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines beyond what a log list keeps would be dropped as soon as shown.
    std::vector<Line>& lines = pending_.lines;
    if (lines.size() >= static_cast<size_t>(kMaxLogLines)) lines.erase(lines.begin());
    lines.push_back(std::move(line));
  }
  gathered();
}

void ProgressGatherer::showWritten(const WrittenFile& file) {
  if (file.path == nullptr) return;
  const QString shown = nativeText(file.path);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.written.append(shown);
  }
  gathered();
}

void ProgressGatherer::showRenamed(const char*) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pending_.renamed;
  }
  gathered();
}

void ProgressGatherer::showSkipped(const char*) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pending_.skipped;
  }
  gathered();
}

}  // namespace miroha::ui
