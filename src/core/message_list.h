// Every message the core reports, one row each:
//   MIROHA_MESSAGE(identifier, "catalogue key", "original Japanese text", flags)
// The catalogue key is the msgid of the text domain "miroha" (po/*.po). An
// original may hold "%s" where its argument goes (a path, a value, or the
// label of a format). Flags: kSystemReason, the line gets the system's reason
// when a system call failed; kPurpose, what an allocation was for, shown
// inside core.alloc-failed.
//
// This file is read only through core/messages.h.

MIROHA_MESSAGE(jobPathManagerInit, "job.path-manager-init",
               "パス管理オブジェクトの初期化に失敗しました(抽出スレッド最上位)", 0)
MIROHA_MESSAGE(jobExeDirectory, "job.exe-directory",
               "実行ファイルの置かれているディレクトリの取得に失敗しました(抽出スレッド最上位)", 0)
MIROHA_MESSAGE(jobAborted, "job.aborted",
               "ユーザによる中断が発生しました", 0)
MIROHA_MESSAGE(jobInputPathMemory, "job.input-path-memory",
               "入力ファイルパス用のメモリが確保できませんでした(抽出スレッド最上位)", 0)
MIROHA_MESSAGE(jobFileStream, "job.file-stream",
               "ファイルストリームが作成できませんでした(抽出スレッド最上位)", 0)
MIROHA_MESSAGE(jobOpenFailed, "job.open-failed",
               "ファイルが開けませんでした(抽出スレッド最上位)", kSystemReason)
MIROHA_MESSAGE(jobErrorName, "job.error-name",
               "エラーファイル名の設定に失敗しました(抽出スレッド最上位)", 0)
MIROHA_MESSAGE(jobArchiveDirectory, "job.archive-directory",
               "アーカイブ用相対ディレクトリの設定に失敗しました(抽出スレッド最上位)", 0)
MIROHA_MESSAGE(jobRelativeDirectory, "job.relative-directory",
               "相対ディレクトリの設定に失敗しました(抽出スレッド最上位)", 0)
MIROHA_MESSAGE(jobUnsupported, "job.unsupported",
               "対応していないファイルです", 0)

MIROHA_MESSAGE(coreAllocFailed, "core.alloc-failed",
               "メモリの確保に失敗(用途: %s, size:%s[Byte])", 0)
MIROHA_MESSAGE(corePurposeData, "core.purpose.data",
               "データ用領域", kPurpose)
// The reason shown after a message whose failure was a block the heap could
// not give (never a line of its own).
MIROHA_MESSAGE(coreOutOfMemory, "core.out-of-memory",
               "メモリが足りません", 0)

MIROHA_MESSAGE(pakExtractNestingTooDeep, "pak.extract.nesting-too-deep",
               "アーカイブの入れ子が深すぎます(PAK展開)", 0)
MIROHA_MESSAGE(pakExtractPurposeExtractor, "pak.extract.purpose.extractor",
               "展開オブジェクト領域(PAK展開オブジェクト作成)", kPurpose)
MIROHA_MESSAGE(pakExtractNoName, "pak.extract.no-name",
               "ファイル名が取得できません(PAK展開)", 0)
MIROHA_MESSAGE(pakExtractPushName, "pak.extract.push-name",
               "エラーファイル名設定エラー(PAK展開)", 0)
MIROHA_MESSAGE(pakExtractAppendSubdirectory, "pak.extract.append-subdirectory",
               "追加相対ディレクトリ設定エラー(PAK展開)", 0)
MIROHA_MESSAGE(pakExtractPopSubdirectory, "pak.extract.pop-subdirectory",
               "追加相対パスの復元に失敗しました(PAK展開)", 0)
MIROHA_MESSAGE(pakExtractOutput, "pak.extract.output",
               "データの出力エラー(PAK展開)", 0)
MIROHA_MESSAGE(pakExtractPopName, "pak.extract.pop-name",
               "エラーファイル名の復元に失敗しました(PAK展開)", 0)

MIROHA_MESSAGE(pakDecoderSizePosition, "pak.decoder.size-position",
               "ストリームからのサイズ、 位置取得エラー(PAKデコーダオブジェクト作成)", 0)
MIROHA_MESSAGE(pakDecoderPositionInvalid, "pak.decoder.position-invalid",
               "ストリーム位置が不正(PAKデコーダオブジェクト作成)", 0)
