#include "cli/messages.h"

#include "core/messages.h"
#include "i18n/catalogue.h"

// Marks a catalogue key for xgettext (scripts/update-po.sh).
#define N_(id) id
// Marks the key of a text that words a count: its catalogue entry has plural
// forms, the key standing as its msgid_plural too.
#define NP_(id, plural) id

namespace miroha::cli {
namespace {

// One row per text of the command line's own.
constexpr TextRow kMessages[] = {
    {N_("cli.log.with-reason"), "%s: %s"},
    // TRANSLATORS: the summary of convert and unpack: cli.summary.done, then
    // cli.summary.written, each counting its own files.
    {N_("cli.summary"), "%s、%s"},
    {NP_("cli.summary.done", "cli.summary.done"), "%2$s 個中 %1$s 個のファイルを処理し"},
    {NP_("cli.summary.written", "cli.summary.written"), "%s 個のファイルを %s 以下に書き出しました"},
    {NP_("cli.summary.skipped", "cli.summary.skipped"), "%s (既にある %s 個のファイルは飛ばしました)"},
    // TRANSLATORS: the summary of test: cli.test.summary.tested, then
    // cli.test.summary.would-write.
    {N_("cli.test.summary"), "%s (%s、何も書き出していません)"},
    {NP_("cli.test.summary.tested", "cli.test.summary.tested"),
     "%2$s 個中 %1$s 個のファイルを検査しました"},
    {NP_("cli.test.summary.would-write", "cli.test.summary.would-write"),
     "書き出されるファイル %s 個"},
    {N_("cli.verbose.skipped"), "%s (既にあるので飛ばしました)"},
    {NP_("cli.interrupted", "cli.interrupted"),
     "%2$s 個中 %1$s "
     "個のファイルを処理したところで中断しました。それまでに書き出したファイルは残ります"},
    {N_("cli.progress"),
     "%1$s  ファイル %2$s/%3$s  エントリ %4$s/%5$s  %6$s 書き出し  %7$s/秒  残り %8$s"},
    // Narrower forms of the progress line: the time left goes last.
    {N_("cli.progress.brief"), "%1$s  ファイル %2$s/%3$s  残り %4$s"},
    {N_("cli.progress.least"), "%1$s  残り %2$s"},
    {N_("cli.out-of-memory"), "メモリが足りません"},
    {N_("cli.input.not-regular"), "%s: 通常のファイルではありません"},
    {N_("cli.output.cannot-create"), "出力ディレクトリ %s を作成できません: %s"},
    {N_("cli.output.not-writable"), "出力ディレクトリ %s に書き込めません: %s"},
    {NP_("cli.list.header", "cli.list.header"), "%s: PAK バージョン %s、エントリ %s 個"},
    {N_("cli.usage.unknown-command"),
     "'%s' は miroha のコマンドではありません。'miroha help' を参照してください。"},
    {N_("cli.usage.unknown-option"),
     "'%s' は不明なオプションです。'miroha help' を参照してください。"},
    {N_("cli.usage.missing-operand"), "引数が足りません"},
    // TRANSLATORS: the value given, then the formats offered, joined as
    // cli.list.separator says.
    {N_("cli.usage.bad-format"), "画像形式 '%s' は使えません (%s のいずれか)"},
    // TRANSLATORS: the value given, then the highest level.
    {N_("cli.usage.bad-level"), "圧縮レベル '%s' は使えません (0 から %s)"},
    // TRANSLATORS: how a list of names is joined in a sentence ("bmp, png or
    // png-alpha"): the separator between two names, and the one before the
    // last name.
    {N_("cli.list.separator"), "、"},
    {N_("cli.list.last-separator"), "、"},
    {N_("cli.usage.bad-memory"),
     "メモリ量 '%s' は使えません (512M、2G のように 1M 以上を K、M、G、T で)"},
    {N_("cli.usage.see-help"), "詳しくは '%s' を参照してください。"},
    {N_("cli.output.exists"), "%s は既にあります (--force で置き換えます)"},
    {N_("cli.output.write-failed"), "%s を書き出せません: %s"},
    // TRANSLATORS: the second %s is a picture format's label ("WebP").
    {N_("cli.output.format-refused"), "%s を書き出せません: %s には収まらない画像です"},
    {N_("cli.unpack.manifest-failed"), "マニフェスト %s を書き出せません: %s"},
    {NP_("cli.unpack.manifest-incomplete", "cli.unpack.manifest-incomplete"),
     "マニフェスト %s を書き出しませんでした (書き出せなかったエントリが %s 個あります)"},
    {N_("cli.manifest.syntax"), "%s: マニフェストの JSON が %s バイト目で壊れています"},
    {N_("cli.manifest.invalid"), "%s: マニフェストの %s がないか、正しくありません"},
    {N_("cli.manifest.number"), "%s: マニフェストに大きすぎる数があります"},
    {N_("cli.manifest.too-deep"), "%s: マニフェストの入れ子が深すぎます"},
    {NP_("cli.pack.summary", "cli.pack.summary"), "%s 個のエントリを %s に書き出しました"},
    {N_("cli.pack.skipped"),
     "%s: 通常のファイルではないため除きました (シンボリックリンクはたどりません)"},
    {N_("cli.pack.bad-name"),
     "%s: この名前はアーカイブに格納できません (CP932 にない文字やバックスラッシュは使えません)"},
    {N_("cli.pack.name-too-long"),
     "%s: 名前が CP932 で %s バイトあり、アーカイブのエントリに入る 64 バイトを超えています"},
    {N_("cli.pack.file-too-large"), "%s: 4GiB 以上のファイルはアーカイブに格納できません"},
    {N_("cli.pack.too-many-entries"), "%s: ファイルが多すぎます (アーカイブに入るのは %s 個まで)"},
    {N_("cli.pack.too-deep"), "%s: ディレクトリの階層が深すぎます"},
    {N_("cli.pack.missing"),
     "%s: マニフェストのエントリ %s のファイルがありません (--drop-missing "
     "でそのエントリを除きます)"},
    {N_("cli.pack.not-unpacked"),
     "マニフェストのエントリ %s (%s) は展開時に書き出されていません (--drop-missing "
     "でそのエントリを除きます)"},
    {N_("cli.pack.entry-not-file"),
     "%s: 通常のファイルではないため、マニフェストのエントリ %s に使えません"},
    {N_("cli.pack.entry-not-directory"),
     "%s: ディレクトリではないため、マニフェストの入れ子アーカイブ %s を作れません"},
    {N_("cli.pack.changed"), "%s がアーカイブの書き込み中に変わりました"},
    {N_("cli.grp.not-picture"), "%s: BMP 画像でも PNG 画像でもありません"},
    {N_("cli.grp.unsupported-bmp"),
     "%s: この種類の BMP ファイルは読めません (ヘッダが 40 バイトのものだけ。BMP3 か PNG "
     "で保存し直してください)"},
    {N_("cli.grp.not-grp"), "%s: GRP 画像ではありません"},
    {N_("cli.usage.bad-key"),
     "キー '%s' は使えません (0 から 4294967295 の10進数、または 0x に続く16進数)"},
    // TRANSLATORS: the second %s lists the extensions (".bmp、.png、.webp").
    {N_("cli.usage.bad-picture-extension"), "出力 '%s' の拡張子は %s のいずれかにしてください"},
    {N_("cli.usage.bad-text"), "文字コード '%s' は使えません (utf-8 か stored)"},
    {N_("cli.usage.bad-text-ext"), "'%s' はテキストの拡張子に使えません (英数字と _ - + だけ)"},
    {N_("cli.pack.text-no-cp932"),
     "%1$s の %2$s 行 %3$s 文字目の %4$s '%5$s' は CP932 で表せません"},
    {N_("cli.pack.text-not-utf8"),
     "%1$s の %2$s 行 %3$s 文字目のバイト 0x%4$s は UTF-8 ではありません"},
    {N_("cli.pack.text-not-rebuilt"),
     "%s: 展開したときのままですが、マニフェストに記録された元のバイト列に戻りません"},
    {N_("cli.manifest.not-regular"),
     "%s: マニフェストは通常のファイルか - (標準入力) から読みます"},
    {N_("cli.manifest.too-large"), "%s: マニフェストが %s バイトを超えています"},
    {N_("cli.mount.bad-cache-size"), "キャッシュの大きさ '%s' は使えません (例: 256M、1G)"},
    {N_("cli.mount.dir-missing"), "%s: マウント先のディレクトリがありません"},
    {N_("cli.mount.not-directory"), "%s: マウント先がディレクトリではありません"},
    {N_("cli.mount.dir-unusable"), "%s: マウント先を調べられません: %s"},
    {N_("cli.mount.dir-not-empty"), "%s: マウント先のディレクトリが空ではありません"},
    {N_("cli.mount.dir-mounted"), "%s: 既に何かがマウントされています"},
    {N_("cli.mount.no-fuse"),
     "/dev/fuse がありません (このシステムでは FUSE が使えません。modprobe fuse を試してください)"},
    {N_("cli.mount.not-permitted"),
     "マウントが許可されていません (fuse3 パッケージの fusermount3 を入れるか、/dev/fuse "
     "を使えるグループに入ってください)"},
    {N_("cli.mount.failed"), "%s にマウントできません: %s"},
    {N_("cli.mount.archive-changed"), "マウントした後でアーカイブが変わったため読めません (%s)"},
    {N_("cli.mount.read-failed"), "%s をアーカイブから読めません: %s"},
    {N_("cli.mount.size-changed"), "%s は表示した %s バイトでなく %s バイトになったため読めません"},
    {N_("cli.unmount.not-mounted"), "%s: miroha のマウントではありません"},
    {N_("cli.unmount.busy"), "%s は使用中のためアンマウントできません"},
    {N_("cli.unmount.failed"), "%s をアンマウントできません: %s"},
#include "cli/usage_texts.inc"
#include "cli/text_kit_texts.inc"
};

}  // namespace

const TextTable& cliTexts() {
  static const TextTable table(kMessages, TextEncoding::utf8);
  return table;
}

std::string translate(const char* id) {
  // The command line also prints core messages by their keys.
  if (cliTexts().find(id) == nullptr && coreTexts().find(id) != nullptr) {
    return i18n::text(coreTexts(), id);
  }
  return i18n::text(cliTexts(), id);
}

// Arguments are strings, so callers convert numbers first. Numbered places let a wording use them
// in another order: "cli.summary" with {"3", "5", "2", "out"} puts 5 at %2$s, which comes first in
// the original, then 3 at %1$s, 2 at %3$s and out at %4$s.
std::string formatMessage(const char* id, std::initializer_list<std::string> arguments) {
  return i18n::fillTemplate(translate(id), arguments);
}

std::string formatCounted(const char* id, uint64_t count,
                          std::initializer_list<std::string> arguments) {
  return i18n::countedText(cliTexts(), id, count, arguments);
}

}  // namespace miroha::cli
