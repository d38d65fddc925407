#include "cli/list_command.h"

#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "cli/display.h"
#include "cli/input_check.h"
#include "cli/json_writer.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "core/memory.h"
#include "core/reporting.h"
#include "formats/grp/grp_bitmap.h"
#include "formats/grp/grp_format.h"
#include "formats/pak/pak.h"
#include "i18n/catalogue.h"
#include "io/file_stream.h"
#include "io/path_manager.h"
#include "io/stream_window.h"
#include "io/text.h"
#include "job/job.h"
#include "platform/encoding.h"
#include "platform/file_system.h"
#include "walk/entry_selection.h"
#include "walk/entry_walk.h"
#include "walk/recognition_ahead.h"
#include "walk/source_extractor.h"

namespace miroha::cli {
namespace {

// Entries are only identified; with nesting, archives are walked first.
constexpr ContentStep kFlatSteps[] = {ContentStep::identify};
constexpr ContentStep kNestedSteps[] = {ContentStep::nestedArchive, ContentStep::identify};

std::string shownTime(const std::optional<FileTime>& time) {
  return time.has_value() ? formatFileTime(*time) : "-";
}

// A time worth showing: a zero one is none (it would read as the year 1601).
std::optional<FileTime> timeOf(const FileTime* time) {
  if (time == nullptr || time->ticks() == 0) return std::nullopt;
  return *time;
}

// Bytes as lower-case hexadecimal digits, two a byte.
std::string hexOf(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    text += kDigits[static_cast<unsigned char>(c) >> 4];
    text += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

int32_t versionOf(const EntrySource& source) {
  const auto* pak = dynamic_cast<const PakDecoder*>(&source);
  return pak != nullptr ? pak->version() : 0;
}

// "file": the name as given; with "fileBytes", its bytes in hexadecimal
// where it is not UTF-8 (JSON can only hold it with replacement characters).
void fileFields(JsonWriter& writer, const std::string& file) {
  writer.key("file");
  writer.value(file);
  if (!platform::isUtf8(file)) {
    writer.key("fileBytes");
    writer.value(hexOf(file));
  }
}

// A file given to list that is a picture: what its header says.
struct ListedPicture {
  std::string file;
  GrpLayout layout;
};

// Writes each file's listing as the walk reports it, so that nothing grows
// with the number of entries: in the text form the lines of a file's own
// archive at once and each nested archive's block (with --recursive) once
// its parent's lines are out; in the JSON form every entry as it is
// finished. A nested archive is entered while its entry is walked, before
// the entry itself is reported: its entry's object is opened then.
class ListingWriter final : public WalkObserver {
 public:
  ListingWriter(bool json, bool recursive, JsonWriter& writer)
      : json_(json), recursive_(recursive), writer_(writer) {}

  // The file whose walk is about to begin, as the user named it.
  void beginFile(const std::string& file) { file_ = file; }

  void sourceEntered(const EntrySource& source, const WalkContext&) override {
    Frame frame;
    frame.source = &source;
    if (frames_.empty()) {
      frame.name = file_;
      if (json_) {
        writer_.beginObject();
        fileFields(writer_, file_);
        archiveFields(source);
      } else {
        printLine(header(file_, source));
      }
    } else {
      Frame& parent = frames_.back();
      const std::string path = platform::toNative(source.sourceName());
      frame.name = parent.name + "/" + path;
      if (json_) {
        // The entry that holds the archive: its own fields, then the
        // archive's.
        FileTime time{};
        const bool hasTime = source.entryTime(&time, kContainerItself);
        writer_.beginObject();
        entryFields(*parent.source, parent.walked, path, source.windowLength(),
                    timeOf(hasTime ? &time : nullptr), "archive");
        archiveFields(source);
        parent.entryOpen = true;
      } else {
        frame.block = header(frame.name, source) + "\n";
      }
    }
    frames_.push_back(std::move(frame));
  }

  void entryWalked(const WalkedEntry& walked) override {
    if (frames_.empty()) return;
    Frame& frame = frames_.back();
    const uint32_t index = frame.walked++;
    const bool opened = frame.entryOpen;
    frame.entryOpen = false;
    if (walked.left && !opened) return;
    const std::string path = walked.name != nullptr ? platform::toNative(walked.name) : "?";
    // Records of size 0 are never entries: no size is one whose bytes could
    // not be opened.
    std::optional<uint64_t> size;
    if (!(walked.failed && walked.size == 0)) size = walked.size;
    const std::optional<FileTime> time = timeOf(walked.time);
    if (json_) {
      if (!opened) {
        writer_.beginObject();
        entryFields(*frame.source, index, path, size, time,
                    walked.kind != nullptr ? walked.kind : "");
        // Data a picture format refused: which, and why (a damaged picture,
        // which convert writes as stored).
        if (walked.likely) {
          writer_.key("likely");
          writer_.beginObject();
          writer_.key("kind");
          writer_.value(walked.likely.format->kind);
          writer_.key("reason");
          writer_.value(i18n::wordRefusal(refusalRecord(walked.likely)));
          writer_.endObject();
        }
        // Plain data that convert --text utf-8 takes as text.
        if (walked.text) {
          writer_.key("text");
          writer_.value(true);
        }
      }
      writer_.endObject();
      return;
    }
    const std::string shownSize = size.has_value() ? std::to_string(*size) : "?";
    char line[64];
    std::snprintf(line, sizeof line, "%6" PRIu32 " %10s  %-20s  ", index, shownSize.c_str(),
                  shownTime(time).c_str());
    const std::string text = line + escapeForDisplay(path);
    if (frames_.size() == 1) {
      printLine(text);
    } else {
      frame.block += text + "\n";
    }
  }

  void sourceLeft(const EntrySource&) override {
    if (frames_.empty()) return;
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    if (json_) {
      writer_.endArray();
      if (frames_.empty()) writer_.endObject();
      return;
    }
    // A nested archive's block, and the blocks of those nested in it, follow
    // the lines of the archive that holds it.
    for (const std::string& block : done.pending) done.block += block;
    if (!frames_.empty()) {
      if (recursive_) frames_.back().pending.push_back(std::move(done.block));
      return;
    }
    for (const std::string& block : done.pending) std::fputs(block.c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  struct Frame {
    const EntrySource* source = nullptr;
    std::string name;  // the archive's path, for the header of its block
    uint32_t walked = 0;  // entries reported so far: the next one's index
    bool entryOpen = false;  // the JSON object of the entry being walked is open
    std::string block;  // text form, nested archives: the block so far
    std::vector<std::string> pending;  // text form: the blocks of nested archives
  };

  std::string header(const std::string& name, const EntrySource& source) const {
    return escapeForDisplay(
        formatCounted("cli.list.header", source.entryCount(),
                      {name, std::to_string(versionOf(source)),
                       std::to_string(source.entryCount())}));
  }

  void printLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
  }

  void archiveFields(const EntrySource& source) {
    writer_.key("version");
    writer_.value(static_cast<int64_t>(versionOf(source)));
    writer_.key("entryCount");
    writer_.value(static_cast<uint64_t>(source.entryCount()));
    writer_.key("entries");
    writer_.beginArray();
  }

  void entryFields(const EntrySource& source, uint32_t index, const std::string& path,
                   std::optional<uint64_t> size, std::optional<FileTime> time, const char* kind) {
    writer_.key("index");
    writer_.value(static_cast<uint64_t>(index));
    writer_.key("path");
    writer_.value(path);
    // The name's bytes as the record holds them: two stored names that show
    // as one path ("\x80.txt" and "%80.txt") still differ here.
    if (const auto* pak = dynamic_cast<const PakDecoder*>(&source)) {
      writer_.key("storedName");
      writer_.value(hexOf(pak->storedName(index)));
    }
    writer_.key("size");
    if (size.has_value()) {
      writer_.value(*size);
    } else {
      writer_.null();
    }
    writer_.key("time");
    if (time.has_value()) {
      writer_.value(formatFileTime(*time));
    } else {
      writer_.null();
    }
    writer_.key("kind");
    writer_.value(kind);
  }

  const bool json_;
  const bool recursive_;
  JsonWriter& writer_;
  std::string file_;
  std::vector<Frame> frames_;
};

class Lister {
 public:
  Lister(const ListOptions& options, const OutputOptions& outputOptions,
         const std::string& standardInput, EntryRecognisers* recognisers)
      : options_(options),
        outputOptions_(outputOptions),
        writer_(stdout),
        listing_(options.json, options.recursive, writer_),
        terminal_(settingsFor(standardInput), stderr),
        status_(createStatusContext(0)) {
    for (const std::string& pattern : options.selection.include) selection_.include(pattern);
    for (const std::string& pattern : options.selection.exclude) selection_.exclude(pattern);
    const bool nested = options.json || options.recursive;
    rules_.archiveEntries = nested ? ContentSteps{kNestedSteps, std::size(kNestedSteps), false, true}
                                   : ContentSteps{kFlatSteps, std::size(kFlatSteps), false, true};
    rules_.pictureEntries = ContentSteps{kFlatSteps, std::size(kFlatSteps), false};
    rules_.observer = &listing_;
    rules_.selection = &selection_;
    rules_.recognisers = recognisers;
    ready_ = status_ != nullptr && paths_.init();
  }
  ~Lister() { destroyStatusContext(status_); }
  Lister(const Lister&) = delete;
  Lister& operator=(const Lister&) = delete;

  bool ready() const { return ready_; }
  uint32_t loggedLines() const { return terminal_.loggedLines(); }

  void begin() {
    if (!options_.json) return;
    writer_.beginObject();
    writer_.key("archives");
    writer_.beginArray();
  }

  // Lists one file: `file` as the user named it, `path` the internal path
  // it is read from.
  void listFile(const std::string& file, const std::string& path) {
    listing_.beginFile(file);
    walkFile(file, path);
    std::fflush(stdout);
  }

  void end() {
    if (!options_.json) return;
    writer_.endArray();
    if (!pictures_.empty()) {
      writer_.key("pictures");
      writer_.beginArray();
      for (const ListedPicture& picture : pictures_) {
        writer_.beginObject();
        fileFields(writer_, picture.file);
        writer_.key("kind");
        writer_.value("grp");
        writer_.key("width");
        writer_.value(static_cast<int64_t>(picture.layout.width));
        writer_.key("height");
        writer_.value(static_cast<int64_t>(picture.layout.height));
        writer_.key("bitsPerPixel");
        writer_.value(static_cast<uint64_t>(picture.layout.bitsPerPixel));
        writer_.key("packed");
        writer_.value(picture.layout.packedSize != 0);
        writer_.endObject();
      }
      writer_.endArray();
    }
    writer_.endObject();
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  static TerminalSettings settingsFor(const std::string& standardInput) {
    TerminalSettings settings;
    settings.showProgress = false;
    settings.standardInput = standardInput;
    return settings;
  }

  // Of a file no archive format took: the picture a picture format takes,
  // shown instead of a refusal; false when none takes it.
  bool listPicture(const std::string& file, const char* name, Stream* stream) {
    for (const InputFormat& format : standardInputFormats()) {
      if (format.role != FormatRole::picture || (format.places & kGivenFile) == 0) continue;
      ExtractorPtr picture = createExtractor(format, name, stream, kToEnd, nullptr, status_);
      const bool taken = picture != nullptr;
      destroyExtractor(picture, status_);
      if (hasError(status_)) return false;
      if (!taken) continue;
      // Only GRP pictures are read this way; their header says what they are.
      uint8_t header[grp_format::kHeaderSize];
      ListedPicture listed{file, {}};
      if (!stream->seek(0, seekBegin) || !readExactly(stream, header, sizeof header) ||
          !grpLayoutFromHeader(header, &listed.layout)) {
        return false;
      }
      if (options_.json) {
        pictures_.push_back(std::move(listed));
      } else {
        const GrpLayout& layout = listed.layout;
        std::printf("%s\n",
                    escapeForDisplay(formatMessage(
                                         "cli.list.picture",
                                         {file, std::to_string(layout.width),
                                          std::to_string(layout.height),
                                          std::to_string(layout.bitsPerPixel),
                                          translate(layout.packedSize != 0 ? "cli.list.packed"
                                                                           : "cli.list.plain")}))
                        .c_str());
      }
      return true;
    }
    return false;
  }

  void walkFile(const std::string& file, const std::string& path) {
    clearError(status_);
    clearNames(status_);
    StreamPtr stream = createFileStream();
    platform::clearLastSystemError();
    if (stream == nullptr || !stream->open(path.c_str(), accessRead, openExisting)) {
      terminal_.logMessage(MessageId::jobOpenFailed, path.c_str(), platform::lastSystemError());
      return;
    }
    const char* name = path.c_str() + findLastChar(path.c_str(), '\\') + 1;
    ExtractorPtr archive;
    for (const InputFormat& format : standardInputFormats()) {
      if (format.role != FormatRole::container || (format.places & kGivenFile) == 0) continue;
      archive = createExtractor(format, name, stream.get(), kToEnd, nullptr, status_);
      if (archive != nullptr || hasError(status_)) break;
    }
    if (archive == nullptr) {
      if (!hasError(status_) && listPicture(file, name, stream.get())) return;
      if (hasError(status_)) {
        terminal_.logStatus(status_, path.c_str());
      } else {
        // Why the most likely format refused it, as convert says.
        terminal_.log(recordWithRefusal(status_, MessageId::jobUnsupported, path.c_str()));
      }
      return;
    }
    // The walk needs somewhere for output to go, though nothing is written.
    paths_.clearDirectories();
    paths_.clearSubdirectories();
    pushName(status_, path.c_str());
    if (!paths_.setBaseDirectory(path.c_str()) || !paths_.pushDirectory(name) ||
        !archive->extract(
            WalkContext{&paths_, &terminal_, status_, &rules_, nullptr, {}, outputOptions_})) {
      if (hasError(status_)) logStatus(&terminal_, status_);
    }
    clearError(status_);
    if (!destroyExtractor(archive, status_)) logStatus(&terminal_, status_);
  }

  const ListOptions& options_;
  OutputOptions outputOptions_;  // which entries are text
  JsonWriter writer_;
  ListingWriter listing_;
  TerminalSink terminal_;
  StatusContext* status_;
  PathManager paths_;
  bool ready_ = false;
  EntrySelection selection_;
  WalkRules rules_{};
  std::vector<ListedPicture> pictures_;
};

}  // namespace

CLI::App* addListCommand(CLI::App& app, ListOptions& options) {
  CLI::App* command = app.add_subcommand("list", translate("cli.help.list"));
  command->add_flag("--json", options.json, translate("cli.help.list.json"));
  command->add_flag("--recursive", options.recursive, translate("cli.help.list.recursive"));
  addJobsOption(command, &options.jobs);
  addSelectionOptions(command, options.selection);
  addTextOptions(command, options.text, /*extensionsOnly=*/true);
  command->add_option("FILE", options.files, translate("cli.help.list.files"))
      ->type_name("")
      ->required();
  return command;
}

int runList(const CLI::App&, const ListOptions& options) {
  const std::optional<unsigned> jobs = parseJobs(options.jobs);
  if (!jobs.has_value()) {
    return usageError("miroha list", formatMessage("cli.usage.bad-jobs", {options.jobs}));
  }
  OutputOptions outputOptions;
  if (std::string problem; !textOptionsFrom(options.text, &outputOptions.text, &problem)) {
    return usageError("miroha list", problem);
  }
  // Standard input first, so that its lines show it as "-".
  StandardInput standardInput;
  uint32_t refused = 0;
  std::vector<std::string> paths;
  for (const std::string& file : options.files) {
    if (file != "-") {
      paths.push_back(absoluteInternalPath(file));
      continue;
    }
    // An interrupt while standard input is copied (which may wait for its
    // writer) stops the listing with the usual line and leaves nothing
    // behind; a listing itself ends at an interrupt as before.
    installInterruptHandler();
    std::string problem;
    const std::string made = standardInput.path(&problem);
    restoreInterruptHandling();
    if (standardInput.interrupted()) {
      printError(formatCounted("cli.interrupted", options.files.size(),
                               {"0", std::to_string(options.files.size())}));
      return interruptExitStatus();
    }
    if (made.empty()) {
      printError(problem);
      ++refused;
      paths.emplace_back();
    } else {
      paths.push_back(platform::toInternal(made.c_str()));
    }
  }
  // Listings go out as they are made: a buffer of their own saves the calls.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  // Pictures are told apart on every processor by default; -j 1 tells
  // every entry on this thread.
  const uint32_t workers = *jobs != 0 ? *jobs : onlineProcessors();
  std::unique_ptr<EntryRecognisers> recognisers;
  if (workers > 1) recognisers = std::make_unique<EntryRecognisers>(workers);
  Lister lister(options, outputOptions, standardInput.madePath(), recognisers.get());
  if (!lister.ready()) {
    printError(translate("cli.out-of-memory"));
    return 1;
  }
  lister.begin();
  for (size_t i = 0; i < options.files.size(); ++i) {
    if (!paths[i].empty()) lister.listFile(options.files[i], paths[i]);
  }
  lister.end();
  return lister.loggedLines() == 0 && refused == 0 ? 0 : 1;
}

}  // namespace miroha::cli
