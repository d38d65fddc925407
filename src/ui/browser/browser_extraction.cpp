#include "ui/browser/browser_extraction.h"

#include <QDir>
#include <QMetaObject>
#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "core/reporting.h"
#include "core/task_pool.h"
#include "i18n/catalogue.h"
#include "i18n/log_line.h"
#include "i18n/localization.h"
#include "job/file_list.h"
#include "job/job.h"
#include "job/manifest_builder.h"
#include "platform/encoding.h"
#include "platform/manual_reset_event.h"
#include "ui/browser/browser_texts.h"
#include "ui/output_location.h"
#include "ui/progress_gatherer.h"
#include "walk/entry_selection.h"
#include "walk/entry_walk.h"

namespace miroha::ui::browser {
namespace {

// What the window shows of a running job, at a pace the eye can follow.
constexpr int kDisplayIntervalMs = 40;
// New output folders as mkdir(1) makes them.
constexpr unsigned kOutputDirectoryMode = 0777;

constexpr ContentStep kStoredSteps[] = {ContentStep::storedEntry};

// The directory the job gives a file's output, below the output directory.
QString outputFolderOf(const QString& nativePath, bool picture) {
  if (picture) return QStringLiteral("convert");
  QString name = nativePath.mid(nativePath.lastIndexOf('/') + 1);
  name.replace('.', '_');
  return name;
}

// "Extract as stored" writes each archive's manifest beside its entries as
// `unpack` does, once the archive's walk has ended, so that `pack --manifest`
// builds back what was extracted (of a selection, the archive of the entries
// taken). Not when the job was stopped or an entry is in no file: such a
// manifest would build a different archive without a word.
class StoredManifests final : public ManifestBuilder {
 public:
  StoredManifests(QString outputDirectory, platform::ManualResetEvent& abortEvent,
                  std::function<void(LogLine)> log)
      : outputDirectory_(std::move(outputDirectory)),
        abortEvent_(abortEvent),
        log_(std::move(log)) {}

 protected:
  void archiveDone(const Manifest& manifest) override {
    if (abortEvent_.wait(0) || manifest.archive.entries.empty()) return;
    if (unwrittenEntries() > 0) {
      log_(LogLine{browserText("browser.log.manifest-incomplete", unwrittenEntries(),
                               {shown(manifestFileName(manifest)),
                                QString::number(unwrittenEntries())}),
                   QString()});
      return;
    }
    const ManifestFile file = writeManifestFile(baseDirectory(), manifest, false);
    if (!file.written) {
      log_(LogLine{browserText("browser.log.manifest-failed",
                               {shown(file.name),
                                QString::fromStdString(i18n::systemReason(file.error))}),
                   QString()});
    }
  }

 private:
  QString shown(const std::string& name) const {
    return QDir(outputDirectory_).filePath(QString::fromStdString(name));
  }

