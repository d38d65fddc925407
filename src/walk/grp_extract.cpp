/*
 * Ties the GRP decoder, its error texts and the picture steps of the walk's rules into one
 * constructor.
 */
#include "walk/grp_extract.h"

#include "formats/grp/grp.h"
#include "walk/source_extractor.h"

namespace miroha {
namespace {

// A picture holds no subdirectories; its directory texts are never recorded.
const WalkTexts kGrpWalkTexts = {
    "ファイル名が取得できません(GRP展開)",
    "エラーファイル名設定エラー(GRP展開)",
    nullptr,
    nullptr,
    "データの出力エラー(GRP展開)",
    "エラーファイル名の復元に失敗しました(GRP展開)",
};

// A pointer to member, not the steps themselves, so it can be applied to whichever WalkRules a
// context brings.
const SourceWalk kGrpWalk = {&kGrpWalkTexts, &WalkRules::pictureEntries,
                             "展開オブジェクト領域(GRP展開オブジェクト作成)"};

}  // namespace

ExtractorPtr createGrpExtractor(const char* name, Stream* stream, uint64_t length,
                                const FileTime* time, StatusContext* status) {
  return createSourceExtractor(createGrpDecoder, kGrpWalk, name, stream, length, time, status);
}

}  // namespace miroha
