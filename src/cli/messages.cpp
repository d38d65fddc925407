#include "cli/messages.h"

#include <libintl.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/encoding.h"

// Marks a catalogue key for xgettext (scripts/update-po.sh).
#define N_(id) id

namespace miroha::cli {
namespace {

constexpr char kDomain[] = "miroha";

using enum MessageKind;

// One row per text. The core's texts are copied exactly; a test compares them
// with every message literal of the core's sources.
constexpr Message kMessages[] = {
    // The conversion job.
    {N_("job.path-manager-init"), "パス管理オブジェクトの初期化に失敗しました(抽出スレッド最上位)",
     coreText, false},
    {N_("job.exe-directory"),
     "実行ファイルの置かれているディレクトリの取得に失敗しました(抽出スレッド最上位)", coreText,
     false},
    {N_("job.aborted"), "ユーザによる中断が発生しました", coreText, false},
    {N_("job.input-path-memory"),
     "入力ファイルパス用のメモリが確保できませんでした(抽出スレッド最上位)", coreText, false},
    {N_("job.file-stream"), "ファイルストリームが作成できませんでした(抽出スレッド最上位)",
     coreText, false},
    {N_("job.open-failed"), "ファイルが開けませんでした(抽出スレッド最上位)", coreText, true},
    {N_("job.error-name"), "エラーファイル名の設定に失敗しました(抽出スレッド最上位)", coreText,
     false},
    {N_("job.archive-directory"),
     "アーカイブ用相対ディレクトリの設定に失敗しました(抽出スレッド最上位)", coreText, false},
    {N_("job.relative-directory"), "相対ディレクトリの設定に失敗しました(抽出スレッド最上位)",
     coreText, false},
    {N_("job.unsupported"), "対応していないファイルです", coreText, false},

    // Allocation failures and their purposes.
    {N_("core.alloc-failed"), "メモリの確保に失敗(用途: %s, size:%s[Byte])", coreTemplate, false},
    {N_("core.purpose.data"), "データ用領域", corePurpose, false},

    // PAK extraction.
    {N_("pak.extract.nesting-too-deep"), "アーカイブの入れ子が深すぎます(PAK展開)", coreText,
     false},
    {N_("pak.extract.purpose.extractor"), "展開オブジェクト領域(PAK展開オブジェクト作成)",
     corePurpose, false},
    {N_("pak.extract.no-name"), "ファイル名が取得できません(PAK展開)", coreText, false},
    {N_("pak.extract.push-name"), "エラーファイル名設定エラー(PAK展開)", coreText, false},
    {N_("pak.extract.append-subdirectory"), "追加相対ディレクトリ設定エラー(PAK展開)", coreText,
     false},
    {N_("pak.extract.pop-subdirectory"), "追加相対パスの復元に失敗しました(PAK展開)", coreText,
     false},
    {N_("pak.extract.output"), "データの出力エラー(PAK展開)", coreText, false},
    {N_("pak.extract.pop-name"), "エラーファイル名の復元に失敗しました(PAK展開)", coreText, false},

    // The PAK decoder.
    {N_("pak.decoder.size-position"),
     "ストリームからのサイズ、 位置取得エラー(PAKデコーダオブジェクト作成)", coreText, false},
    {N_("pak.decoder.position-invalid"), "ストリーム位置が不正(PAKデコーダオブジェクト作成)",
     coreText, false},
    {N_("pak.decoder.purpose.decoder"), "PAKデコーダオブジェクト領域(PAKデコーダオブジェクト作成)",
     corePurpose, false},
    {N_("pak.decoder.purpose.name"), "ファイル名領域(PAKデコーダオブジェクト作成)", corePurpose,
     false},
    {N_("pak.decoder.restore"), "ストリーム位置復元エラー(PAKデコーダオブジェクト作成)", coreText,
     false},
    {N_("pak.decoder.destroy-restore"), "ストリーム位置の復元に失敗(PAKデコーダ削除)", coreText,
     false},

    {N_("pak.v5.index.seek-start"), "ストリーム位置初期化エラー(PAKV5インデックス読み込み)",
     coreText, false},
    {N_("pak.v5.index.header"), "ヘッダが読み込めない(PAKV5インデックス読み込み)", coreText, true},
    {N_("pak.v5.index.purpose.index"), "インデックス領域(PAKV5インデックス読み込み)", corePurpose,
     false},
    {N_("pak.v5.index.seek-index"), "インデックス位置までシークできない(PAKV5インデックス読み込み)",
     coreText, false},
    {N_("pak.v5.index.read"), "インデックスが読み込めない(PAKV5インデックス読み込み)", coreText,
     true},
    {N_("pak.v5.index.purpose.packed"), "圧縮インデックス領域(PAKV5インデックス読み込み)",
     corePurpose, false},
    {N_("pak.v5.index.read-packed"), "圧縮インデックスが読み込めない(PAKV5インデックス読み込み)",
     coreText, true},
    {N_("pak.v5.index.decode"), "LZデコードエラー(PAKV5インデックス読み込み)", coreText, false},
    {N_("pak.v5.index.restore"), "ストリーム位置復元エラー(PAKV5インデックス読み込み)", coreText,
     false},
    {N_("pak.v5.data.invalid-index"), "指定されたファイル番号は無効です(PAKV5データ展開)", coreText,
     false},
    {N_("pak.v5.data.seek"), "データ位置までシークできない(PAKV5データ展開)", coreText, false},
    {N_("pak.v5.data.purpose.data"), "データ読み込み領域(PAKV5データ展開)", corePurpose, false},
    {N_("pak.v5.data.read"), "データ読み込みエラー(PAKV5データ展開)", coreText, true},
    {N_("pak.v5.data.stream"), "出力ストリームの作成エラー(PAKV5データ展開)", coreText, false},

    {N_("pak.v4.index.seek-start"), "ストリーム位置初期化エラー(PAKV4インデックス読み込み)",
     coreText, false},
    {N_("pak.v4.index.header"), "ヘッダが読み込めない(PAKV4インデックス読み込み)", coreText, true},
    {N_("pak.v4.index.purpose.index"), "インデックス領域(PAKV4インデックス読み込み)", corePurpose,
     false},
    {N_("pak.v4.index.seek-index"), "インデックス位置までシークできない(PAKV4インデックス読み込み)",
     coreText, false},
    {N_("pak.v4.index.read"), "インデックスが読み込めない(PAKV4インデックス読み込み)", coreText,
     true},
    {N_("pak.v4.index.purpose.packed"), "圧縮インデックス領域(PAKV4インデックス読み込み)",
     corePurpose, false},
    {N_("pak.v4.index.read-packed"), "圧縮インデックスが読み込めない(PAKV4インデックス読み込み)",
     coreText, true},
    {N_("pak.v4.index.decode"), "LZデコードエラー(PAKV4インデックス読み込み)", coreText, false},
    {N_("pak.v4.index.restore"), "ストリーム位置復元エラー(PAKV4インデックス読み込み)", coreText,
     false},
    {N_("pak.v4.data.invalid-index"), "指定されたファイル番号は無効です(PAKV4データ展開)", coreText,
     false},
    {N_("pak.v4.data.seek"), "データ位置までシークできない(PAKV4データ展開)", coreText, false},
    {N_("pak.v4.data.purpose.data"), "データ読み込み領域(PAKV4データ展開)", corePurpose, false},
    {N_("pak.v4.data.read"), "データ読み込みエラー(PAKV4データ展開)", coreText, true},
    {N_("pak.v4.data.stream"), "出力ストリームの作成エラー(PAKV4データ展開)", coreText, false},

    // GRP pictures.
    {N_("grp.decoder.size-position"),
     "ストリームからのサイズ、 位置取得エラー(GRPデコーダオブジェクト作成)", coreText, false},
    {N_("grp.decoder.position-invalid"), "ストリーム位置が不正(GRPデコーダオブジェクト作成)",
     coreText, false},
    {N_("grp.decoder.purpose.decoder"), "GRPデコーダオブジェクト領域(GRPデコーダオブジェクト作成)",
     corePurpose, false},
    {N_("grp.decoder.purpose.name"), "ファイル名領域(GRPデコーダオブジェクト作成)", corePurpose,
     false},
    {N_("grp.decoder.restore"), "ストリーム位置復元エラー(GRPデコーダオブジェクト作成)", coreText,
     false},
    {N_("grp.decoder.destroy-restore"), "ストリームの位置復元に失敗(GRPデコーダ削除)", coreText,
     false},
    {N_("grp.detect.seek"), "ストリーム位置初期化エラー(GRP対応判定)", coreText, false},
    {N_("grp.detect.header"), "ヘッダが読み込めない(GRP対応判定)", coreText, true},
    {N_("grp.detect.purpose.packed"), "圧縮データ領域(GRP対応判定)", corePurpose, false},
    {N_("grp.detect.read-packed"), "圧縮データ読み込みエラー(GRP対応判定)", coreText, true},
    {N_("grp.detect.restore"), "ストリーム位置復元エラー(GRP対応判定)", coreText, false},
    {N_("grp.decode.invalid-index"), "指定されたファイル番号は無効です(GRPデータ展開)", coreText,
     false},
    {N_("grp.decode.seek"), "データ位置までシークできない(GRPデータ展開)", coreText, false},
    {N_("grp.decode.header"), "ヘッダが読み込めない(GRPデータ展開)", coreText, true},
    {N_("grp.decode.purpose.bitmap"), "展開先ビットマップ領域(GRPデータ展開)", corePurpose, false},
    {N_("grp.decode.purpose.source"), "展開元データ領域(GRPデータ展開)", corePurpose, false},
    {N_("grp.decode.read-source"), "展開元データが読み込めない(GRPデータ展開)", coreText, true},
    {N_("grp.decode.failed"), "データのデコードに失敗(GRPデータ展開)", coreText, false},
    {N_("grp.decode.palette"), "パレット読み込みエラー(GRPデータ展開)", coreText, true},
    {N_("grp.decode.scan-line"), "スキャンライン読み込みエラー(GRPデータ展開)", coreText, true},
    {N_("grp.decode.stream"), "出力ストリームの作成エラー(GRPデータ展開)", coreText, false},
    {N_("grp.extract.purpose.extractor"), "展開オブジェクト領域(GRP展開オブジェクト作成)",
     corePurpose, false},
    {N_("grp.extract.no-name"), "ファイル名が取得できません(GRP展開)", coreText, false},
    {N_("grp.extract.push-name"), "エラーファイル名設定エラー(GRP展開)", coreText, false},
    {N_("grp.extract.output"), "データの出力エラー(GRP展開)", coreText, false},
    {N_("grp.extract.pop-name"), "エラーファイル名の復元に失敗しました(GRP展開)", coreText, false},

    // Writing PAK archives.
    {N_("pak.write.version"), "PAKのバージョンは4か5です(PAK書き込み)", coreText, false},
    {N_("pak.write.no-entries"), "書き込むファイルがありません(PAK書き込み)", coreText, false},
    {N_("pak.write.too-many-entries"), "ファイル数がPAKに格納できる数を超えています(PAK書き込み)",
     coreText, false},
    {N_("pak.write.name-too-long"), "ファイル名が64バイトを超えています(PAK書き込み)", coreText,
     false},
    {N_("pak.write.no-data"), "サイズが0でないファイルがありません(PAK書き込み)", coreText, false},
    {N_("pak.write.too-large"), "アーカイブが4GiB以上になります(PAK書き込み)", coreText, false},
    {N_("pak.write.purpose.index"), "インデックス領域(PAK書き込み)", corePurpose, false},
    {N_("pak.write.purpose.packed"), "圧縮インデックス領域(PAK書き込み)", corePurpose, false},
    {N_("pak.write.purpose.copy"), "データ転送領域(PAK書き込み)", corePurpose, false},
    {N_("pak.write.open-failed"), "データを開けません(PAK書き込み)", coreText, true},
    {N_("pak.write.read-failed"), "データ読み込みエラー(PAK書き込み)", coreText, true},
    {N_("pak.write.write-failed"), "データ書き込みエラー(PAK書き込み)", coreText, true},

    // Writing GRP pictures.
    {N_("grp.encode.not-bitmap"), "ビットマップではありません(GRP書き込み)", coreText, false},
    {N_("grp.encode.depth"), "GRPの色数は8、24、32ビットのいずれかです(GRP書き込み)", coreText,
     false},
    {N_("grp.encode.not-paletted"), "パレットのない画像は8ビットGRPにできません(GRP書き込み)",
     coreText, false},
    {N_("grp.encode.palette-too-large"), "パレットが256色を超えています(GRP書き込み)", coreText,
     false},
    {N_("grp.encode.too-large"), "画像が大きすぎてGRPに格納できません(GRP書き込み)", coreText,
     false},
    {N_("grp.encode.convert-failed"), "ビットマップの変換に失敗(GRP書き込み)", coreText, false},
    {N_("grp.encode.purpose.pixels"), "画素データ領域(GRP書き込み)", corePurpose, false},
    {N_("grp.encode.purpose.packed"), "圧縮データ領域(GRP書き込み)", corePurpose, false},
    {N_("grp.encode.write-failed"), "データ書き込みエラー(GRP書き込み)", coreText, true},

    // Reading PNG files.
    {N_("png.read.size-position"), "ストリームからのサイズ、 位置取得エラー(PNG読み込み)", coreText,
     false},
    {N_("png.read.not-png"), "PNGファイルではありません(PNG読み込み)", coreText, false},
    {N_("png.read.damaged"), "PNGファイルが壊れています(PNG読み込み)", coreText, false},
    {N_("png.read.read-failed"), "データ読み込みエラー(PNG読み込み)", coreText, true},
    {N_("png.read.too-large"), "画像が大きすぎます(PNG読み込み)", coreText, false},
    {N_("png.read.library"), "PNGライブラリの初期化に失敗(PNG読み込み)", coreText, false},
    {N_("png.read.purpose.bitmap"), "ビットマップ領域(PNG読み込み)", corePurpose, false},
    {N_("png.read.purpose.rows"), "行ポインタ領域(PNG読み込み)", corePurpose, false},
    {N_("png.read.restore"), "ストリーム位置復元エラー(PNG読み込み)", coreText, false},

    // Raw entry output.
    {N_("output.raw.size-position"), "入力ストリームからサイズ、 位置の取得エラー(ファイル出力)",
     coreText, false},
    {N_("output.raw.offset-beyond-size"),
     "入力ストリームのオフセットがサイズを超えている(ファイル出力)", coreText, false},
    {N_("output.raw.stream"), "出力ストリームの構築エラー(ファイル出力)", coreText, false},
    {N_("output.raw.png-check"), "PNGチェック時のエラー(ファイル出力)", coreText, false},
    {N_("output.raw.ogg-check"), "Oggチェック時のエラー(ファイル出力)", coreText, false},
    {N_("output.raw.wave-check"), "RIFF-WAVEチェック時のエラー(ファイル出力)", coreText, false},
    {N_("output.raw.bitmap-check"), "ビットマップチェック時のエラー(ファイル出力)", coreText,
     false},
    {N_("output.raw.purpose.copy"), "ストリームコピー領域(ファイル出力)", corePurpose, false},
    {N_("output.raw.name-failed"), "出力ファイル名の生成エラー(ファイル出力)", coreText, true},
    {N_("output.raw.create-failed"), "出力ファイル作成エラー(ファイル出力)/%s", corePrefix, true},
    {N_("output.raw.read-failed"), "入力ストリームからの読み込みエラー(ファイル出力)", coreText,
     true},
    {N_("output.raw.write-failed"), "出力ストリームへの書き込みエラー(ファイル出力)", coreText,
     true},

    // Image output.
    {N_("output.image.stream"), "出力ファイルストリームの構築エラー(画像出力)", coreText, false},
    {N_("output.image.alpha-check"), "ビットマップ内のアルファチャネル存在確認時のエラー(画像出力)",
     coreText, false},
    {N_("output.image.unknown-format"), "不明なフォーマット指定(画像出力): %s", corePrefix, false},
    {N_("output.image.path-failed"), "出力パスの確定エラー(画像出力)", coreText, true},
    {N_("output.image.open-failed"), "出力ファイルストリームのオープンエラー(画像出力): %s",
     corePrefix, true},
    {N_("output.image.write-failed"), "ストリームへの出力エラー(画像出力): %s", corePrefix, true},

    // The command line's own lines.
    {N_("cli.log.with-name"), "%s(%s)", own, false},
    {N_("cli.log.with-reason"), "%s: %s", own, false},
    {N_("cli.summary"),
     "%2$s 個中 %1$s 個のファイルを処理し、%3$s 個のファイルを %4$s 以下に書き出しました", own,
     false},
    {N_("cli.summary.skipped"), "%s (既にある %s 個のファイルは飛ばしました)", own, false},
    {N_("cli.test.summary"),
     "%2$s 個中 %1$s 個のファイルを検査しました (書き出されるファイル %3$s 個、何も書き出していません)",
     own, false},
    {N_("cli.verbose.skipped"), "%s (既にあるので飛ばしました)", own, false},
    {N_("cli.interrupted"), "中断しました。それまでに書き出したファイルは残ります", own, false},
    {N_("cli.progress"), "[%s/%s] エントリ %s/%s、出力 %s", own, false},
    {N_("cli.out-of-memory"), "メモリが足りません", own, false},
    {N_("cli.input.not-regular"), "%s: 通常のファイルではありません", own, false},
    {N_("cli.output.cannot-create"), "出力ディレクトリ %s を作成できません: %s", own, false},
    {N_("cli.output.not-writable"), "出力ディレクトリ %s に書き込めません: %s", own, false},
    {N_("cli.list.header"), "%s: PAK バージョン %s、エントリ %s 個", own, false},
    {N_("cli.usage.unknown-command"),
     "'%s' は miroha のコマンドではありません。'miroha help' を参照してください。", own, false},
    {N_("cli.usage.unknown-option"),
     "'%s' は不明なオプションです。'miroha help' を参照してください。", own, false},
    {N_("cli.usage.missing-operand"), "引数が足りません", own, false},
    {N_("cli.usage.bad-format"), "画像形式 '%s' は使えません (bmp、png、png-alpha のいずれか)", own,
     false},
    {N_("cli.usage.bad-level"), "圧縮レベル '%s' は使えません (0 から 9)", own, false},
    {N_("cli.usage.see-help"), "詳しくは '%s' を参照してください。", own, false},
    {N_("cli.output.exists"), "%s は既にあります (--force で置き換えます)", own, false},
    {N_("cli.output.write-failed"), "%s を書き出せません: %s", own, false},
    {N_("cli.unpack.manifest-failed"), "マニフェスト %s を書き出せません: %s", own, false},
    {N_("cli.manifest.syntax"), "%s: マニフェストの JSON が %s バイト目で壊れています", own, false},
    {N_("cli.manifest.invalid"), "%s: マニフェストの %s がないか、正しくありません", own, false},
    {N_("cli.manifest.number"), "%s: マニフェストに大きすぎる数があります", own, false},
    {N_("cli.manifest.too-deep"), "%s: マニフェストの入れ子が深すぎます", own, false},
    {N_("cli.pack.summary"), "%s 個のエントリを %s に書き出しました", own, false},
    {N_("cli.pack.skipped"),
     "%s: 通常のファイルではないため除きました (シンボリックリンクはたどりません)", own, false},
    {N_("cli.pack.bad-name"),
     "%s: この名前はアーカイブに格納できません (CP932 にない文字やバックスラッシュは使えません)",
     own, false},
    {N_("cli.pack.name-too-long"),
     "%s: 名前が CP932 で %s バイトあり、アーカイブのエントリに入る 64 バイトを超えています", own,
     false},
    {N_("cli.pack.file-too-large"), "%s: 4GiB 以上のファイルはアーカイブに格納できません", own,
     false},
    {N_("cli.pack.too-many-entries"), "%s: ファイルが多すぎます (アーカイブに入るのは %s 個まで)",
     own, false},
    {N_("cli.pack.too-deep"), "%s: ディレクトリの階層が深すぎます", own, false},
    {N_("cli.pack.missing"),
     "%s: マニフェストのエントリ %s のファイルがありません (--drop-missing "
     "でそのエントリを除きます)",
     own, false},
    {N_("cli.pack.not-unpacked"),
     "マニフェストのエントリ %s (%s) は展開時に書き出されていません (--drop-missing "
     "でそのエントリを除きます)",
     own, false},
    {N_("cli.pack.entry-not-file"),
     "%s: 通常のファイルではないため、マニフェストのエントリ %s に使えません", own, false},
    {N_("cli.pack.entry-not-directory"),
     "%s: ディレクトリではないため、マニフェストの入れ子アーカイブ %s を作れません", own, false},
    {N_("cli.pack.changed"), "%s がアーカイブの書き込み中に変わりました", own, false},
    {N_("cli.grp.not-picture"), "%s: BMP 画像でも PNG 画像でもありません", own, false},
    {N_("cli.grp.unsupported-bmp"),
     "%s: この種類の BMP ファイルは読めません (ヘッダが 40 バイトのものだけ。BMP3 か PNG "
     "で保存し直してください)",
     own, false},
    {N_("cli.grp.not-grp"), "%s: GRP 画像ではありません", own, false},
    {N_("cli.usage.bad-key"),
     "キー '%s' は使えません (0 から 4294967295 の10進数、または 0x に続く16進数)", own, false},
    {N_("cli.usage.bad-picture-extension"), "出力 '%s' の拡張子は .bmp か .png にしてください", own,
     false},
};

const std::unordered_map<std::string_view, const Message*>& byId() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, const Message*>;
    for (const Message& message : kMessages) m->emplace(message.id, &message);
    return m;
  }();
  return *map;
}