MIROHA_MESSAGE(pakDecoderPurposeDecoder, "pak.decoder.purpose.decoder",
               "PAKデコーダオブジェクト領域(PAKデコーダオブジェクト作成)", kPurpose)
MIROHA_MESSAGE(pakDecoderPurposeName, "pak.decoder.purpose.name",
               "ファイル名領域(PAKデコーダオブジェクト作成)", kPurpose)
MIROHA_MESSAGE(pakDecoderRestore, "pak.decoder.restore",
               "ストリーム位置復元エラー(PAKデコーダオブジェクト作成)", 0)
MIROHA_MESSAGE(pakDecoderDestroyRestore, "pak.decoder.destroy-restore",
               "ストリーム位置の復元に失敗(PAKデコーダ削除)", 0)

MIROHA_MESSAGE(pakV5IndexSeekStart, "pak.v5.index.seek-start",
               "ストリーム位置初期化エラー(PAKV5インデックス読み込み)", 0)
MIROHA_MESSAGE(pakV5IndexHeader, "pak.v5.index.header",
               "ヘッダが読み込めない(PAKV5インデックス読み込み)", kSystemReason)
MIROHA_MESSAGE(pakV5IndexPurposeIndex, "pak.v5.index.purpose.index",
               "インデックス領域(PAKV5インデックス読み込み)", kPurpose)
MIROHA_MESSAGE(pakV5IndexSeekIndex, "pak.v5.index.seek-index",
               "インデックス位置までシークできない(PAKV5インデックス読み込み)", 0)
MIROHA_MESSAGE(pakV5IndexRead, "pak.v5.index.read",
               "インデックスが読み込めない(PAKV5インデックス読み込み)", kSystemReason)
MIROHA_MESSAGE(pakV5IndexPurposePacked, "pak.v5.index.purpose.packed",
               "圧縮インデックス領域(PAKV5インデックス読み込み)", kPurpose)
MIROHA_MESSAGE(pakV5IndexReadPacked, "pak.v5.index.read-packed",
               "圧縮インデックスが読み込めない(PAKV5インデックス読み込み)", kSystemReason)
MIROHA_MESSAGE(pakV5IndexDecode, "pak.v5.index.decode",
               "LZデコードエラー(PAKV5インデックス読み込み)", 0)
MIROHA_MESSAGE(pakV5IndexRestore, "pak.v5.index.restore",
               "ストリーム位置復元エラー(PAKV5インデックス読み込み)", 0)

MIROHA_MESSAGE(pakV5DataInvalidIndex, "pak.v5.data.invalid-index",
               "指定されたファイル番号は無効です(PAKV5データ展開)", 0)
MIROHA_MESSAGE(pakV5DataSeek, "pak.v5.data.seek",
               "データ位置までシークできない(PAKV5データ展開)", 0)
MIROHA_MESSAGE(pakV5DataPurposeData, "pak.v5.data.purpose.data",
               "データ読み込み領域(PAKV5データ展開)", kPurpose)
MIROHA_MESSAGE(pakV5DataRead, "pak.v5.data.read",
               "データ読み込みエラー(PAKV5データ展開)", kSystemReason)
MIROHA_MESSAGE(pakV5DataStream, "pak.v5.data.stream",
               "出力ストリームの作成エラー(PAKV5データ展開)", 0)

MIROHA_MESSAGE(pakV4IndexSeekStart, "pak.v4.index.seek-start",
               "ストリーム位置初期化エラー(PAKV4インデックス読み込み)", 0)
MIROHA_MESSAGE(pakV4IndexHeader, "pak.v4.index.header",
               "ヘッダが読み込めない(PAKV4インデックス読み込み)", kSystemReason)
MIROHA_MESSAGE(pakV4IndexPurposeIndex, "pak.v4.index.purpose.index",
               "インデックス領域(PAKV4インデックス読み込み)", kPurpose)
MIROHA_MESSAGE(pakV4IndexSeekIndex, "pak.v4.index.seek-index",
               "インデックス位置までシークできない(PAKV4インデックス読み込み)", 0)
MIROHA_MESSAGE(pakV4IndexRead, "pak.v4.index.read",
               "インデックスが読み込めない(PAKV4インデックス読み込み)", kSystemReason)
