#include "ui/window_texts.h"

#include <string>
#include <vector>

#include "i18n/catalogue.h"

// Marks a catalogue key for xgettext (scripts/update-po.sh).
#define N_(id) id
// Marks the key of a text that words a count: its catalogue entry has plural
// forms, the key standing as its msgid_plural too.
#define NP_(id, plural) id

namespace miroha::ui {
namespace {

constexpr TextRow kTexts[] = {
    // The window and its controls.
    {N_("ui.title"), "「みろは」変換ツール"},
    {N_("ui.status.idle"), "変換ボタンを押してファイルを選択して下さい"},
    {N_("ui.status.converting"), "変換しています"},
    {N_("ui.status.paused"), "一時停止しています"},
    // The time a job has left, beside its progress.
    {N_("ui.time-left"), "残り %s"},
    // TRANSLATORS: after the user stopped a job: entries done, entries
    // announced, files written.
    // TRANSLATORS: ui.status.entries, then ui.status.written.
    {N_("ui.status.stopped"), "中止しました: %s、%s"},
    {NP_("ui.status.entries", "ui.status.entries"), "エントリ %1$s/%2$s 個"},
    {NP_("ui.status.written", "ui.status.written"), "書き出し %s 個"},
    {N_("ui.button.convert"), "変換"},
    {N_("ui.button.abort"), "中止"},
    {N_("ui.button.pause"), "一時停止"},
    {N_("ui.button.save-log"), "ログ保存"},
    {N_("ui.button.clear-log"), "ログ消去"},
    {N_("ui.button.open-folder"), "開く"},
    {N_("ui.button.change-folder"), "変更…"},
    {N_("ui.label.destination"), "変換先"},
    {N_("ui.label.source"), "変換元"},
    {N_("ui.group.format"), "画像の出力フォーマット指定"},
    // TRANSLATORS: the picture formats, one choice per encoder ("全てPNGで出力")
    // and, for an encoder that keeps alpha, one for pictures with alpha that
    // writes the others with the default encoder ("αチャンネル付きはPNGで出力
    // (他はBMPで出力)"); %s are the encoders' labels (BMP, PNG).
    {N_("ui.format.all"), "全て%sで出力"},
    {N_("ui.format.alpha"), "αチャンネル付きは%sで出力(他は%sで出力)"},
    {N_("ui.group.compression"), "PNG圧縮の指定"},
    {N_("ui.label.level"), "圧縮レベルの設定"},
    {N_("ui.group.output"), "出力先"},
    {N_("ui.existing.keep-both"), "同名のファイルがあれば別名で両方残す"},
    {N_("ui.existing.skip"), "同名のファイルがあれば飛ばす"},
    {N_("ui.text.utf8"), "テキストはUTF-8で出力"},
    {N_("ui.tip.text-utf8"),
     "CP932のテキスト(.txt .ini .cfg .csv .xml .json)をUTF-8に変換して書き出します"},
    {N_("ui.tip.change-folder"), "出力先フォルダを選びます"},
    {N_("ui.tip.open-folder"), "出力先フォルダを開きます"},
    // The file pickers.
    {N_("ui.picker.title"), "ファイルを選択してください"},
    {N_("ui.picker.filter.pak"), "みろは (*.pak)"},
    {N_("ui.picker.filter.grp"), "GRP画像 (*.grp)"},
    {N_("ui.picker.filter.supported"), "対応しているファイル (*.pak *.grp)"},
    {N_("ui.picker.filter.all"), "All Files(*) (*)"},
    {N_("ui.folder-picker.title"), "出力先フォルダを選択してください"},
    // Closing during a conversion.
    {N_("ui.close.title"), "変換中です"},
    {N_("ui.close.question"),
     "変換を中止してウィンドウを閉じますか?\nそれまでに書き出したファイルは残ります。"},
    {N_("ui.close.stop"), "中止して閉じる"},
    {N_("ui.close.continue"), "変換を続ける"},
    // miroha-gui --help.
    {N_("ui.help.description"), "ゲームのPAKアーカイブとGRP画像を普通のファイルに変換します。"},
    {N_("ui.help.help"), "このヘルプを表示します。"},
    {N_("ui.help.version"), "バージョンを表示します。"},
    {N_("ui.help.files"), "起動してすぐに変換するファイル(この順に)。"},
    {N_("ui.help.browse"),
     "ファイルを変換せずに、中身をブラウザウィンドウで表示します"
     "(ファイルがなければ空のブラウザ)。"},
    // Error boxes.
    {N_("ui.error.caption"), "エラー"},
    {N_("ui.error.dialog-creation"), "ダイアログウィンドウの生成に失敗しました。"},
    {N_("ui.error.level-item"), "圧縮レベルの項目追加に失敗しました"},
    {N_("ui.error.default-level"), "デフォルトの圧縮レベルの設定に失敗しました"},
    {N_("ui.error.events"), "イベントの作成に失敗しました。"},
    {N_("ui.error.memory"), "必要なメモリが確保できませんでした"},
    {N_("ui.error.file-name-memory"), "ファイル名設定用メモリの確保に失敗しました"},
    {N_("ui.error.thread"), "展開処理スレッドの作成に失敗しました"},
    {N_("ui.error.picker"), "GetOpenFileNameがエラーを起こしました。"},
    {N_("ui.error.open-failed"), "ファイルが開けませんでした"},
    // Log lines of the dialog's own, and how a line is put together.
    {N_("ui.log.output-went-to"), "出力先フォルダ: %s"},
    {N_("ui.log.saved-to"), "ログを保存しました: %s"},
    {N_("ui.log.folder-not-opened"), "フォルダを開けませんでした: %s"},
    // TRANSLATORS: after each job: files done, files picked, entries, files
    // written, of those under another name, skipped, errors, seconds.
    // The summary of a job: its files (ui.summary.files, or with those that
    // could not be opened ui.summary.files-unopened), ui.summary.entries,
    // ui.summary.written, ui.summary.errors, and the seconds it took; each
    // part counts its own noun.
    {N_("ui.summary.done"), "完了: %1$s、%2$s、%3$s、%4$s、%5$s 秒"},
    {N_("ui.summary.stopped"), "中止: %1$s、%2$s、%3$s、%4$s、%5$s 秒"},
    {NP_("ui.summary.files", "ui.summary.files"), "ファイル %1$s/%2$s 個"},
    // TRANSLATORS: as ui.summary.files, with the files that could not be
    // opened (of those done) last.
    {NP_("ui.summary.files-unopened", "ui.summary.files-unopened"),
     "ファイル %1$s/%2$s 個(%3$s 個は開けませんでした)"},
    {NP_("ui.summary.entries", "ui.summary.entries"), "エントリ %s 個"},
    {NP_("ui.summary.written", "ui.summary.written"), "書き出し %1$s 個(別名 %2$s 個、飛ばした %3$s 個)"},
    {NP_("ui.summary.errors", "ui.summary.errors"), "エラー %s 件"},
    // The desktop notification at the end of a long job.
    {N_("ui.notice.done"), "変換が終わりました"},
    {N_("ui.notice.stopped"), "変換を中止しました"},
};

}  // namespace

const TextTable& uiTexts() {
  static const TextTable table(kTexts, TextEncoding::utf8);
  return table;
}

QString uiText(const char* key) { return QString::fromStdString(i18n::text(uiTexts(), key)); }

QString uiTextWith(const char* key, std::initializer_list<QString> arguments) {
  std::vector<std::string> values;
  values.reserve(arguments.size());
  for (const QString& argument : arguments) values.push_back(argument.toStdString());
  // fillTemplate takes a fixed list; nine values cover every template here.
  values.resize(9);
  return QString::fromStdString(i18n::fillTemplate(
      uiText(key).toStdString(), {values[0], values[1], values[2], values[3], values[4], values[5],
                                  values[6], values[7], values[8]}));
}

QString uiTextCounted(const char* key, uint64_t count, std::initializer_list<QString> arguments) {
  std::vector<std::string> values;
  values.reserve(arguments.size());
  for (const QString& argument : arguments) values.push_back(argument.toStdString());
  values.resize(9);
  return QString::fromStdString(i18n::countedText(
      uiTexts(), key, count,
      {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7],
       values[8]}));
}

}  // namespace miroha::ui
