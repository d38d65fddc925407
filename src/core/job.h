// The conversion job: walks the selected input files in order and offers each
// to the PAK decoder and then to the GRP decoder, writing output below the
// base directory and reporting through the request's sink and status.
#pragma once

#include <cstdint>

#include "core/extractor.h"
#include "core/file_list.h"
#include "core/reporting.h"

namespace miroha {

class PathManager;

// The decoders a job offers each input file to, in this order.
struct DecoderTable {
  DecoderConstructor pak;
  DecoderConstructor grp;
};

// The table of the real decoders.
const DecoderTable& standardDecoders();

struct JobRequest {
  StatusContext* status;  // owned
  ProgressSink* sink;     // owned, all slots bound by the front end
  FileList files;
  // Optional, owned: the directory output goes below. Null means the
  // executable's directory.
  char* baseDirectory;
  // Optional, not owned: the decoders to try; null means standardDecoders().
  const DecoderTable* decoders;
};

// A cleared request on the heap (memAlloc) with an empty file list; null when
// memory runs out. The caller fills status, sink and files.
JobRequest* createJobRequest();
// Frees what a request holds and the record, for a request that never ran.
void destroyJobRequest(JobRequest* request);

// The job itself: runs every step, calls finished as its last callback, then
// destroys the sink and frees the request. It owns the request from its first
// step on.
void runConversionJob(JobRequest* request);

// Sets the base directory of `pathManager` to the executable's directory; 1 on
// success.
int32_t setBaseToExeDirectory(PathManager* pathManager);

// The job's own messages.
namespace job_messages {
inline constexpr char kPathManagerInit[] = "パス管理オブジェクトの初期化に失敗しました(抽出スレッド最上位)";
inline constexpr char kExeDirectory[] =
    "実行ファイルの置かれているディレクトリの取得に失敗しました(抽出スレッド最上位)";
inline constexpr char kAborted[] = "ユーザによる中断が発生しました";
inline constexpr char kInputPathMemory[] =
    "入力ファイルパス用のメモリが確保できませんでした(抽出スレッド最上位)";
inline constexpr char kFileStream[] = "ファイルストリームが作成できませんでした(抽出スレッド最上位)";
inline constexpr char kOpenFailed[] = "ファイルが開けませんでした(抽出スレッド最上位)";
inline constexpr char kErrorName[] = "エラーファイル名の設定に失敗しました(抽出スレッド最上位)";
inline constexpr char kArchiveDirectory[] =
    "アーカイブ用相対ディレクトリの設定に失敗しました(抽出スレッド最上位)";
inline constexpr char kRelativeDirectory[] = "相対ディレクトリの設定に失敗しました(抽出スレッド最上位)";
inline constexpr char kUnsupported[] = "対応していないファイルです";
inline constexpr char kConvertDirectory[] = "convert";
}  // namespace job_messages

}  // namespace miroha