MIROHA_MESSAGE(pakV4IndexPurposePacked, "pak.v4.index.purpose.packed",
               "圧縮インデックス領域(PAKV4インデックス読み込み)", kPurpose)
MIROHA_MESSAGE(pakV4IndexReadPacked, "pak.v4.index.read-packed",
               "圧縮インデックスが読み込めない(PAKV4インデックス読み込み)", kSystemReason)
MIROHA_MESSAGE(pakV4IndexDecode, "pak.v4.index.decode",
               "LZデコードエラー(PAKV4インデックス読み込み)", 0)
MIROHA_MESSAGE(pakV4IndexRestore, "pak.v4.index.restore",
               "ストリーム位置復元エラー(PAKV4インデックス読み込み)", 0)

MIROHA_MESSAGE(pakV4DataInvalidIndex, "pak.v4.data.invalid-index",
               "指定されたファイル番号は無効です(PAKV4データ展開)", 0)
MIROHA_MESSAGE(pakV4DataSeek, "pak.v4.data.seek",
               "データ位置までシークできない(PAKV4データ展開)", 0)
MIROHA_MESSAGE(pakV4DataPurposeData, "pak.v4.data.purpose.data",
               "データ読み込み領域(PAKV4データ展開)", kPurpose)
MIROHA_MESSAGE(pakV4DataRead, "pak.v4.data.read",
               "データ読み込みエラー(PAKV4データ展開)", kSystemReason)
MIROHA_MESSAGE(pakV4DataStream, "pak.v4.data.stream",
               "出力ストリームの作成エラー(PAKV4データ展開)", 0)

MIROHA_MESSAGE(grpDecoderSizePosition, "grp.decoder.size-position",
               "ストリームからのサイズ、 位置取得エラー(GRPデコーダオブジェクト作成)", 0)
MIROHA_MESSAGE(grpDecoderPositionInvalid, "grp.decoder.position-invalid",
               "ストリーム位置が不正(GRPデコーダオブジェクト作成)", 0)
MIROHA_MESSAGE(grpDecoderPurposeDecoder, "grp.decoder.purpose.decoder",
               "GRPデコーダオブジェクト領域(GRPデコーダオブジェクト作成)", kPurpose)
MIROHA_MESSAGE(grpDecoderPurposeName, "grp.decoder.purpose.name",
               "ファイル名領域(GRPデコーダオブジェクト作成)", kPurpose)
MIROHA_MESSAGE(grpDecoderRestore, "grp.decoder.restore",
               "ストリーム位置復元エラー(GRPデコーダオブジェクト作成)", 0)
MIROHA_MESSAGE(grpDecoderDestroyRestore, "grp.decoder.destroy-restore",
               "ストリームの位置復元に失敗(GRPデコーダ削除)", 0)

MIROHA_MESSAGE(grpDetectSeek, "grp.detect.seek",
               "ストリーム位置初期化エラー(GRP対応判定)", 0)
MIROHA_MESSAGE(grpDetectHeader, "grp.detect.header",
               "ヘッダが読み込めない(GRP対応判定)", kSystemReason)
MIROHA_MESSAGE(grpDetectPurposePacked, "grp.detect.purpose.packed",
               "圧縮データ領域(GRP対応判定)", kPurpose)
MIROHA_MESSAGE(grpDetectReadPacked, "grp.detect.read-packed",
               "圧縮データ読み込みエラー(GRP対応判定)", kSystemReason)
MIROHA_MESSAGE(grpDetectRestore, "grp.detect.restore",
               "ストリーム位置復元エラー(GRP対応判定)", 0)

MIROHA_MESSAGE(grpDecodeInvalidIndex, "grp.decode.invalid-index",
               "指定されたファイル番号は無効です(GRPデータ展開)", 0)
MIROHA_MESSAGE(grpDecodeSeek, "grp.decode.seek",
               "データ位置までシークできない(GRPデータ展開)", 0)
MIROHA_MESSAGE(grpDecodeHeader, "grp.decode.header",
               "ヘッダが読み込めない(GRPデータ展開)", kSystemReason)
MIROHA_MESSAGE(grpDecodePurposeBitmap, "grp.decode.purpose.bitmap",
               "展開先ビットマップ領域(GRPデータ展開)", kPurpose)
