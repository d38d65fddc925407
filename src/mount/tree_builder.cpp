#include "mount/tree_builder.h"

#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/reporting.h"
#include "formats/entry_source.h"
#include "io/path_manager.h"
#include "io/stream_window.h"
#include "job/job.h"
#include "output/publish.h"
#include "platform/encoding.h"
#include "walk/entry_plan.h"
#include "walk/entry_walk.h"
#include "walk/recognition_ahead.h"

namespace miroha::mount {
namespace {

constexpr uint64_t kNoOffset = ~uint64_t{0};

// The conversion's steps, with the picture and raw entry steps replaced by
// the inspection that describes what they would write.
constexpr ContentStep kConvertedSteps[] = {ContentStep::nestedArchive, ContentStep::inspect};
// unpack's: every entry as it is stored, a nested archive kept as a file too.
constexpr ContentStep kStoredSteps[] = {ContentStep::storedEntry};

timespec timeOf(const FileTime* time, timespec fallback) {
  return time != nullptr ? fileTimeToTimespec(*time) : fallback;
}

class MountTreeBuilder final : public WalkObserver, public EntryInspector {
 public:
  // `walked` is the table the walk reads: a copy of `rows` (the settings'
  // formats), whose rows the recipes point at instead.
  MountTreeBuilder(const MountTreeSettings& settings, InputFormatTable rows,
                   InputFormatTable walked, MountTree* tree)
      : settings_(settings), rows_(rows), walked_(walked), tree_(tree) {}

  bool taken() const { return taken_; }

  void sourceEntered(const EntrySource& source, const WalkContext& context) override {
    const char* base = context.pathManager->baseDirectory();
    if (base != nullptr) base_ = base;
    // The file itself starts at 0; a nested archive where the entry that
    // holds it starts.
    const uint64_t start = frames_.empty() ? 0 : frames_.back().opened;
    frames_.push_back(Frame{&source, start, kNoOffset});
    taken_ = true;
    tree_->reserve(source.entryCount());
    if (settings_.observer != nullptr) settings_.observer->sourceEntered(source, context);
  }
  void entryOpened(const EntrySource& source, uint32_t index, const EntryData& data) override {
    if (settings_.observer != nullptr) settings_.observer->entryOpened(source, index, data);
    if (frames_.empty() || frames_.back().source != &source) return;
    frames_.back().opened = offsetOf(frames_.back(), index);
  }
  void sourceLeft(const EntrySource& source) override {
    if (!frames_.empty()) frames_.pop_back();
    if (settings_.observer != nullptr) settings_.observer->sourceLeft(source);
  }
  void entryWalked(const WalkedEntry& walked) override {
    if (settings_.observer != nullptr) settings_.observer->entryWalked(walked);
    // A file written as it is stored: unpack's, or an entry convert keeps
    // because it could not be converted.
    if (walked.written == nullptr || frames_.empty()) return;
    const uint64_t offset = offsetOf(frames_.back(), walked.index);
    if (offset == kNoOffset) return;
    FileRecipe recipe;
    recipe.kind = ContentKind::stored;
    recipe.offset = offset;
    recipe.length = walked.size;
    uint64_t size = walked.size;
    // Written as UTF-8 (unpack --text utf-8): its size is known once made.
    if (walked.converted != nullptr) {
      recipe.kind = ContentKind::utf8;
      if (walked.name != nullptr) recipe.fullName = walked.name;
      size = kUnknownSize;
    }
    add(walked.written, size, walked.time, std::move(recipe));
  }

  // What the picture and raw entry steps would make of an entry (the nested
  // archive step came before), with the size where the headers tell it.
  PlanRequest planRequest(InputFormatTable formats) const {
    return PlanRequest{settings_.options, formats, PlanDepth::output, FormatRole::picture};
  }

  bool plansAhead(InputFormatTable formats, PlanRequest* request) const override {
    *request = planRequest(formats);
    return true;
  }

  bool inspect(const EntrySource& source, uint32_t index, const EntryOutput& entry,
               InputFormatTable formats, const Recognised* ahead) override {
    const uint64_t offset = frames_.empty() ? kNoOffset : offsetOf(frames_.back(), index);
    if (offset == kNoOffset || &source != frames_.back().source) return false;
    StreamWindow window;
    if (measureWindow(entry.source, entry.length, &window) != WindowResult::ok) {
      reportError(entry.status, MessageId::outputRawSizePosition);
      return false;
    }
    EntryPlan own;
    const EntryPlan* found = &own;
    bool planned = false;
    uint64_t memory = 0;
    if (ahead != nullptr) {
      found = &ahead->plan;
      planned = ahead->planned;
      memory = ahead->memory;
      copyError(ahead->status.get(), entry.status);
    } else {
      EntryData data;
      data.stream = entry.source;
      data.size = window.length;
      planned = planEntry(data, entry.name, entry.time, planRequest(formats), &own, entry.status);
      seekTo(entry.source, window.start);
      memory = planned ? memoryToReserve(data, settings_.options, formats) : 0;
      seekTo(entry.source, window.start);
    }
    if (!planned) return false;
    const EntryPlan& plan = *found;
    if (plan.kept) {
      // Kept as stored with its line, as convert keeps it: the walk writes
      // it under its own name and the observer adds it.
      plan.kept.report(entry.status);
      return false;
    }
    FileRecipe recipe;
    recipe.offset = offset;
    recipe.length = window.length;
    recipe.memory = memory;
    const ContentPlan& written = plan.written;
    const bool image = written.encoder != nullptr;
    if (plan.role() == FormatRole::picture) {
      recipe.kind = ContentKind::picture;
      recipe.picture = rowOf(plan.format);
    } else if (image) {
      recipe.kind = ContentKind::bitmap;
    } else if (written.asText) {
      recipe.kind = ContentKind::utf8;
    } else {
      // Read straight from the archive: neither name is needed.
      return name(entry, plan.extension(), WrittenKind::stored, written.outputSize,
                  std::move(recipe));
    }
    // What making the file needs: the name its source is given and the one
    // its log lines show.
    recipe.encoder = written.encoder;
    recipe.entryName = entry.name;
    const char* current = currentName(entry.status);
    recipe.fullName = current != nullptr ? current : entry.name;
    return name(entry, plan.extension(),
                image ? WrittenKind::picture
                      : (written.asText ? WrittenKind::text : WrittenKind::stored),
                written.outputSize, std::move(recipe));
  }

