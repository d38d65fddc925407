// The conversion dialog built from main_dialog.ui (object names IDC_...): its
// commands (convert, abort, pause, save log, clear log, change and open the
// output folder, close), its settings, remembered between runs, and the
// three events it shares with the job's worker thread. Every text it shows
// comes from the catalogues (window_texts.h), in the user's language.
//
// The window is resizable; at its smallest it has the arrangement of the
// original dialog resource (with the output settings below the compression
// level), and the extra room of a larger window goes to the paths, the bars
// and the log (dialog_layout.h).
//
// The picture formats are the choices of the image encoder table
// (imageFormatChoices()), one radio button each: the resource's three
// (IDC_ALL_BMP, IDC_ALL_PNG, IDC_PNG_IF_ALPHA) take the first three, and each
// further choice gets a button made below them at the same spacing, the
// format group and everything under it moved down by the room they take.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "job/job.h"
#include "output/image_encoders.h"
#include "platform/manual_reset_event.h"
#include "ui/dialog_layout.h"
#include "ui/dialog_progress.h"
#include "ui/dialog_settings.h"
#include "ui/output_location.h"
#include "ui/prompts.h"
#include "ui/time_left.h"

class QButtonGroup;
class QScrollArea;

namespace Ui {
class MainDialog;
}

namespace miroha::ui {

class MainDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MainDialog(QWidget* parent = nullptr);
  // The window with `formatChoices` as its picture formats, in this order,
  // instead of the table's (for tests of a table longer than the
  // resource's buttons). Their encoders outlive the window.
  explicit MainDialog(std::vector<ImageFormatChoice> formatChoices, QWidget* parent = nullptr);
  ~MainDialog() override;

  // The controls, for the progress listener (on this dialog's thread only).
  Ui::MainDialog& controls() { return *ui_; }
  // The job has done `share` (0 to 1) of its work: the status line says
  // the time left, once that means something. On the dialog's thread.
  void showTimeLeft(double share);
  // Shows what the running job's listener gathered, if a job runs; the end
  // of the timer that shows it while a job runs (showing what is left
  // first); whether the timer shows it (any thread); and the job's end, on
  // this dialog's thread, after which nothing of `binding` is shown.
  void showRunningJob();
  void stopDisplayTimer();
  bool displayTimed() const { return displayTimed_.load(); }
  void jobEnded(const DialogBinding* binding);

  // The commands of the buttons. Convert, save log, clear log and the
  // folder commands act only while no job runs; abort only while one runs;
  // pause only while one runs.
  void convertCommand();
  // Converts `files` (native paths; relative ones against the current
  // directory) with the current settings, as the convert command does with
  // the files picked: files dropped on the window and named on the command
  // line come here. Ignored while a job runs or when `files` is empty.
  void convertFiles(const QStringList& files);
  // Picks files as the convert command does and shows their contents in a
  // browser window instead of converting them (the button IDC_BROWSE).
  void browseCommand();
  void abortCommand();
  void pauseCommand();
  void saveLogCommand();
  void clearLogCommand();
  // Lets the user pick another output folder (remembered).
  void changeFolderCommand();
  // Shows the output folder in the file manager.
  void openFolderCommand();
  // Takes the folder typed into the output line (an absolute path), or puts
  // the line back.
  void typedFolder();

  // True while a job runs (the busy event is set).
  bool isBusy() const;

  // A listener of a job bound to this dialog and its events (null when
  // memory runs out). The convert command makes one per job.
  DialogBinding* createBinding();

  // Called by the listener's finished on this dialog's thread, before the
  // controls are given back: the summary line of the job, where its output
  // went when that is not beside the executable, and, after a job that took
  // a while, a desktop notification.
  void reportJobEnd(const JobTally& tally, bool stopped);

  // Enables the commands and settings of the idle dialog (idle true) or of
  // one running a job.
  void setIdleControls(bool idle);

  // Where the next job writes and where the log is saved (output_location.h),
  // with the output folder the user chose, if any.
  OutputLocation outputLocation() const;

  // The picture format, PNG level, text encoding and treatment of files
  // already there that the controls choose now.
  OutputOptions chosenOutputOptions() const;
  OutputMode chosenOutputMode() const;