MIROHA_MESSAGE(grpDecodePurposeSource, "grp.decode.purpose.source",
               "展開元データ領域(GRPデータ展開)", kPurpose)
MIROHA_MESSAGE(grpDecodeReadSource, "grp.decode.read-source",
               "展開元データが読み込めない(GRPデータ展開)", kSystemReason)
MIROHA_MESSAGE(grpDecodeFailed, "grp.decode.failed",
               "データのデコードに失敗(GRPデータ展開)", 0)
MIROHA_MESSAGE(grpDecodePalette, "grp.decode.palette",
               "パレット読み込みエラー(GRPデータ展開)", kSystemReason)
MIROHA_MESSAGE(grpDecodeScanLine, "grp.decode.scan-line",
               "スキャンライン読み込みエラー(GRPデータ展開)", kSystemReason)
MIROHA_MESSAGE(grpDecodeStream, "grp.decode.stream",
               "出力ストリームの作成エラー(GRPデータ展開)", 0)

MIROHA_MESSAGE(grpExtractPurposeExtractor, "grp.extract.purpose.extractor",
               "展開オブジェクト領域(GRP展開オブジェクト作成)", kPurpose)
MIROHA_MESSAGE(grpExtractNoName, "grp.extract.no-name",
               "ファイル名が取得できません(GRP展開)", 0)
MIROHA_MESSAGE(grpExtractPushName, "grp.extract.push-name",
               "エラーファイル名設定エラー(GRP展開)", 0)
MIROHA_MESSAGE(grpExtractOutput, "grp.extract.output",
               "データの出力エラー(GRP展開)", 0)
MIROHA_MESSAGE(grpExtractPopName, "grp.extract.pop-name",
               "エラーファイル名の復元に失敗しました(GRP展開)", 0)

MIROHA_MESSAGE(pakWriteVersion, "pak.write.version",
               "PAKのバージョンは4か5です(PAK書き込み)", 0)
MIROHA_MESSAGE(pakWriteNoEntries, "pak.write.no-entries",
               "書き込むファイルがありません(PAK書き込み)", 0)
MIROHA_MESSAGE(pakWriteTooManyEntries, "pak.write.too-many-entries",
               "ファイル数がPAKに格納できる数を超えています(PAK書き込み)", 0)
MIROHA_MESSAGE(pakWriteNameTooLong, "pak.write.name-too-long",
               "ファイル名が64バイトを超えています(PAK書き込み)", 0)
MIROHA_MESSAGE(pakWriteNoData, "pak.write.no-data",
               "サイズが0でないファイルがありません(PAK書き込み)", 0)
MIROHA_MESSAGE(pakWriteTooLarge, "pak.write.too-large",
               "アーカイブが4GiB以上になります(PAK書き込み)", 0)
MIROHA_MESSAGE(pakWritePurposeIndex, "pak.write.purpose.index",
               "インデックス領域(PAK書き込み)", kPurpose)
MIROHA_MESSAGE(pakWritePurposePacked, "pak.write.purpose.packed",
               "圧縮インデックス領域(PAK書き込み)", kPurpose)
MIROHA_MESSAGE(pakWritePurposeCopy, "pak.write.purpose.copy",
               "データ転送領域(PAK書き込み)", kPurpose)
MIROHA_MESSAGE(pakWriteOpenFailed, "pak.write.open-failed",
               "データを開けません(PAK書き込み)", kSystemReason)
MIROHA_MESSAGE(pakWriteReadFailed, "pak.write.read-failed",
               "データ読み込みエラー(PAK書き込み)", kSystemReason)
MIROHA_MESSAGE(pakWriteWriteFailed, "pak.write.write-failed",
               "データ書き込みエラー(PAK書き込み)", kSystemReason)

MIROHA_MESSAGE(grpEncodeNotBitmap, "grp.encode.not-bitmap",
               "ビットマップではありません(GRP書き込み)", 0)
MIROHA_MESSAGE(grpEncodeDepth, "grp.encode.depth",
               "GRPの色数は8、24、32ビットのいずれかです(GRP書き込み)", 0)
MIROHA_MESSAGE(grpEncodeNotPaletted, "grp.encode.not-paletted",
               "パレットのない画像は8ビットGRPにできません(GRP書き込み)", 0)
