// Taking entries out of the browser's files: through the conversion job, with
// the conversion's rules and output tree (names, collision-free, times, the
// picture format and level chosen in the window), limited to what was
// selected by --include patterns made from the entries' exact paths; or, for
// "extract as stored", with the rules of `unpack` (the bytes as stored under
// their own names). One job per file, one file after the other.
//
// Progress, pause and abort work as in the dialog: the job reports on its
// own thread into a state that the window shows on a timer, pause and abort
// are events the job polls, and the window never waits for the job.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "core/output_options.h"
#include "io/output_file.h"
#include "ui/browser/archive_session.h"
#include "ui/time_left.h"

namespace miroha::ui::browser {

enum class ExtractionMode : uint8_t {
  convert,  // as `convert` writes them
  stored,   // as `unpack` writes them: the bytes as stored
};

// One file's part of an extraction.
struct ExtractionFile {
  QString nativePath;
  // Paths inside the file (as --include matches them) of what to take; an
  // empty list takes everything.
  std::vector<std::string> paths;
  // Folders among them: everything below is taken.
  std::vector<std::string> folders;
  // A GRP picture given directly (its output goes to "convert").
  bool picture = false;
};

// The glob pattern that matches exactly `path` (its '*', '?', '[' and '\'
// taken as themselves).
std::string exactPattern(const std::string& path);

// The files an extraction of `nodes` takes, grouped by file in the order
// the nodes come: a whole file for its own node, a folder with everything
// below it, an entry (or nested archive) by its path.
std::vector<ExtractionFile> extractionFilesOf(const std::vector<Node*>& nodes,
                                              const std::vector<QString>& nodeFiles);

class Extraction final : public QObject {
  Q_OBJECT

 public:
  struct Progress {
    uint32_t doneFiles = 0;
    uint32_t totalFiles = 0;
    uint32_t doneEntries = 0;
    uint32_t totalEntries = 0;
    // The entries' sizes as their indexes tell them, done and in all.
    uint64_t doneBytes = 0;
    uint64_t totalBytes = 0;
    uint32_t written = 0;
    QString destination;  // native
    bool paused = false;
  };

  explicit Extraction(QObject* parent = nullptr);
  ~Extraction() override;

  // Starts the jobs below `outputDirectory` (native; made when missing).
  // False when one runs already or nothing could start.
  // `existing` says what happens to a file whose name is taken there:
  // written beside it under another name, or the entry skipped.
  bool start(std::vector<ExtractionFile> files, ExtractionMode mode, const QString& outputDirectory,
             const OutputOptions& options, OutputMode existing = OutputMode::write);
  bool isRunning() const;
  void setPaused(bool paused);
  bool isPaused() const;
  void abort();
  // Blocks until the running jobs have ended (for closing, and tests).
  void waitForEnd();

  // What the last run wrote: the files published (native), and the
  // directories each file's output went to (below the output directory).
  const QStringList& writtenFiles() const { return written_; }
  const QStringList& outputFolders() const { return folders_; }
  // Of the files written, those under another name than their entry's; and
  // the entries skipped because their file was there.
  uint32_t renamedFiles() const { return renamed_; }
  uint32_t skippedFiles() const { return skipped_; }
  bool lastRunAborted() const { return aborted_; }
  Progress progress() const;
  // How long the running extraction has been going (since start()).
  // Since the first file began, and how much of that at work.
  const WorkClock& clock() const { return clock_; }

 signals:
  void progressed();
  void logLine(const LogLine& line);
  void finished();

 private:
  struct Run;
  bool startNext();
  void onJobFinished(const Run* run);
  void pump();

  std::shared_ptr<Run> run_;
  std::vector<ExtractionFile> pending_;
  ExtractionMode mode_ = ExtractionMode::convert;
  QString outputDirectory_;
  OutputOptions options_;
  OutputMode existing_ = OutputMode::write;
  uint32_t renamed_ = 0;
  uint32_t skipped_ = 0;
  QStringList written_;
  QStringList folders_;
  bool aborted_ = false;
  bool paused_ = false;
  uint32_t filesDone_ = 0;
  uint32_t filesTotal_ = 0;
  QTimer* timer_ = nullptr;
  WorkClock clock_;
};

}  // namespace miroha::ui::browser
