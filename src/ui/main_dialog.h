// The program's only window: the conversion dialog built from main_dialog.ui
// (object names IDC_...), its commands (convert, abort, pause, save log, clear
// log, close) and the three events it shares with the job's worker thread.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "job/job.h"
#include "platform/manual_reset_event.h"
#include "ui/dialog_progress.h"
#include "ui/output_location.h"

namespace Ui {
class MainDialog;
}

namespace miroha::ui {

// Texts of the dialog (UTF-8).
namespace dialog_texts {
inline constexpr char kTitle[] = "「みろは」変換ツール";
inline constexpr char kIdle[] = "変換ボタンを押してファイルを選択して下さい";
inline constexpr char kConverting[] = "変換しています";
inline constexpr char kPickerTitle[] = "ファイルを選択してください";
inline constexpr char kPickerFilter[] = "みろは (*.pak);;All Files(*) (*)";
inline constexpr char kErrorCaption[] = "エラー";
inline constexpr char kDialogCreation[] = "ダイアログウィンドウの生成に失敗しました。";
inline constexpr char kLevelItem[] = "圧縮レベルの項目追加に失敗しました";
inline constexpr char kDefaultLevel[] = "デフォルトの圧縮レベルの設定に失敗しました";
inline constexpr char kEvents[] = "イベントの作成に失敗しました。";
inline constexpr char kMemory[] = "必要なメモリが確保できませんでした";
inline constexpr char kFileNameMemory[] = "ファイル名設定用メモリの確保に失敗しました";
inline constexpr char kThread[] = "展開処理スレッドの作成に失敗しました";
inline constexpr char kPickerError[] = "GetOpenFileNameがエラーを起こしました。";
inline constexpr char kOpenFailed[] = "ファイルが開けませんでした";
// Log lines saying where the output and the saved log went, when that is not
// beside the executable; %1 is the native path.
inline constexpr char kOutputWentTo[] = "出力先フォルダ: %1";
inline constexpr char kLogSavedTo[] = "ログを保存しました: %1";
}  // namespace dialog_texts

// What the file picker returned.
struct FileSelection {
  enum class Result { selected, cancelled, failed };
  Result result = Result::cancelled;
  QStringList files;  // native paths, when selected
};

// Test seams, process-wide: the file picker and the error box. An empty
// function restores the standard one (QFileDialog::getOpenFileNames with the
// dialog's filters; QMessageBox::critical with the caption "エラー"). The error
// box receives the owner (null for a box without owner) and the text.
using FilePicker = std::function<FileSelection(QWidget* owner)>;
using ErrorBox = std::function<void(QWidget* owner, const QString& text)>;
void setFilePicker(FilePicker picker);
void setErrorBox(ErrorBox box);
// Shows an error box through the current seam.
void showErrorBox(QWidget* owner, const char* text);

class MainDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MainDialog(QWidget* parent = nullptr);
  ~MainDialog() override;

  // The controls, for the progress callbacks (on this dialog's thread only).
  Ui::MainDialog& controls() { return *ui_; }
  // What a job's thread gives this dialog to show (see DisplayUpdates), and
  // the end of the timer that shows it while a job runs (showing what is
  // left first).
  DisplayUpdates& displayUpdates() { return displayUpdates_; }
  void stopDisplayTimer();

  // The commands of the buttons. Convert, save log and clear log act only
  // while no job runs; abort only while one runs; pause at any time.
  void convertCommand();
  // Converts `files` (native paths; relative ones against the current
  // directory) with the current settings, as the convert command does with
  // the files picked: files dropped on the window and named on the command
  // line come here. Ignored while a job runs or when `files` is empty.
  void convertFiles(const QStringList& files);
  void abortCommand();
  void pauseCommand();
  void saveLogCommand();
  void clearLogCommand();

  // True while a job runs (the busy event is set).
  bool isBusy() const;

  // A binding of the callbacks to this dialog and its events (memAlloc; null
  // when memory runs out). The convert command makes one per job.
  DialogBinding* createBinding();

  // Called by the finished callback on this dialog's thread: when the job's
  // output went to the fallback folder, one log line says where.
  void reportWhereOutputWent();

  // Where the next job writes and where the log is saved (output_location.h).
  OutputLocation outputLocation() const;

  // The picture format and PNG level the controls choose now.
  OutputOptions chosenOutputOptions() const;

  // Test seams: where jobs write (a native directory; empty, the default,
  // means below the executable's directory) and which formats they try
  // (empty, the default, means the standard ones). The program never sets
  // them.
  void setOutputDirectoryForTesting(const QString& nativeDirectory);
  void setFormatsForTesting(InputFormatTable formats);
  // Test seams of the output location: the executable's path (native; empty,
  // the default, means this program's) and the check whether its directory
  // takes the output (empty means isWritableDirectory).
  void setExecutablePathForTesting(const QString& nativePath);
  void setWritableCheckForTesting(WritableCheck check);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Local files dragged from a file manager are converted like picked ones;
  // other URLs are refused.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Escape is not a way to close this window.
  void reject() override {}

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
  // status, sink and decoders and an empty file list; null when memory runs
  // out. The one place where the dialog fills a JobRequest.
  JobRequestPtr assembleJobRequest(const QString& outputDirectory);
  // Fills the file list of `job` with `files`, binds its sink and starts the
  // worker, which then owns the request and the binding. Every source of
  // files ends here. False, with an error box where one is due, when the job
  // did not start.
  bool startConversion(PendingJob& job, const QStringList& files, const OutputLocation& location);

  void initialise();
  void applyDialogUnits();
  void postClose();
  void setIdleControls(bool idle);
  bool isIdle() const;

  std::unique_ptr<Ui::MainDialog> ui_;
  DisplayUpdates displayUpdates_;
  QTimer* displayTimer_ = nullptr;  // a child of the dialog
  std::unique_ptr<platform::ManualResetEvent> abortEvent_;
  std::unique_ptr<platform::ManualResetEvent> busyEvent_;
  std::unique_ptr<platform::ManualResetEvent> runEvent_;
  QString outputDirectoryForTesting_;
  InputFormatTable formatsForTesting_;
  QString executablePathForTesting_;
  WritableCheck writableCheck_;
  // The line reportWhereOutputWent adds for the running job; empty when its
  // output goes beside the executable.
  QString outputNote_;
};

}  // namespace miroha::ui