MIROHA_MESSAGE(grpEncodePaletteTooLarge, "grp.encode.palette-too-large",
               "パレットが256色を超えています(GRP書き込み)", 0)
MIROHA_MESSAGE(grpEncodeTooLarge, "grp.encode.too-large",
               "画像が大きすぎてGRPに格納できません(GRP書き込み)", 0)
MIROHA_MESSAGE(grpEncodeConvertFailed, "grp.encode.convert-failed",
               "ビットマップの変換に失敗(GRP書き込み)", 0)
MIROHA_MESSAGE(grpEncodePurposePixels, "grp.encode.purpose.pixels",
               "画素データ領域(GRP書き込み)", kPurpose)
MIROHA_MESSAGE(grpEncodePurposePacked, "grp.encode.purpose.packed",
               "圧縮データ領域(GRP書き込み)", kPurpose)
MIROHA_MESSAGE(grpEncodeWriteFailed, "grp.encode.write-failed",
               "データ書き込みエラー(GRP書き込み)", kSystemReason)

MIROHA_MESSAGE(pngReadSizePosition, "png.read.size-position",
               "ストリームからのサイズ、 位置取得エラー(PNG読み込み)", 0)
MIROHA_MESSAGE(pngReadNotPng, "png.read.not-png",
               "PNGファイルではありません(PNG読み込み)", 0)
MIROHA_MESSAGE(pngReadDamaged, "png.read.damaged",
               "PNGファイルが壊れています(PNG読み込み)", 0)
MIROHA_MESSAGE(pngReadReadFailed, "png.read.read-failed",
               "データ読み込みエラー(PNG読み込み)", kSystemReason)
MIROHA_MESSAGE(pngReadTooLarge, "png.read.too-large",
               "画像が大きすぎます(PNG読み込み)", 0)
MIROHA_MESSAGE(pngReadLibrary, "png.read.library",
               "PNGライブラリの初期化に失敗(PNG読み込み)", 0)
MIROHA_MESSAGE(pngReadPurposeBitmap, "png.read.purpose.bitmap",
               "ビットマップ領域(PNG読み込み)", kPurpose)
MIROHA_MESSAGE(pngReadPurposeRows, "png.read.purpose.rows",
               "行ポインタ領域(PNG読み込み)", kPurpose)
MIROHA_MESSAGE(pngReadRestore, "png.read.restore",
               "ストリーム位置復元エラー(PNG読み込み)", 0)

MIROHA_MESSAGE(outputRawSizePosition, "output.raw.size-position",
               "入力ストリームからサイズ、 位置の取得エラー(ファイル出力)", 0)
MIROHA_MESSAGE(outputRawOffsetBeyondSize, "output.raw.offset-beyond-size",
               "入力ストリームのオフセットがサイズを超えている(ファイル出力)", 0)
MIROHA_MESSAGE(outputRawStream, "output.raw.stream",
               "出力ストリームの構築エラー(ファイル出力)", 0)
MIROHA_MESSAGE(outputRawPngCheck, "output.raw.png-check",
               "PNGチェック時のエラー(ファイル出力)", 0)
MIROHA_MESSAGE(outputRawOggCheck, "output.raw.ogg-check",
               "Oggチェック時のエラー(ファイル出力)", 0)
MIROHA_MESSAGE(outputRawWaveCheck, "output.raw.wave-check",
               "RIFF-WAVEチェック時のエラー(ファイル出力)", 0)
MIROHA_MESSAGE(outputRawBitmapCheck, "output.raw.bitmap-check",
               "ビットマップチェック時のエラー(ファイル出力)", 0)
MIROHA_MESSAGE(outputRawPurposeCopy, "output.raw.purpose.copy",
               "ストリームコピー領域(ファイル出力)", kPurpose)
MIROHA_MESSAGE(outputRawNameFailed, "output.raw.name-failed",
               "出力ファイル名の生成エラー(ファイル出力)", kSystemReason)
MIROHA_MESSAGE(outputRawCreateFailed, "output.raw.create-failed",
               "出力ファイル作成エラー(ファイル出力)/%s", kSystemReason)
MIROHA_MESSAGE(outputRawReadFailed, "output.raw.read-failed",
               "入力ストリームからの読み込みエラー(ファイル出力)", kSystemReason)
