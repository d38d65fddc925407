// The program's only window: the conversion dialog built from main_dialog.ui
// (object names IDC_...), its commands (convert, abort, pause, save log, clear
// log, close) and the three events it shares with the job's worker thread.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

#include "job/job.h"
#include "platform/manual_reset_event.h"
#include "ui/dialog_progress.h"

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

  // The commands of the buttons. Convert, save log and clear log act only
  // while no job runs; abort only while one runs; pause at any time.
  void convertCommand();
  void abortCommand();
  void pauseCommand();
  void saveLogCommand();
  void clearLogCommand();

  // True while a job runs (the busy event is set).
  bool isBusy() const;

  // A binding of the callbacks to this dialog and its events (memAlloc; null
  // when memory runs out). The convert command makes one per job.
  DialogBinding* createBinding();

  // Test seams: where jobs write (a native directory; empty, the default,
  // means below the executable's directory) and which decoders they use (null,
  // the default, means the standard ones). The program never sets them.
  void setOutputDirectoryForTesting(const QString& nativeDirectory);
  void setDecodersForTesting(const DecoderTable* decoders);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape is not a way to close this window.
  void reject() override {}

 private:
  void initialise();
  void applyDialogUnits();
  void postClose();
  void setIdleControls(bool idle);
  bool isIdle() const;

  std::unique_ptr<Ui::MainDialog> ui_;
  std::unique_ptr<platform::ManualResetEvent> abortEvent_;
  std::unique_ptr<platform::ManualResetEvent> busyEvent_;
  std::unique_ptr<platform::ManualResetEvent> runEvent_;
  QString outputDirectoryForTesting_;
  const DecoderTable* decodersForTesting_ = nullptr;
};

}  // namespace miroha::ui
