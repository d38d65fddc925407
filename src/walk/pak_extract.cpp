/*
 * Ties the PAK decoder, its error texts and the archive steps of the walk's rules into one
 * constructor.
 */
#include "walk/pak_extract.h"

#include "formats/pak/pak.h"
#include "walk/source_extractor.h"

namespace miroha {
namespace {

// Both directory texts are set here, since a nested archive is unpacked into a subdirectory of its
// own.
const WalkTexts kPakWalkTexts = {
    "ファイル名が取得できません(PAK展開)",
    "エラーファイル名設定エラー(PAK展開)",
    "追加相対ディレクトリ設定エラー(PAK展開)",
    "追加相対パスの復元に失敗しました(PAK展開)",
    "データの出力エラー(PAK展開)",
    "エラーファイル名の復元に失敗しました(PAK展開)",
};

const SourceWalk kPakWalk = {&kPakWalkTexts, &WalkRules::archiveEntries,
                             "展開オブジェクト領域(PAK展開オブジェクト作成)"};

}  // namespace

ExtractorPtr createPakExtractor(const char* name, Stream* stream, uint64_t length,
                                const FileTime* time, StatusContext* status) {
  return createSourceExtractor(createPakDecoder, kPakWalk, name, stream, length, time, status);
}

}  // namespace miroha