  QString outputDirectory_;
  platform::ManualResetEvent& abortEvent_;
  std::function<void(LogLine)> log_;
};

}  // namespace

std::string exactPattern(const std::string& path) {
  std::string pattern;
  for (const char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

std::vector<ExtractionFile> extractionFilesOf(const std::vector<Node*>& nodes,
                                              const std::vector<QString>& nodeFiles) {
  std::vector<ExtractionFile> files;
  std::vector<bool> whole;
  for (size_t i = 0; i < nodes.size() && i < nodeFiles.size(); ++i) {
    const Node* node = nodes[i];
    auto found = std::find_if(files.begin(), files.end(), [&](const ExtractionFile& file) {
      return file.nativePath == nodeFiles[i];
    });
    if (found == files.end()) {
      files.push_back(ExtractionFile{nodeFiles[i], {}, {}, false});
      whole.push_back(false);
      found = files.end() - 1;
    }
    const size_t at = static_cast<size_t>(found - files.begin());
    const Node* root = node;
    while (root->parent != nullptr) root = root->parent;
    found->picture = root->source != nullptr && root->source->container == nullptr;
    if (node->type == NodeType::file) {
      whole[at] = true;
    } else if (node->type == NodeType::folder) {
      found->folders.push_back(node->pathInFile());
    } else {
      found->paths.push_back(node->pathInFile());
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (whole[i]) {
      files[i].paths.clear();
      files[i].folders.clear();
    }
  }
  return files;
}

// One job: its events, its rules and what it reports, shared between the
// window and the job's thread; the job's listener, which gathers what the
// window shows on its timer.
struct Extraction::Run : ProgressGatherer {
  Run() : ProgressGatherer(&abortEvent, &runEvent, PauseEnds::onResumeOrAbort) {}

  platform::ManualResetEvent abortEvent{false};
  platform::ManualResetEvent runEvent{true};
  platform::ManualResetEvent doneEvent{false};
  EntrySelection selection;
  WalkRules rules{};
  Extraction* owner = nullptr;
  std::unique_ptr<StoredManifests> manifests;  // for "extract as stored"

  Line lineOf(const LogRecord& record) override {
    return Line{QString::fromStdString(i18n::logLine(record)), QString()};
  }
  void finished() override {
    // The call is posted before the event is set: once it is set the window
    // may go. The call names its run, so that one arriving after a later run
    // started is told apart.
    Extraction* window = owner;
    const Run* self = this;
    QMetaObject::invokeMethod(
        window, [window, self] { window->onJobFinished(self); }, Qt::QueuedConnection);
    doneEvent.set();
  }
};

Extraction::Extraction(QObject* parent) : QObject(parent) {
  timer_ = new QTimer(this);
  timer_->setInterval(kDisplayIntervalMs);
  connect(timer_, &QTimer::timeout, this, [this] { pump(); });
}

Extraction::~Extraction() {
  if (run_ != nullptr) {
    pending_.clear();
    run_->runEvent.set();
    run_->abortEvent.set();
    run_->doneEvent.wait(UINT32_MAX);
  }
}

bool Extraction::start(std::vector<ExtractionFile> files, ExtractionMode mode,
                       const QString& outputDirectory, const OutputOptions& options,
                       OutputMode existing) {
  if (isRunning() || files.empty()) return false;
  if (!makeDirectories(outputDirectory, kOutputDirectoryMode)) return false;
  pending_ = std::move(files);
  std::reverse(pending_.begin(), pending_.end());
  mode_ = mode;
  outputDirectory_ = outputDirectory;
  options_ = options;
  existing_ = existing;
  renamed_ = 0;
  skipped_ = 0;
  written_.clear();
  folders_.clear();
  aborted_ = false;
  filesDone_ = 0;
  filesTotal_ = static_cast<uint32_t>(pending_.size());
  if (!startNext()) {
    pending_.clear();
    return false;
  }
  timer_->start();
  clock_.start();
  if (paused_) clock_.pause();
  return true;
}

bool Extraction::startNext() {
  if (pending_.empty()) return false;
  ExtractionFile file = std::move(pending_.back());
  pending_.pop_back();

  auto run = std::make_shared<Run>();
  run->owner = this;
  if (paused_) run->runEvent.reset();
  for (const std::string& path : file.paths) run->selection.include(exactPattern(path));
  for (const std::string& folder : file.folders) {
    run->selection.include(exactPattern(folder) + "/*");
  }
  if (mode_ == ExtractionMode::stored) {
    // As `unpack` takes an archive: every entry written as it is stored,
    // nested archives entered only where a selection reaches into them.
    run->rules.archiveEntries = ContentSteps{kStoredSteps, std::size(kStoredSteps), true, true};
    run->rules.pictureEntries = ContentSteps{kStoredSteps, std::size(kStoredSteps), false};
    Run* self = run.get();
    // An archive's manifest; a picture given on its own has none.
    if (!file.picture) {
      run->manifests = std::make_unique<StoredManifests>(
        outputDirectory_, run->abortEvent, [self](LogLine line) {
          self->addLine(ProgressGatherer::Line{std::move(line.message), std::move(line.name)});
        });
      run->rules.observer = run->manifests.get();
    }
  } else {
    run->rules.archiveEntries = conversionRules().archiveEntries;
    run->rules.pictureEntries = conversionRules().pictureEntries;
  }
  run->rules.selection = run->selection.empty() ? nullptr : &run->selection;

  const std::string base = platform::toInternal(outputDirectory_.toUtf8().constData());
  JobRequestPtr request = prepareJobRequest(base.c_str());
  if (request == nullptr) return false;
  const std::string input = platform::toInternal(file.nativePath.toUtf8().constData());
  const char* paths[] = {input.c_str()};
  if (!fileListFromPaths(&request->files, paths, 1)) return false;
  request->rules = &run->rules;
  request->options = options_;
  request->outputMode = existing_;
  request->workers = onlineProcessors();
  request->sink = run.get();

  // Where this file's output goes, for "Open folder"; a picture given
  // directly goes to "convert".
  run_ = run;
  try {
    // A thread that cannot be made takes the request with it.
    std::thread(runConversionJob, std::move(request)).detach();
  } catch (const std::exception&) {
    run_.reset();
    return false;
  }
  folders_.append(
      QDir(outputDirectory_).filePath(outputFolderOf(file.nativePath, file.picture)));
  return true;
}

bool Extraction::isRunning() const { return run_ != nullptr; }

void Extraction::setPaused(bool paused) {
  if (paused != paused_ && isRunning()) {
    if (paused) {
      clock_.pause();
    } else {
      clock_.resume();
    }
  }
  paused_ = paused;
  if (run_ != nullptr) {
    if (paused) {
      run_->runEvent.reset();
    } else {
      run_->runEvent.set();
    }
  }
  emit progressed();
}

bool Extraction::isPaused() const { return paused_; }

void Extraction::abort() {
  if (run_ == nullptr) return;
  aborted_ = true;
  pending_.clear();
  run_->abortEvent.set();
  // A paused job must run on to see the request.
  run_->runEvent.set();
}

void Extraction::waitForEnd() {
  while (run_ != nullptr) onJobFinished(run_.get());
}

Extraction::Progress Extraction::progress() const {
  Progress shown;
  if (run_ != nullptr) {
    const ProgressGatherer::State state = run_->state();
    shown.doneEntries = state.doneEntries;
    shown.totalEntries = state.totalEntries;
    shown.doneBytes = state.doneBytes;
    shown.totalBytes = state.totalBytes;
    shown.written = state.written;
    shown.destination = state.destination;
  }
  shown.doneFiles = filesDone_;
  shown.totalFiles = filesTotal_;
  shown.paused = paused_;
  return shown;
}

void Extraction::pump() {
  if (run_ == nullptr) return;
  const ProgressGatherer::Gathered gathered = run_->take();
  written_.append(gathered.written);
  renamed_ += gathered.renamed;
  skipped_ += gathered.skipped;
  for (const ProgressGatherer::Line& line : gathered.lines) {
    emit logLine(LogLine{line.message, line.name});
  }
  emit progressed();
}

void Extraction::onJobFinished(const Run* run) {
  // Called once per job from its listener's finished (queued), and by
  // waitForEnd: a call for a job that is gone does nothing. The job sets
  // its event right after posting the call, so the wait is a short one.
  if (run_ == nullptr || run_.get() != run) return;
  run_->doneEvent.wait(UINT32_MAX);
  pump();
  if (run_->abortEvent.wait(0)) aborted_ = true;
  run_.reset();
  ++filesDone_;
  if (!aborted_ && startNext()) return;
  pending_.clear();
  timer_->stop();
  emit progressed();
  emit finished();
}

}  // namespace miroha::ui::browser
