#include "cli/list_command.h"

#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "cli/display.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "core/memory.h"
#include "core/reporting.h"
#include "walk/entry_selection.h"
#include "walk/entry_walk.h"
#include "formats/pak/pak.h"
#include "walk/source_extractor.h"
#include "io/file_stream.h"
#include "io/path_manager.h"
#include "io/text.h"
#include "job/job.h"
#include "platform/encoding.h"
#include "platform/file_system.h"

namespace miroha::cli {
namespace {

using Json = nlohmann::ordered_json;

// An archive as the walk reported it, nested archives inside their entries.
struct ListedArchive;
struct ListedEntry {
  uint32_t index = 0;
  std::string path;              // native: UTF-8 with '/'
  std::optional<uint64_t> size;  // none when its bytes could not be opened
  std::optional<FileTime> time;  // none when it has none, or a zero one
  const char* kind = nullptr;  // as the walk identified it; null: not identified
  bool text = false;           // plain data that convert --text utf-8 takes as text
  std::unique_ptr<ListedArchive> archive;  // for an archive that was walked
};
struct ListedArchive {
  int32_t version = 0;
  uint32_t entryCount = 0;
  std::vector<ListedEntry> entries;
};

// Entries are only identified; with nesting, archives are walked first.
constexpr ContentStep kFlatSteps[] = {ContentStep::identify};
constexpr ContentStep kNestedSteps[] = {ContentStep::nestedArchive, ContentStep::identify};

// Builds the tree of each file's archive from what the walk reports.
class ListingObserver final : public WalkObserver {
 public:
  void sourceEntered(const EntrySource& source, const WalkContext&) override {
    auto archive = std::make_unique<ListedArchive>();
    if (const auto* pak = dynamic_cast<const PakDecoder*>(&source)) archive->version = pak->version();
    archive->entryCount = source.entryCount();
    open_.push_back(std::move(archive));
  }

  void entryWalked(const WalkedEntry& walked) override {
    std::unique_ptr<ListedArchive> nested = std::move(left_);
    if (walked.left || open_.empty()) return;
    ListedEntry entry;
    entry.index = walked.index;
    entry.path = walked.name != nullptr ? platform::toNative(walked.name) : "?";
    // Records of size 0 are never entries: no size is one whose bytes could
    // not be opened.
    if (!(walked.failed && walked.size == 0)) entry.size = walked.size;
    // A zero time is no time: it would read as the year 1601.
    if (walked.time != nullptr && walked.time->ticks() != 0) entry.time = *walked.time;
    entry.kind = walked.kind;
    entry.text = walked.text;
    entry.archive = std::move(nested);
    open_.back()->entries.push_back(std::move(entry));
  }

  void sourceLeft(const EntrySource&) override {
    if (open_.empty()) return;
    // A nested archive belongs to the entry walked next; the outermost is
    // the file's.
    std::unique_ptr<ListedArchive> done = std::move(open_.back());
    open_.pop_back();
    (open_.empty() ? finished_ : left_) = std::move(done);
  }

  // The file's archive once its walk has ended; null when there was none.
  std::unique_ptr<ListedArchive> takeFinished() {
    open_.clear();
    left_.reset();
    return std::move(finished_);
  }

 private:
  std::vector<std::unique_ptr<ListedArchive>> open_;
  std::unique_ptr<ListedArchive> left_;
  std::unique_ptr<ListedArchive> finished_;
};

std::string shownTime(const std::optional<FileTime>& time) {
  return time.has_value() ? formatFileTime(*time) : "-";
}

// The text form: the archive's line, one line per entry, then with
// `recursive` each nested archive's own block, named by its path.
void printArchive(const std::string& name, const ListedArchive& archive, bool recursive) {
  std::printf("%s\n", escapeForDisplay(formatMessage("cli.list.header",
                                                     {name, std::to_string(archive.version),
                                                      std::to_string(archive.entryCount)}))
                          .c_str());
  for (const ListedEntry& entry : archive.entries) {
    const std::string size = entry.size.has_value() ? std::to_string(*entry.size) : "?";
    std::printf("%6" PRIu32 " %10s  %-20s  %s\n", entry.index, size.c_str(),
                shownTime(entry.time).c_str(), escapeForDisplay(entry.path).c_str());
  }
  if (!recursive) return;
  for (const ListedEntry& entry : archive.entries) {
    if (entry.archive != nullptr) printArchive(name + "/" + entry.path, *entry.archive, true);
  }
}

Json archiveJson(const ListedArchive& archive);

Json entryJson(const ListedEntry& entry) {
  Json json;
  json["index"] = entry.index;
  json["path"] = entry.path;
  json["size"] = entry.size.has_value() ? Json(*entry.size) : Json(nullptr);
  json["time"] = entry.time.has_value() ? Json(formatFileTime(*entry.time)) : Json(nullptr);
  json["kind"] = entry.kind != nullptr ? entry.kind : "";
  if (entry.text) json["text"] = true;
  if (entry.archive != nullptr) json.update(archiveJson(*entry.archive));
  return json;
}

Json archiveJson(const ListedArchive& archive) {
  Json json;
  json["version"] = archive.version;
  json["entryCount"] = archive.entryCount;
  Json entries = Json::array();
  for (const ListedEntry& entry : archive.entries) entries.push_back(entryJson(entry));
  json["entries"] = std::move(entries);
  return json;
}

class Lister {
 public:
  Lister(const ListOptions& options, const OutputOptions& outputOptions)
      : options_(options),
        terminal_(TerminalSettings{}, stderr),
        status_(createStatusContext(0)),
        outputOptions_(outputOptions) {
    for (const std::string& pattern : options.selection.include) selection_.include(pattern);
    for (const std::string& pattern : options.selection.exclude) selection_.exclude(pattern);
    const bool nested = options.json || options.recursive;
    rules_.archiveEntries = nested ? ContentSteps{kNestedSteps, std::size(kNestedSteps), false, true}
                                   : ContentSteps{kFlatSteps, std::size(kFlatSteps), false, true};
    rules_.pictureEntries = ContentSteps{kFlatSteps, std::size(kFlatSteps), false};
    rules_.observer = &observer_;
    rules_.selection = &selection_;
    sink_ = createProgressSink();
    if (sink_ != nullptr) terminal_.bind(sink_);
    ready_ = status_ != nullptr && sink_ != nullptr && paths_.init();
  }
  ~Lister() {
    destroyProgressSink(sink_);
    destroyStatusContext(status_);
  }
  Lister(const Lister&) = delete;
  Lister& operator=(const Lister&) = delete;