const std::unordered_map<std::string_view, const Message*>& byCoreText() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, const Message*>;
    for (const Message& message : kMessages) {
      if (message.kind == coreText || message.kind == corePurpose)
        m->emplace(message.original, &message);
    }
    return m;
  }();
  return *map;
}

// Splits a template at its "%s" marks: n marks give n + 1 literal pieces.
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t mark = text.find("%s"); mark != std::string_view::npos;
       mark = text.find("%s", start)) {
    parts.push_back(text.substr(start, mark - start));
    start = mark + 2;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Matches `text` against a template and collects what stands for its marks.
// The first piece must open the text and the last close it; pieces between
// are taken at their last occurrence, so only the first value may contain
// them (the allocation purpose comes before its numeric size).
bool matchTemplate(std::string_view pattern, std::string_view text,
                   std::vector<std::string>* values) {
  const std::vector<std::string_view> parts = pieces(pattern);
  if (parts.size() < 2) return false;
  if (!text.starts_with(parts.front()) ||
      text.size() < parts.front().size() + parts.back().size() || !text.ends_with(parts.back())) {
    return false;
  }
  std::string_view rest =
      text.substr(parts.front().size(), text.size() - parts.front().size() - parts.back().size());
  std::vector<std::string> found(parts.size() - 1);
  for (size_t i = parts.size() - 2; i > 0; --i) {
    const size_t at = rest.rfind(parts[i]);
    if (at == std::string_view::npos) return false;
    found[i] = std::string(rest.substr(at + parts[i].size()));
    rest = rest.substr(0, at);
  }
  found[0] = std::string(rest);
  *values = std::move(found);
  return true;
}

// Replaces "%s" with the next argument and "%N$s" with the N-th (from 1), so
// that a translation may put the values in its own order.
std::string fill(const std::string& text, std::initializer_list<std::string> arguments) {
  const std::vector<std::string> values(arguments);
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    size_t end = i + 1;
    size_t number = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && number < 100) {
      number = number * 10 + static_cast<size_t>(text[end++] - '0');
    }
    const bool positional = end > i + 1 && end + 1 < text.size() && text[end] == '$' &&
                            text[end + 1] == 's' && number > 0;
    if (positional) {
      if (number <= values.size()) out += values[number - 1];
      i = end + 1;
    } else if (end == i + 1 && end < text.size() && text[end] == 's') {
      if (next < values.size()) out += values[next];
      ++next;
      i = end;
    } else {
      out += '%';
    }
  }
  return out;
}

}  // namespace