MIROHA_MESSAGE(outputRawWriteFailed, "output.raw.write-failed",
               "出力ストリームへの書き込みエラー(ファイル出力)", kSystemReason)

MIROHA_MESSAGE(outputImageStream, "output.image.stream",
               "出力ファイルストリームの構築エラー(画像出力)", 0)
MIROHA_MESSAGE(outputImageAlphaCheck, "output.image.alpha-check",
               "ビットマップ内のアルファチャネル存在確認時のエラー(画像出力)", 0)
MIROHA_MESSAGE(outputImagePathFailed, "output.image.path-failed",
               "出力パスの確定エラー(画像出力)", kSystemReason)
MIROHA_MESSAGE(outputImageOpenFailed, "output.image.open-failed",
               "出力ファイルストリームのオープンエラー(画像出力): %s", kSystemReason)
MIROHA_MESSAGE(outputImageWriteFailed, "output.image.write-failed",
               "ストリームへの出力エラー(画像出力): %s", kSystemReason)

// Texts any format can use: the label of its row goes where "%s" stands.
MIROHA_MESSAGE(sourceSizePosition, "source.size-position",
               "ストリームからのサイズ、 位置取得エラー(%sデコーダオブジェクト作成)", 0)
MIROHA_MESSAGE(sourcePositionInvalid, "source.position-invalid",
               "ストリーム位置が不正(%sデコーダオブジェクト作成)", 0)
MIROHA_MESSAGE(sourcePurposeDecoder, "source.purpose.decoder",
               "%sデコーダオブジェクト領域(%sデコーダオブジェクト作成)", kPurpose)
MIROHA_MESSAGE(sourcePurposeName, "source.purpose.name",
               "ファイル名領域(%sデコーダオブジェクト作成)", kPurpose)
MIROHA_MESSAGE(sourceRestore, "source.restore",
               "ストリーム位置復元エラー(%sデコーダオブジェクト作成)", 0)
MIROHA_MESSAGE(sourceDestroyRestore, "source.destroy-restore",
               "ストリーム位置の復元に失敗(%sデコーダ削除)", 0)
MIROHA_MESSAGE(sourceReadFailed, "source.read-failed",
               "データ読み込みエラー(%sデータ展開)", kSystemReason)
MIROHA_MESSAGE(sourceDecodeFailed, "source.decode-failed",
               "データのデコードに失敗(%sデータ展開)", 0)
MIROHA_MESSAGE(walkPurposeExtractor, "walk.purpose.extractor",
               "展開オブジェクト領域(%s展開オブジェクト作成)", kPurpose)
MIROHA_MESSAGE(walkNoName, "walk.no-name",
               "ファイル名が取得できません(%s展開)", 0)
MIROHA_MESSAGE(walkPushName, "walk.push-name",
               "エラーファイル名設定エラー(%s展開)", 0)
MIROHA_MESSAGE(walkAppendSubdirectory, "walk.append-subdirectory",
               "追加相対ディレクトリ設定エラー(%s展開)", 0)
MIROHA_MESSAGE(walkPopSubdirectory, "walk.pop-subdirectory",
               "追加相対パスの復元に失敗しました(%s展開)", 0)
MIROHA_MESSAGE(walkOutput, "walk.output",
               "データの出力エラー(%s展開)", 0)
MIROHA_MESSAGE(walkPopName, "walk.pop-name",
               "エラーファイル名の復元に失敗しました(%s展開)", 0)
// The bomb guard: a picture whose decoded size is far beyond its stored
// size, and an archive whose index is larger than its bytes can hold, are
// written as stored. Two values: the decoded size, the stored size.
MIROHA_MESSAGE(walkExpansionKept, "walk.expansion-kept",
               "%s に展開されます(格納サイズ %s)。格納されたまま書き出しました(--no-bomb-guard で変換します)", 0)
MIROHA_MESSAGE(walkIndexExpansionKept, "walk.index-expansion-kept",
               "インデックスが %s に展開されます(格納サイズ %s)。収まらないため格納されたまま書き出しました", 0)
// An entry whose stored name names no file (".", "..", "a/"): written under
// the name of an unnamed entry, the argument.
MIROHA_MESSAGE(walkUnusableName, "walk.unusable-name",
               "格納名がファイル名になりません。%s として書き出しました", 0)