 private:
  struct Frame {
    const EntrySource* source;
    uint64_t start;   // the container's first byte in the file
    uint64_t opened;  // the entry being walked, in the file
  };

  // The settings' row that a row of the walk's copy stands for.
  const InputFormat* rowOf(const InputFormat* walked) const {
    if (walked < walked_.data() || walked >= walked_.data() + walked_.size()) return walked;
    return &rows_[static_cast<size_t>(walked - walked_.data())];
  }

  static uint64_t offsetOf(const Frame& frame, uint32_t index) {
    uint64_t offset = 0;
    if (frame.start == kNoOffset || !frame.source->entryOffset(index, &offset)) return kNoOffset;
    return frame.start + offset;
  }

  // Names the file as its writer would, in this run's empty output
  // directory, and adds it.
  bool name(const EntryOutput& entry, const char* extension, WrittenKind kind, uint64_t size,
            FileRecipe recipe) {
    const bool image = kind == WrittenKind::picture;
    const MessageId nameError =
        image ? MessageId::outputImagePathFailed : MessageId::outputRawNameFailed;
    const MessageId createError =
        image ? MessageId::outputImageOpenFailed : MessageId::outputRawCreateFailed;
    OutputFilePtr output = entry.pathManager->createOutputFile(entry.name, extension);
    if (output == nullptr) {
      reportError(entry.status, nameError);
      return false;
    }
    std::string published;
    if (!publishWritten(std::move(output), kind, entry.time, entry.sink, entry.status, nameError,
                        createError, &published)) {
      return false;
    }
    add(published, size, entry.time, std::move(recipe));
    return true;
  }

  void add(const std::string& published, uint64_t size, const FileTime* time, FileRecipe recipe) {
    const std::string& base = base_;
    if (base.empty() || published.compare(0, base.size(), base) != 0) return;
    if (recipe.kind != ContentKind::stored) recipe.outputPath = published;
    const std::string relative = platform::toNative(published.c_str() + base.size());
    tree_->addFile(relative, size, timeOf(time, settings_.now), std::move(recipe), settings_.now);
  }

  const MountTreeSettings& settings_;
  InputFormatTable rows_;
  InputFormatTable walked_;
  MountTree* tree_;
  std::vector<Frame> frames_;
  std::string base_;  // the path manager's base directory, which every output path starts with
  bool taken_ = false;
};

// The formats of `table`, of which only archives are tried for the file
// mounted (the others for entries only).
std::vector<InputFormat> mountFormats(InputFormatTable table) {
  std::vector<InputFormat> rows(table.begin(), table.end());
  for (InputFormat& format : rows) {
    if (format.role != FormatRole::container) format.places &= ~kGivenFile;
  }
  return rows;
}

}  // namespace

bool buildMountTree(const MountTreeSettings& settings, ProgressSink* sink, MountTree* tree) {
  const InputFormatTable table =
      settings.formats.empty() ? standardInputFormats() : settings.formats;
  const std::vector<InputFormat> walked = mountFormats(table);
  MountTreeBuilder builder(settings, table, walked, tree);
  const ContentSteps steps = settings.stored
                                 ? ContentSteps{kStoredSteps, std::size(kStoredSteps), true, true}
                                 : ContentSteps{kConvertedSteps, std::size(kConvertedSteps), true,
                                                true};
  WalkRules rules{steps, {kStoredSteps, std::size(kStoredSteps), false}, &builder};
  rules.inspector = &builder;
  std::unique_ptr<EntryRecognisers> recognisers;
  if (!settings.stored && settings.workers > 1) {
    recognisers = std::make_unique<EntryRecognisers>(settings.workers, kReadAheadBytes,
                                                     settings.memoryBudget);
    rules.recognisers = recognisers.get();
  }

  JobRequestPtr request = prepareJobRequest(settings.baseDirectory.c_str(), walked);
  const char* archive = settings.archive.c_str();
  if (request == nullptr || !fileListFromPaths(&request->files, &archive, 1)) return false;
  request->rules = &rules;
  request->outputMode = OutputMode::discard;
  request->workers = 1;
  request->options = settings.options;
  request->sink = sink;
  runConversionJob(std::move(request));
  tree->setRootTime(settings.now);
  return builder.taken();
}

}  // namespace miroha::mount
