/*
 * Walks a PAK archive entry by entry and recurses into archives found inside it.
 * createPakExtractor joins a PakDecoder to a PakExtractor; extract names and opens each entry, and
 * offerEntry tries the possible formats, calling createPakExtractor again for a nested archive.
 * Nested levels share one path manager, sink and status, so a level must pop what it pushes on the
 * name and subdirectory stacks. The error held in status also steers the flow: a null extractor
 * without an error means "try the next format", while a recorded error ends the entry.
 */
#include "decoders/pak_extract.h"

#include "core/memory.h"
#include "core/reporting.h"
#include "decoders/decoder_extractor.h"
#include "decoders/entry_data.h"
#include "decoders/grp.h"
#include "decoders/pak.h"
#include "io/path_manager.h"
#include "output/raw_output.h"

namespace miroha {

namespace pak_extract_messages {
const char kNestingTooDeep[] = "アーカイブの入れ子が深すぎます(PAK展開)";
}

namespace {

constexpr char kExtractorArea[] = "展開オブジェクト領域(PAK展開オブジェクト作成)";
constexpr char kNoName[] = "ファイル名が取得できません(PAK展開)";
constexpr char kPushNameError[] = "エラーファイル名設定エラー(PAK展開)";
constexpr char kAppendSubdirectoryError[] = "追加相対ディレクトリ設定エラー(PAK展開)";
constexpr char kPopSubdirectoryError[] = "追加相対パスの復元に失敗しました(PAK展開)";
constexpr char kOutputError[] = "データの出力エラー(PAK展開)";
constexpr char kPopNameError[] = "エラーファイル名の復元に失敗しました(PAK展開)";

class PakExtractor final : public DecoderExtractor<PakDecoder, destroyPakDecoder> {
 public:
  int32_t extract(PathManager* pathManager, ProgressSink* sink, StatusContext* status) override;

 private:
  // Offers one opened entry to a nested archive, the picture decoder and the
  // raw output. `subdirectoryPushes` counts what is still pushed for it;
  // `held` keeps an extractor whose walk ended, for the caller to destroy.
  void offerEntry(const char* name, const EntryData& data, const FileTime* time,
                  PathManager* pathManager, ProgressSink* sink, StatusContext* status,
                  uint32_t* subdirectoryPushes, ExtractorPtr* held);
};

// Pops `*pushes` subdirectories; false (with the message recorded) when one
// cannot be popped.
bool popSubdirectories(PathManager* pathManager, uint32_t* pushes, StatusContext* status) {
  // The count drops only after a successful pop, so after a failure it still tells what is left,
  // and a second call for the same entry does nothing once it is 0.
  for (; *pushes > 0; --*pushes) {
    if (!pathManager->popSubdirectory()) {
      reportError(status, kPopSubdirectoryError);
      return false;
    }
  }
  return true;
}

bool popNames(uint32_t* pushes, StatusContext* status) {
  for (; *pushes > 0; --*pushes) {
    if (!popName(status)) {
      reportError(status, kPopNameError);
      return false;
    }
  }
  return true;
}

void PakExtractor::offerEntry(const char* name, const EntryData& data, const FileTime* time,
                              PathManager* pathManager, ProgressSink* sink, StatusContext* status,
                              uint32_t* subdirectoryPushes, ExtractorPtr* held) {
  ExtractorPtr nested = createPakExtractor(name, data.stream, data.size, time, status);
  if (nested != nullptr) {
    // The subdirectory stack holds one level per archive entry on the way
    // down to this one.
    if (pathManager->subdirectoryTop > kMaxArchiveNesting) {
      // The depth is tested only after the entry has proved to be an archive, so the limit does
      // not stop pictures or plain entries.
      destroyExtractor(nested, status);
      reportError(status, pak_extract_messages::kNestingTooDeep);
      return;
    }
    if (nested->extract(pathManager, sink, status)) {
      *held = std::move(nested);
      return;
    }
    destroyExtractor(nested, status);
  }
  // Reached when no nested archive was made or its walk failed. Only with no error recorded is the
  // entry offered to the other formats.
  if (hasError(status)) return;
  // Pictures and plain entries are written in the archive's own directory.
  if (!popSubdirectories(pathManager, subdirectoryPushes, status)) return;
  ExtractorPtr picture = createGrpExtractor(name, data.stream, data.size, time, status);
  if (picture != nullptr) {
    if (picture->extract(pathManager, sink, status)) {
      *held = std::move(picture);
      return;
    }
    destroyExtractor(picture, status);
  }
  if (hasError(status)) return;
  if (!writeRawEntry(pathManager, name, data.stream, data.size, time, sink, status)) {
    reportError(status, kOutputError);
  }
}

int32_t PakExtractor::extract(PathManager* pathManager, ProgressSink* sink, StatusContext* status) {
  if (pathManager == nullptr || sink == nullptr || decoder_ == nullptr) return 0;
  const uint32_t count = decoder_->entryCount(decoder_);
  // A nested archive adds its own count to the same sink: 3 entries, one of them an archive of 5,
  // bring the total to 8.
  addTotalEntries(sink, count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t namePushes = 0;
    uint32_t subdirectoryPushes = 0;
    waitWhilePaused(sink);
    // An error left from the previous entry would make offerEntry take "not an archive" for a
    // failed read.
    clearError(status);
    if (isCancelled(sink)) {
      // Counts the skipped entries as done so that the totals meet: cancelled at i = 4 of 10, the
      // remaining 6 are added.
      addDoneEntries(sink, count - i);
      return 1;
    }
    EntryData data;
    ExtractorPtr held;
    MemPtr<char> name(decoder_->entryName(decoder_, i));
    if (name == nullptr) {
      reportError(status, kNoName);
    } else if (!pushChildName(status, name.get())) {
      reportError(status, kPushNameError);
    } else {
      ++namePushes;
      FileTime time{};
      const bool hasTime = decoder_->entryTime(decoder_, &time, i) != 0;
      if (decoder_->openEntryData(decoder_, i, &data, status)) {
        if (!pathManager->appendSubdirectory(name.get())) {
          reportError(status, kAppendSubdirectoryError);
        } else {
          ++subdirectoryPushes;
          offerEntry(name.get(), data, hasTime ? &time : nullptr, pathManager, sink, status,
                     &subdirectoryPushes, &held);
        }
      }
    }
    addDoneEntries(sink, 1);
    // The held extractor works on data.stream without owning it, so it goes before data.clear().
    // It also goes before the error test, so that a failure to put the stream back is logged with
    // this entry.
    destroyExtractor(held, status);
    if (hasError(status)) logStatus(sink, status);
    data.clear();
    name.reset();
    // Both stacks are balanced before the next entry; failing that, the walk
    // cannot go on.
    if (!popSubdirectories(pathManager, &subdirectoryPushes, status)) {
      // The name is still popped, although the walk ends here, to leave the caller's name stack
      // balanced where possible.
      popNames(&namePushes, status);
      return 0;
    }
    if (!popNames(&namePushes, status)) return 0;
  }
  // Entry failures are already logged; left in status, the last one would be logged again by an
  // enclosing archive's walk.
  clearError(status);
  return 1;
}

}  // namespace

ExtractorPtr createPakExtractor(const char* name, Stream* stream, uint64_t length,
                                const FileTime* time, StatusContext* status) {
  return createDecoderExtractor<PakExtractor>(createPakDecoder, kExtractorArea, name, stream,
                                              length, time, status);
}

}  // namespace miroha