// A note, no failure: an entry whose header claims a picture that its
// format refused (the reason follows), written unchanged.
MIROHA_MESSAGE(walkDamagedPictureKept, "walk.damaged-picture-kept",
               "壊れた画像のようです。格納されたまま書き出しました", 0)
MIROHA_MESSAGE(outputRawContentCheck, "output.raw.content-check",
               "%sチェック時のエラー(ファイル出力)", 0)

// Why a format refused a file none took, said after "unsupported file" by
// the front ends. A frame names the format the file most likely is and has
// "%s" where the reason goes; a reason may have "%s" for a number.
MIROHA_MESSAGE(refusalPakV5, "refusal.pak-v5",
               "署名からはPAKバージョン5のアーカイブですが、%s", kRefusal)
MIROHA_MESSAGE(refusalPakV4, "refusal.pak-v4",
               "ヘッダからはPAKバージョン4のアーカイブのようですが、%s", kRefusal)
MIROHA_MESSAGE(refusalGrp, "refusal.grp",
               "ヘッダからはGRP画像のようですが、%s", kRefusal)
MIROHA_MESSAGE(refusalPakVersion, "refusal.pak.version",
               "バージョン欄が %s です", kRefusal)
MIROHA_MESSAGE(refusalPakNoRecords, "refusal.pak.no-records",
               "インデックスにレコードがありません", kRefusal)
MIROHA_MESSAGE(refusalPakTooManyRecords, "refusal.pak.too-many-records",
               "インデックスが収まりきらない数のレコード (%s 個) を持つとしています", kRefusal)
MIROHA_MESSAGE(refusalPakPastEnd, "refusal.pak.past-end",
               "インデックスかデータの位置がファイルの終わりより後ろです (ファイルが途中で切れています)",
               kRefusal)
MIROHA_MESSAGE(refusalPakInsideHeader, "refusal.pak.inside-header",
               "インデックスかデータの位置がヘッダの中です", kRefusal)
MIROHA_MESSAGE(refusalPakIndexCut, "refusal.pak.index-cut",
               "インデックスがファイルの終わりを越えています (ファイルが途中で切れています)", kRefusal)
MIROHA_MESSAGE(refusalPakIndexOverlapsData, "refusal.pak.index-overlaps-data",
               "インデックスがデータ領域に重なっています", kRefusal)
MIROHA_MESSAGE(refusalPakIndexShort, "refusal.pak.index-short",
               "圧縮インデックスを展開してもレコードが足りません", kRefusal)
MIROHA_MESSAGE(refusalPakIndexLeftover, "refusal.pak.index-leftover",
               "圧縮インデックスの %s バイトが使われずに残ります", kRefusal)
MIROHA_MESSAGE(refusalPakEntryPastEnd, "refusal.pak.entry-past-end",
               "エントリ %s がファイルの終わりを越えています (ファイルが途中で切れています)", kRefusal)
MIROHA_MESSAGE(refusalPakEntriesOverflow, "refusal.pak.entries-overflow",
               "エントリの大きさの合計がデータ領域より大きく、エントリがインデックスに重なっています",
               kRefusal)
MIROHA_MESSAGE(refusalPakUnclaimed, "refusal.pak.unclaimed",
               "データ領域の %s バイトがどのエントリのものでもありません", kRefusal)
MIROHA_MESSAGE(refusalPakAllEmpty, "refusal.pak.all-empty",
               "インデックスのレコードがすべて空です", kRefusal)
MIROHA_MESSAGE(refusalGrpCut, "refusal.grp.cut",
               "画素データが途中で切れています (あと %s バイト必要です)", kRefusal)
MIROHA_MESSAGE(refusalGrpTrailing, "refusal.grp.trailing",
               "画像データの後ろに %s バイトの余分なデータがあります", kRefusal)
MIROHA_MESSAGE(refusalGrpTooLarge, "refusal.grp.too-large",
               "画素データが 4GiB を超えるとしています", kRefusal)
MIROHA_MESSAGE(refusalGrpExpandsShort, "refusal.grp.expands-short",
               "圧縮された画素データを展開しても画素が足りません", kRefusal)
MIROHA_MESSAGE(refusalGrpLeftover, "refusal.grp.leftover",
               "圧縮された画素データの %s バイトが使われずに残ります", kRefusal)