  bool ready() const { return ready_; }
  uint32_t loggedLines() const { return terminal_.loggedLines(); }

  // Lists one file: printed at once in the text form, kept for the document
  // in the JSON form.
  void listFile(const std::string& file) {
    std::unique_ptr<ListedArchive> archive = walkFile(file);
    if (archive == nullptr) return;
    if (options_.json) {
      Json json;
      json["file"] = file;
      json.update(archiveJson(*archive));
      document_["archives"].push_back(std::move(json));
    } else {
      printArchive(file, *archive, options_.recursive);
      std::fflush(stdout);
    }
  }

  void printDocument() {
    if (!document_.contains("archives")) document_["archives"] = Json::array();
    // Names are UTF-8 already; anything else would be replaced, not thrown.
    std::printf("%s\n", document_.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    std::fflush(stdout);
  }

 private:
  std::unique_ptr<ListedArchive> walkFile(const std::string& file) {
    const std::string path = absoluteInternalPath(file);
    clearError(status_);
    clearNames(status_);
    StreamPtr stream = createFileStream();
    platform::clearLastSystemError();
    if (stream == nullptr || !stream->open(path.c_str(), accessRead, openExisting)) {
      terminal_.logMessage(MessageId::jobOpenFailed, path.c_str(), platform::lastSystemError());
      return nullptr;
    }
    const char* name = path.c_str() + findLastChar(path.c_str(), '\\') + 1;
    ExtractorPtr archive;
    for (const InputFormat& format : standardInputFormats()) {
      if (format.role != FormatRole::container || (format.places & kGivenFile) == 0) continue;
      archive = createExtractor(format, name, stream.get(), kToEnd, nullptr, status_);
      if (archive != nullptr || hasError(status_)) break;
    }
    if (archive == nullptr) {
      if (hasError(status_)) {
        terminal_.logStatus(status_, path.c_str());
      } else {
        terminal_.logMessage(MessageId::jobUnsupported, path.c_str());
      }
      return nullptr;
    }
    // The walk needs somewhere for output to go, though nothing is written.
    paths_.clearDirectories();
    paths_.clearSubdirectories();
    pushName(status_, path.c_str());
    if (!paths_.setBaseDirectory(path.c_str()) || !paths_.pushDirectory(name) ||
        !archive->extract(
            WalkContext{&paths_, sink_, status_, &rules_, nullptr, {}, outputOptions_})) {
      if (hasError(status_)) logStatus(sink_, status_);
    }
    clearError(status_);
    if (!destroyExtractor(archive, status_)) logStatus(sink_, status_);
    return observer_.takeFinished();
  }

  const ListOptions& options_;
  TerminalSink terminal_;
  StatusContext* status_;
  ProgressSink* sink_ = nullptr;
  PathManager paths_;
  bool ready_ = false;
  EntrySelection selection_;
  ListingObserver observer_;
  WalkRules rules_{};
  Json document_;
  OutputOptions outputOptions_;  // which entries are text
};

}  // namespace

std::string formatFileTime(FileTime time) {
  const time_t unixTime = fileTimeToTimespec(time).tv_sec;
  tm parts{};
  if (gmtime_r(&unixTime, &parts) == nullptr) return "?";
  char text[64];
  if (std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) return "?";
  return text;
}

CLI::App* addListCommand(CLI::App& app, ListOptions& options) {
  CLI::App* command = app.add_subcommand("list", "List the entries of PAK archives");
  command->add_flag("--json", options.json,
                    "Print one JSON document: archives with version and entries, nested ones "
                    "inside");
  command->add_flag("--recursive", options.recursive,
                    "List the entries of nested archives too, below their archive");
  addSelectionOptions(command, options.selection);
  addTextOptions(command, options.text, /*extensionsOnly=*/true);
  command->add_option("FILE", options.files, "Archives to list, in order")
      ->type_name("")
      ->required();
  return command;
}

int runList(const CLI::App&, const ListOptions& options) {
  OutputOptions outputOptions;
  if (std::string problem; !textOptionsFrom(options.text, &outputOptions.text, &problem)) {
    return usageError("miroha list", problem);
  }
  Lister lister(options, outputOptions);
  if (!lister.ready()) {
    printError(translate("cli.out-of-memory"));
    return 1;
  }
  for (const std::string& file : options.files) lister.listFile(file);
  if (options.json) lister.printDocument();
  return lister.loggedLines() == 0 ? 0 : 1;
}

}  // namespace miroha::cli