  // Test seams: where jobs write (a native directory; empty, the default,
  // means where outputLocation puts it) and which formats they try (empty,
  // the default, means the standard ones). The program never sets them.
  void setOutputDirectoryForTesting(const QString& nativeDirectory);
  void setFormatsForTesting(InputFormatTable formats);
  // Test seams of the output location: the executable's path (native; empty,
  // the default, means this program's), the check whether its directory
  // takes the output (empty means isWritableDirectory) and the install
  // prefix's bin directory (the configured one until set).
  void setExecutablePathForTesting(const QString& nativePath);
  void setWritableCheckForTesting(WritableCheck check);
  void setInstallBinDirectoryForTesting(const QString& nativeDirectory);
  // How long a job must take before its end is notified (5 s until set).
  void setNoticeThresholdForTesting(int milliseconds);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Local files dragged from a file manager are converted like picked ones;
  // other URLs are refused.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Escape stops a running job; it never closes the window.
  void reject() override;

 private:
  // The request and binding of a job that has not started; frees both
  // unless the job took them.
  struct PendingJob {
    JobRequestPtr request;
    DialogBinding* binding = nullptr;
    PendingJob() = default;
    PendingJob(const PendingJob&) = delete;
    PendingJob& operator=(const PendingJob&) = delete;
    ~PendingJob();
    bool ready() const { return request != nullptr && binding != nullptr; }
  };

  // The request of one job writing below `outputDirectory` (native), with its
  // status and decoders and an empty file list; null when memory runs
  // out. The one place where the dialog fills a JobRequest.
  JobRequestPtr assembleJobRequest(const QString& outputDirectory);
  // Fills the file list of `job` with `files`, makes its binding the job's
  // listener and starts the worker, which then owns the request (the
  // binding deletes itself when the job is finished). Every source of
  // files ends here. False, with an error box where one is due, when the job
  // did not start.
  bool startConversion(PendingJob& job, const QStringList& files, const OutputLocation& location);

  void initialise();
  // Replaces the catalogue keys main_dialog.ui gives as texts by the texts.
  void applyTexts();
  // The radio buttons of the picture formats, in the button group by their
  // index in formatChoices_, with their texts; the buttons beyond the
  // resource's made, and the controls below them moved, in dialog units
  // before the layout takes their places.
  void addFormatButtons();
  // The browse button, made beside the convert button: the row of the
  // resource's buttons shares its width among four, each as wide as its
  // text needs, before the layout takes their places.
  void addBrowseButton();
  // The settings into the controls, and the controls into the settings.
  void applySettings(const DialogSettings& settings);
  void rememberSettings();
  void showOutputFolder();
  void showStatus();
  // Puts the controls into a scrolled area when even the compact form does
  // not fit the screen.
  void scrollIfTooLarge();
  // The level box enabled (in an idle window) only where the chosen format
  // uses a level.
  void showLevelUse(bool idle);
  // Empties the paths, counters and bars for a job that starts.
  void clearProgressDisplay();
  // Saves the log to its file; false, with its error box, when that failed.
  bool saveLog();
  void postClose();
  bool isIdle() const;

  std::unique_ptr<Ui::MainDialog> ui_;
  DialogLayout layout_;
  std::vector<ImageFormatChoice> formatChoices_;
  QButtonGroup* formatButtons_ = nullptr;    // children of the dialog
  QButtonGroup* existingButtons_ = nullptr;
  DialogBinding* runningJob_ = nullptr;  // this dialog's thread's, until the job's end
  std::atomic<bool> displayTimed_{false};
  QTimer* displayTimer_ = nullptr;  // a child of the dialog
  std::unique_ptr<platform::ManualResetEvent> abortEvent_;
  std::unique_ptr<platform::ManualResetEvent> busyEvent_;
  std::unique_ptr<platform::ManualResetEvent> runEvent_;
  // The idle text in the user's language, which the binding borrows.
  QByteArray idleText_;
  // The output folder the user chose (native); empty: the rule's.
  QString chosenFolder_;
  QString outputDirectoryForTesting_;
  InputFormatTable formatsForTesting_;
  QString executablePathForTesting_;
  WritableCheck writableCheck_;
  QString installBinDirectory_;
  int noticeThresholdMs_;
  // While the settings are put into the controls, their signals store nothing.
  bool applyingSettings_ = false;
  // The line reportJobEnd adds for the running job; empty when its output
  // goes beside the executable.
  QString outputNote_;
  QString timeLeft_;  // the running job's, as the status line shows it
  double jobShare_ = -1;  // of the running job done, as last reported; -1: none yet
  QElapsedTimer jobClock_;
  WorkClock workClock_;  // the job's time at work, for the time left
  // The user chose to stop the running job and close: once it has ended,
  // the log is saved and the window closes.
  bool closeAfterJob_ = false;
  // The scrolled area and what it holds, on a screen too small for the
  // compact form; null otherwise.
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
};

}  // namespace miroha::ui
