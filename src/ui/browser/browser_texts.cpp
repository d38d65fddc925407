/*
 * Maps the browser window's catalogue keys to their Japanese originals and turns a key into the
 * text to display. The rows form one constant array, wrapped in a single shared table that is
 * built on first use. The three browserText overloads pass that table to the i18n functions: one
 * for plain texts, one for templates with values, and one that also takes a count to choose the
 * plural form. Values go in as UTF-8 std::string and the result comes back as a QString. Nothing
 * is cached per key, so a window that wants a text again asks again, as
 * BrowserWindow::retranslate() does.
 */
#include "ui/browser/browser_texts.h"

#include <string>
#include <vector>

#include "i18n/catalogue.h"

// Marks a catalogue key for xgettext (scripts/update-po.sh).
#define N_(key) key
// Marks the key of a text that words a count: its catalogue entry has plural
// forms, the key standing as its msgid_plural too.
#define NP_(key, plural) key

namespace miroha::ui::browser {
namespace {

// Both macros expand to the bare key, so the plural marking exists only for xgettext; a row marked
// NP_ gets its plural form only when the caller uses the overload with a count. Plain "%s" places
// depend on the order of the caller's arguments, while "%N$s" lets the wording reorder them:
// "browser.status.filtered" is given shown, then all, so 3 of 10 reads "エントリ 10 個中 3 個が一致". Some
// texts are also taken apart by callers: pickAndOpen() splits "browser.picker.filter" at ";;", so
// a translation has to keep those separators.
constexpr TextRow kTexts[] = {
    {N_("browser.title"), "「みろは」アーカイブブラウザ"},
    {N_("browser.title.file"), "%s - 「みろは」アーカイブブラウザ"},
    {N_("browser.dialog.browse"), "中を見る…"},
    {N_("browser.dialog.browse-title"), "中を見るファイルを選択してください"},
    {N_("browser.picker.filter"),
     "「みろは」のファイル (*.pak *.grp);;みろは (*.pak);;GRP 画像 (*.grp);;All Files(*) (*)"},
    {N_("browser.menu.file"), "ファイル(&F)"},
    {N_("browser.menu.view"), "表示(&V)"},
    {N_("browser.menu.extract"), "取り出し(&E)"},
    {N_("browser.action.open"), "開く(&O)…"},
    {N_("browser.action.recent"), "最近開いたファイル(&R)"},
    {N_("browser.action.recent-clear"), "履歴を消去"},
    {N_("browser.action.close"), "閉じる(&C)"},
    {N_("browser.action.tree"), "一覧(&L)"},
    {N_("browser.action.thumbnails"), "サムネイル(&T)"},
    {N_("browser.action.hex"), "16進で表示(&H)"},
    {N_("browser.action.filter"), "絞り込み(&F)"},
    {N_("browser.action.extract-selected"), "選んだものを取り出す"},
    {N_("browser.action.convert-all"), "すべて変換"},
    {N_("browser.action.extract-stored"), "選んだものを格納されたまま取り出す"},
    {N_("browser.tip.extract-stored"),
     "選んだ項目を、変換せずに格納されたまま取り出します "
     "(何も選んでいなければ、開いているアーカイブすべて)"},
    {N_("browser.action.open-folder"), "フォルダを開く"},
    {N_("browser.action.pause"), "一時停止"},
    {N_("browser.action.abort"), "中止"},
    {N_("browser.action.copy"), "コピー"},
    {N_("browser.filter.placeholder"), "絞り込み (名前の一部、または *.bmp のようなパターン)"},
    {N_("browser.column.name"), "名前"},
    {N_("browser.column.kind"), "種類"},
    {N_("browser.column.size"), "サイズ"},
    {N_("browser.column.time"), "日時"},
    {N_("browser.tooltip.stored"), "格納名: %s"},
    // The kinds of entries in the list.
    {N_("browser.kind.archive"), "アーカイブ"},
    {N_("browser.kind.grp"), "GRP 画像"},
    {N_("browser.kind.png"), "PNG 画像"},
    {N_("browser.kind.bmp"), "BMP 画像"},
    {N_("browser.kind.ogg"), "Ogg 音声"},
    {N_("browser.kind.wave"), "WAVE 音声"},
    {N_("browser.kind.data"), "データ"},
    // TRANSLATORS: the kind of an entry whose header claims a picture format
    // (its name) that could not read it.
    {N_("browser.kind.damaged"), "%s (破損)"},
    // TRANSLATORS: the preview of such an entry: the format's reason.
    {N_("browser.preview.damaged"), "壊れた画像です。変換では格納されたまま書き出します: %s"},
    // TRANSLATORS: browser.status.entries, then browser.count.bytes.
    {N_("browser.status.totals"), "%s、%s"},
    {NP_("browser.status.entries", "browser.status.entries"), "エントリ %s 個"},
    // TRANSLATORS: how many are selected, then browser.count.bytes.
    {N_("browser.status.selected"), "選択 %s 個、%s"},
    {NP_("browser.count.bytes", "browser.count.bytes"), "%s バイト"},
    // TRANSLATORS: the entries the filter lets through, of all entries.
    {NP_("browser.status.filtered", "browser.status.filtered"), "エントリ %2$s 個中 %1$s 個が一致"},
    {N_("browser.status.no-match"), "一致するエントリはありません"},
    {N_("browser.status.opening"), "%s を開いています…"},
    {N_("browser.settings.format"), "画像形式"},
    {N_("browser.settings.all"), "すべて%s"},
    {N_("browser.settings.alpha-only"), "アルファ付きのみ%s"},
    {N_("browser.settings.level"), "圧縮レベル"},
    {N_("browser.settings.text-utf8"), "テキストを UTF-8 で書き出す"},
    {N_("browser.settings.keep-both"), "同名は両方残す"},
    {N_("browser.settings.skip"), "同名は飛ばす"},
    {N_("browser.settings.output"), "出力先"},
    {N_("browser.settings.change"), "変更…"},
    {N_("browser.settings.output-title"), "出力先フォルダを選択してください"},
    {N_("browser.thumbnails.empty"), "このフォルダには画像もフォルダもありません"},
    {N_("browser.thumbnails.nothing-open"), "ファイルを開くと、ここに画像を表示します"},
    {N_("browser.preview.none"), "項目を選ぶと、ここに中身を表示します"},
    {N_("browser.preview.loading"), "読み込んでいます…"},
    // TRANSLATORS: browser.preview.entries, then browser.count.bytes.
    {N_("browser.preview.folder"), "%s、%s"},
    {NP_("browser.preview.entries", "browser.preview.entries"), "%s 個のエントリ"},
    {N_("browser.preview.picture-info"), "%1$s × %2$s、%3$s ビット、アルファ%4$s、%5$s"},
    {N_("browser.preview.alpha-yes"), "あり"},
    {N_("browser.preview.alpha-no"), "なし"},
    {N_("browser.preview.rle"), "%s (RLE)"},
    {N_("browser.preview.fit"), "合わせる"},
    {N_("browser.preview.actual"), "100%"},
    {N_("browser.preview.zoom-in"), "拡大"},
    {N_("browser.preview.zoom-out"), "縮小"},
    {N_("browser.preview.not-picture"), "画像として読めませんでした"},
    {N_("browser.preview.out-of-memory"), "プレビュー用のメモリが足りません"},
    {N_("browser.preview.not-sound"), "音声として読めませんでした (%s)"},
    {N_("browser.preview.too-large"),
     "大きすぎるため、先頭 %s バイトだけを 16 進で表示しています (全 %s バイト)"},
    {N_("browser.preview.hex-cut"), "先頭 %s バイトを表示しています (全 %s バイト)"},
    {N_("browser.preview.encoding"), "文字コード"},
    {N_("browser.preview.not-text"), "%s のテキストとして読めません。16 進で表示しています"},
    {N_("browser.sound.play"), "再生"},
    {N_("browser.sound.pause"), "一時停止"},
    {N_("browser.sound.stop"), "停止"},
    {NP_("browser.sound.info", "browser.sound.info"), "長さ %1$s、%2$s Hz、%3$s チャンネル、%4$s ビット"},
    {N_("browser.sound.seconds"), "%s 秒"},
    {N_("browser.sound.volume"), "音量"},
    {N_("browser.sound.no-device"), "音声を出力するデバイスがありません"},
    {N_("browser.extract.running"), "取り出しています: %s"},
    {N_("browser.extract.paused-at"), "一時停止しています: %s"},
    // Before the first file is under way: no path to name.
    {N_("browser.extract.starting"), "取り出しています"},
    {N_("browser.extract.paused"), "一時停止しています"},
    // TRANSLATORS: files written, of those under another name, entries
    // skipped as their file was there, the folder.
    {NP_("browser.extract.done", "browser.extract.done"),
     "%1$s 個のファイルを %4$s に書き出しました(別名 %2$s 個、飛ばした %3$s 個)"},
    {NP_("browser.extract.aborted", "browser.extract.aborted"), "中止しました。それまでに書き出した %s 個のファイルは残ります"},
    {N_("browser.menu.help"), "ヘルプ(&H)"},
    {N_("browser.action.about"), "「みろは」について(&A)"},
    // TRANSLATORS: the About box: the version.
    {N_("browser.about.text"),
     "「みろは」 %s\nゲームのPAKアーカイブとGRP画像を普通のファイルに変換します。\n\n"
     "MIT ライセンスで配布されています。"},
    {N_("browser.extract.nothing"), "取り出すものが選ばれていません"},
    {N_("browser.extract.failed"), "取り出しを始められませんでした"},
    {N_("browser.extract.counter"), "エントリ %s/%s、出力 %s"},
    // View → Translation.
    {N_("browser.action.translation"), "翻訳を開く(&R)…"},
    {N_("browser.translation.title"), "翻訳"},
    {N_("browser.translation.title-file"), "翻訳: %s"},
    {N_("browser.translation.pick"), "翻訳ファイルを選択してください"},
    {N_("browser.translation.filter"), "翻訳ファイル (*.po *.pot *.csv);;All Files(*) (*)"},
    {N_("browser.translation.line"), "行"},
    {N_("browser.translation.source"), "原文"},
    {N_("browser.translation.target"), "訳"},
    {N_("browser.translation.fuzzy"), "未確認の訳 (fuzzy)"},
    {N_("browser.translation.unreadable"), "%s を読めません: %s"},
    {NP_("browser.translation.lines", "browser.translation.lines"), "%s 行中 %s 行に訳があります"},
    {N_("browser.translation.none"), "このエントリの行は翻訳ファイルにありません"},
    {N_("browser.log.folder-not-opened"),
     "フォルダを開けませんでした(ファイルマネージャがありません): %s"},
    {N_("browser.log.manifest-failed"), "マニフェスト %s を書き出せません: %s"},
    {NP_("browser.log.manifest-incomplete", "browser.log.manifest-incomplete"),
     "マニフェスト %s を書き出しませんでした (書き出せなかったエントリが %s 個あります)"},
};

}  // namespace

// The returned reference stays valid until the program's static objects are destroyed, so callers
// need neither copy nor own the table.
const TextTable& browserTexts() {
  // A function-local static is constructed at the first call, and exactly once even if two threads
  // arrive together. This also avoids depending on the initialisation order of other source files.
  // The rows it is built from have static storage and therefore outlive every call.
  static const TextTable table(kTexts, TextEncoding::utf8);
  return table;
}

// For texts shown as they stand, such as menu titles and labels; a row with places to fill, like
// "browser.title.file", goes through an overload that takes arguments.
QString browserText(const char* key) {
  // fromStdString reads UTF-8, which is why the table is declared as UTF-8 too.
  return QString::fromStdString(i18n::text(browserTexts(), key));
}

// The arguments may themselves be finished texts: updateTotals() words the entries and the bytes
// separately, then joins both through "browser.status.totals". Numbers have to be formatted by the
// caller, since only strings are accepted.
QString browserText(const char* key, std::initializer_list<QString> arguments) {
  std::vector<std::string> values;
  values.reserve(arguments.size());
  // toStdString yields UTF-8, matching the table's originals.
  for (const QString& argument : arguments) values.push_back(argument.toStdString());
  // fillTemplate takes a fixed list; nine values cover every template here.
  values.resize(9);
  // All nine elements exist by now whatever the caller passed: two arguments leave seven empty
  // strings behind them, and a tenth would have been cut off by the resize.
  return QString::fromStdString(
      i18n::text(browserTexts(), key,
                 {values[0], values[1], values[2], values[3], values[4], values[5], values[6],
                  values[7], values[8]}));
}

// The count only selects the wording; the digits shown come from the arguments, so callers pass
// the number twice, once raw and once formatted, as in {number(entries)}. Zero is an ordinary
// count here: with no file open, updateTotals() asks for the texts of 0 entries and 0 bytes.
QString browserText(const char* key, uint64_t count, std::initializer_list<QString> arguments) {
  std::vector<std::string> values;
  values.reserve(arguments.size());
  for (const QString& argument : arguments) values.push_back(argument.toStdString());
  // Pads or cuts to exactly nine, as in the overload above; without it, indexing up to values[8]
  // below would run past the end for shorter lists.
  values.resize(9);
  // The count need not be the first argument: for "browser.status.filtered" it is the number of
  // all entries, which is passed second.
  return QString::fromStdString(
      i18n::countedText(browserTexts(), key, count,
                        {values[0], values[1], values[2], values[3], values[4], values[5],
                         values[6], values[7], values[8]}));
}

}  // namespace miroha::ui::browser
