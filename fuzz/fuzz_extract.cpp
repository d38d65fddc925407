// The whole extraction of an archive (or picture) on any bytes: no crash, and
// nothing written outside the output directory. Each run empties it again.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "walk/entry_selection.h"
#include "walk/entry_walk.h"

#include "output/image_encoders.h"
#include "walk/source_extractor.h"
#include "fuzz_support.h"
#include "io/path_manager.h"
#include "platform/encoding.h"

namespace {

// The picture format the input's last byte chooses: bmp, png or png-alpha.
miroha::OutputOptions chosenOptions(const uint8_t* data, size_t size) {
  miroha::OutputOptions options;
  const std::vector<std::string> names = miroha::imageFormatNames();
  // The last byte modulo the number of names picks the format: with three names, a last byte of
  // 200 gives 200 % 3 = 2, the third name. Empty input takes index 0, since data[size - 1] would
  // then read outside the buffer.
  miroha::chooseImageFormat(names[size > 0 ? data[size - 1] % names.size() : 0], &options);
  return options;
}

// The process id keeps fuzzing processes that run side by side in separate trees, which matters
// because each run deletes the whole tree. The path is built on the first call and kept.
const std::filesystem::path& workRoot() {
  static const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("miroha-fuzz-" + std::to_string(getpid()));
  return root;
}

// Every file or directory below the work root must be below root/out.
void requireEverythingInside() {
  const std::filesystem::path out = workRoot() / "out";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(workRoot())) {
    const std::filesystem::path& path = entry.path();
    if (path == out) continue;
    // Compares path text only. For root/x the result is ../x, whose first element aborts the run,
    // while root/out/a gives a and passes.
    const auto relative = path.lexically_relative(out);
    if (relative.empty() || *relative.begin() == "..") std::abort();
  }
}

// The walk's calls to an observer come in nested pairs, entries inside.
class BalancedWalk final : public miroha::WalkObserver {
 public:
  ~BalancedWalk() override {
    // Runs when listArchive returns, so a source entered but not left is caught here; an early
    // return leaves the depth at 0.
    if (depth_ != 0) std::abort();
  }
  void sourceEntered(const miroha::EntrySource&, const miroha::WalkContext&) override { ++depth_; }
  void entryWalked(const miroha::WalkedEntry& entry) override {
    // Aborts on an entry reported outside a source, and on a named entry that has no kind though
    // it was neither left nor failed.
    if (depth_ <= 0 || (entry.kind == nullptr && !entry.left && !entry.failed &&
                        entry.name != nullptr)) {
      std::abort();
    }
  }
  void sourceLeft(const miroha::EntrySource&) override {
    // Checked at once, because a leave followed by an enter would bring the sum back to 0 and get
    // past the destructor.
    if (--depth_ < 0) std::abort();
  }

 private:
  int depth_ = 0;
};

// The archive walked as `list --recursive` walks it, with a selection that
// leaves some entries and enters others: nothing is written.
void listArchive(miroha::Stream* stream, miroha::PathManager& pathManager,
                 miroha::StatusContext* status, miroha::ProgressSink* sink) {
  using namespace miroha;
  static constexpr ContentStep kSteps[] = {ContentStep::nestedArchive, ContentStep::identify};
  EntrySelection selection;
  selection.include("*.grp");
  selection.include("*.pak/*");
  selection.exclude("*/[a-m]*");
  BalancedWalk observer;
  WalkRules rules{};
  rules.archiveEntries = ContentSteps{kSteps, std::size(kSteps), false, true};
  // Skips the first element of kSteps, so pictures get identify alone; this depends on the order
  // of that array.
  rules.pictureEntries = ContentSteps{kSteps + 1, 1, false};
  rules.observer = &observer;
  rules.selection = &selection;
  // The extraction before this call shares the status and may have left an error in it.
  clearError(status);
  ExtractorPtr extractor = createExtractor(standardFormat("PAK"), "fuzz.pak", stream, kToEnd, nullptr, status);
  if (extractor == nullptr) return;
  extractor->extract(WalkContext{&pathManager, sink, status, &rules, nullptr});
  destroyExtractor(extractor, status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miroha;
  // Emptying at the start keeps an earlier input's files from being charged to this one, and
  // leaves the output of an aborted run on disk.
  std::filesystem::remove_all(workRoot());
  std::filesystem::create_directories(workRoot() / "out");

  fuzz::StatusOwner owner;
  ProgressSink listener;
  ProgressSink* sink = &listener;
  PathManager pathManager;
  pathManager.init();
  pathManager.setBaseDirectory(platform::toInternal((workRoot() / "out").c_str()).c_str());
  pushName(owner.status, "fuzz.pak");
  pathManager.pushDirectory("fuzz.pak");

  std::vector<uint8_t> bytes(data, data + size);
  StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
  ExtractorPtr extractor =
      createExtractor(standardFormat("PAK"), "fuzz.pak", stream.get(), kToEnd, nullptr, owner.status);
  // GRP is tried only when PAK gave no extractor and no error. The pop makes "convert" replace
  // "fuzz.pak" as the output directory instead of nesting below it.
  if (extractor == nullptr && !hasError(owner.status)) {
    pathManager.popDirectory();
    pathManager.pushDirectory("convert");
    extractor = createExtractor(standardFormat("GRP"), "fuzz.pak", stream.get(), kToEnd, nullptr, owner.status);
  }
  if (extractor != nullptr) {
    WalkContext context{&pathManager, sink, owner.status, nullptr, nullptr};
    context.options = chosenOptions(data, size);
    extractor->extract(context);
    destroyExtractor(extractor, owner.status);
  }
  // Holds whether or not an extractor was made; listArchive walks the same stream next.
  fuzz::requirePosition(stream.get(), 0);
  listArchive(stream.get(), pathManager, owner.status, sink);
  fuzz::requirePosition(stream.get(), 0);
  requireEverythingInside();
  return 0;
}