std::span<const Message> messageTable() { return kMessages; }

const Message* findMessage(std::string_view id) {
  const auto found = byId().find(id);
  return found == byId().end() ? nullptr : found->second;
}

std::string translate(const char* id) {
  const Message* message = findMessage(id);
  const char* translated = dgettext(kDomain, id);
  // gettext hands back the key itself when the catalogue has no entry.
  if (translated != nullptr && translated != id && std::strcmp(translated, id) != 0)
    return translated;
  return message != nullptr ? message->original : id;
}

std::string formatMessage(const char* id, std::initializer_list<std::string> arguments) {
  return fill(translate(id), arguments);
}

ShownMessage showCoreMessage(const char* cp932) {
  const std::string text = platform::toNative(cp932);
  if (const auto found = byCoreText().find(text); found != byCoreText().end()) {
    return {translate(found->second->id), found->second->systemReason, found->second};
  }
  std::vector<std::string> values;
  for (const Message& message : kMessages) {
    if (message.kind == corePrefix && matchTemplate(message.original, text, &values)) {
      return {formatMessage(message.id, {values[0]}), message.systemReason, &message};
    }
    if (message.kind == coreTemplate && matchTemplate(message.original, text, &values)) {
      const auto purpose = byCoreText().find(values[0]);
      const std::string shownPurpose =
          purpose != byCoreText().end() && purpose->second->kind == corePurpose
              ? translate(purpose->second->id)
              : values[0];
      return {formatMessage(message.id, {shownPurpose, values[1]}), message.systemReason, &message};
    }
  }
  return {text, false, nullptr};
}

}  // namespace miroha::cli
