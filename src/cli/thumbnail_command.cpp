#include "cli/thumbnail_command.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <iterator>

#include "cli/common_options.h"
#include "cli/input_check.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "core/memory.h"
#include "core/reporting.h"
#include "i18n/localization.h"
#include "io/atomic_file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/path_manager.h"
#include "io/stream_window.h"
#include "io/text.h"
#include "output/fitted_bitmap.h"
#include "output/image_encoders.h"
#include "platform/encoding.h"
#include "platform/file_system.h"
#include "walk/entry_plan.h"
#include "walk/entry_walk.h"
#include "walk/source_extractor.h"

namespace miroha::cli {
namespace {

constexpr char kCommandPath[] = "miroha thumbnail";
constexpr int32_t kThumbnailLevel = 1;

// An archive's entries are walked as the conversion walks them (nested
// archives entered where they stand), and each of the others is looked at
// until one gives a picture.
constexpr ContentStep kArchiveSteps[] = {ContentStep::nestedArchive, ContentStep::inspect};
constexpr ContentStep kPictureSteps[] = {ContentStep::inspect};

// Why a picture was not made, for the one line of a failure.
enum class Refusal : uint8_t { none, bomb, tooLarge, damaged };

// What decoding the picture in `data` costs, as the first format of `role`
// whose estimate knows it tells from the headers: its stored and decoded
// bytes, and the 32-bit copy that the scaling reads of a picture that is
// not plain 24 or 32 bits. Zero where no format estimates it (a PNG,
// bounded by the largest block instead).
uint64_t decodingCost(const EntryData& data, FormatRole role) {
  const WorkMemory cost = estimateWork(data, standardInputFormats(), &role);
  const bool plain = cost.bitCount == 24 || cost.bitCount == 32;
  return cost.peak + (plain ? 0 : cost.width * cost.rows * 4);
}

// Looks for the picture of a file and scales it down. Used once.
class PictureSearch final : public EntryInspector {
 public:
  PictureSearch(uint32_t box, StatusContext* status) : box_(box), status_(status) {}

  bool found() const { return fitted_.block != nullptr; }
  const BitmapBlock& fitted() const { return fitted_; }
  Refusal refusal() const { return refusal_; }
  const std::string& argument() const { return argument_; }

  // Whether the picture in `data` may be decoded: not a bomb (by the
  // guard's verdict for `role`) and within the memory bound; `refusal_`
  // says why not.
  bool mayDecode(FormatRole role, const EntryData& data) {
    if (bombVerdict(role, data, OutputOptions{}, standardInputFormats())) {
      return refuse(Refusal::bomb, "");
    }
    if (decodingCost(data, role) > kThumbnailMemory) {
      return refuse(Refusal::tooLarge, std::to_string(kThumbnailMemory >> 20) + " MiB");
    }
    return true;
  }

  // The picture of `format` in the window (current position, `length`
  // bytes), decoded and scaled down; an error recorded when it does not
  // decode.
  bool fromPicture(const InputFormat& format, Stream* stream, uint64_t length) {
    EntryData bitmap;
    platform::clearLastSystemError();
    if (decodeToBitmap(format, stream, length, &bitmap, status_) &&
        fitBitmapIntoBox(bitmap.stream, bitmap.size, box_, &fitted_)) {
      return true;
    }
    // A block refused for the bound (a picture whose format does not tell
    // its size before decoding) is a picture too large, not a damaged one.
    if (status_->messageId == MessageId::coreAllocFailed || platform::lastSystemError() == ENOMEM) {
      return refuse(Refusal::tooLarge, std::to_string(kThumbnailMemory >> 20) + " MiB");
    }
    return refuse(Refusal::damaged, "");
  }

  // An entry of an archive: one that shows as a picture is decoded (the
  // bomb guard's verdict and the memory bound first); the rest are passed
  // over.
  bool inspect(const EntrySource&, uint32_t, const EntryOutput& entry, InputFormatTable formats,
               const Recognised*) override {
    if (found()) return true;
    StreamWindow window;
    if (measureWindow(entry.source, entry.length, &window) != WindowResult::ok) return true;
    EntryData data;
    data.stream = entry.source;
    data.size = window.length;
    PlanRequest request{OutputOptions{}, formats, PlanDepth::kind, FormatRole::picture};
    EntryPlan plan;
    const bool planned = planEntry(data, entry.name, entry.time, request, &plan, entry.status);
    seekTo(entry.source, window.start);
    if (!planned || plan.format == nullptr || !showsAsPicture(*plan.format)) {
      // An entry that fails to be told is no picture to show; its error
      // stays unsaid, as the search goes on.
      clearError(entry.status);
      return true;
    }
    if (plan.kept) {
      refuse(Refusal::bomb, "");
      return true;
    }
    if (mayDecode(plan.format->role, data)) fromPicture(*plan.format, entry.source, window.length);
    seekTo(entry.source, window.start);
    clearError(entry.status);
    return true;
  }

 private:
  bool refuse(Refusal refusal, std::string argument) {
    // The first reason stands: a later entry that is no picture at all says
    // less about the file than a picture that could not be shown.
    if (refusal_ == Refusal::none) {
      refusal_ = refusal;
      argument_ = std::move(argument);
    }
    return false;
  }

  uint32_t box_;
  StatusContext* status_;
  BitmapBlock fitted_;
  Refusal refusal_ = Refusal::none;
  std::string argument_;
};

// The search's listener: the walk stops once the search found a picture.
class StopOnceFound : public ProgressSink {
 public:
  explicit StopOnceFound(const PictureSearch& search) : search_(search) {}
  bool isCancelled() override { return search_.found(); }

 private:
  const PictureSearch& search_;
};

// The archive's entries, walked until the search finds a picture. Nothing
// is written: the inspect step takes the place of the writers.
void searchArchive(const InputFormat& format, const char* path, const char* name, Stream* stream,
                   PictureSearch& search, StatusContext* status) {
  ExtractorPtr archive = createExtractor(format, name, stream, kToEnd, nullptr, status);
  if (archive == nullptr) return;
  StopOnceFound sink(search);
  PathManager paths;
  if (!paths.init()) return;
  WalkRules rules{};
  rules.archiveEntries = ContentSteps{kArchiveSteps, std::size(kArchiveSteps), false};
  rules.pictureEntries = ContentSteps{kPictureSteps, std::size(kPictureSteps), false};
  rules.inspector = &search;
  pushName(status, path);
  // The walk names the output below a base directory, though nothing is
  // written there.
  if (paths.setBaseDirectory(path) && paths.pushDirectory(name)) {
    archive->extract(WalkContext{&paths, &sink, status, &rules, nullptr, {}, OutputOptions{}});
  }
  clearError(status);
  destroyExtractor(archive, status);
}

bool parseSize(const std::string& text, bool given, uint32_t* size) {
  if (!given) {
    *size = kDefaultThumbnail;
    return true;
  }
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > kLargestThumbnail) {
    return false;
  }
  *size = value;
  return true;
}

}  // namespace

CLI::App* addThumbnailCommand(CLI::App& app, ThumbnailOptions& options) {
  CLI::App* command = app.add_subcommand("thumbnail", translate("cli.help.thumbnail"));
  command->add_option("-s,--size", options.size, translate("cli.help.thumbnail.size"))
      ->type_name("SIZE");
  command->add_option("INPUT", options.input, translate("cli.help.thumbnail.input"))
      ->type_name("")
      ->required();
  command->add_option("OUTPUT", options.output, translate("cli.help.thumbnail.output"))
      ->type_name("")
      ->required();
  return command;
}

int runThumbnail(const CLI::App& command, const ThumbnailOptions& options) {
  uint32_t box = 0;
  if (!parseSize(options.size, command.count("--size") != 0, &box)) {
    return usageError(kCommandPath,
                      formatMessage("cli.usage.bad-thumbnail-size",
                                    {options.size, std::to_string(kLargestThumbnail)}));
  }
  // No block past the bound, whatever the format: a picture whose format
  // does not tell its size from its headers (a PNG) fails to decode there.
  limitLargestBlock(static_cast<size_t>(kThumbnailMemory));
  if (const std::string problem = checkInput(options.input); !problem.empty()) {
    printError(problem);
    return 1;
  }
  const StatusPtr status(createStatusContext(0));
  if (status == nullptr) {
    printError(translate("cli.out-of-memory"));
    return 1;
  }
  const std::string input = absoluteInternalPath(options.input);
  const std::string output = absoluteInternalPath(options.output);
  StreamPtr stream = createFileStream();
  platform::clearLastSystemError();
  if (stream == nullptr || !stream->open(input.c_str(), accessRead, openExisting)) {
    printError(formatMessage("cli.log.with-reason",
                             {options.input, systemReason(platform::lastSystemError())}));
    return 1;
  }
  uint64_t size = 0;
  stream->size(&size);
  const char* name = input.c_str() + findLastChar(input.c_str(), '\\') + 1;

  // What the file is, as the conversion tells a file given to it: an
  // archive first; then a picture, judged by the bomb guard and the memory
  // bound from its headers before any picture format opens it (as the
  // entries of archives are).
  PictureSearch search(box, status.get());
  EntryData data;
  data.stream = stream.get();
  data.size = size;
  PlanRequest request;
  request.place = kGivenFile;
  request.last = FormatRole::container;
  EntryPlan plan;
  TerminalSettings quiet;
  quiet.showProgress = false;
  TerminalSink terminal(quiet, stderr);
  bool planned = planEntry(data, name, nullptr, request, &plan, status.get());
  if (planned && plan.format == nullptr && search.mayDecode(FormatRole::picture, data)) {
    request.from = FormatRole::picture;
    request.last = FormatRole::picture;
    planned = planEntry(data, name, nullptr, request, &plan, status.get());
    if (planned && plan.format == nullptr) {
      // As the conversion says it, with why the likeliest format refused it.
      terminal.log(recordWithRefusal(status.get(), MessageId::jobUnsupported, input.c_str()));
      return 1;
    }
  }
  if (!planned) {
    terminal.logStatus(status.get(), input.c_str());
    return 1;
  }
  if (plan.format != nullptr && plan.role() == FormatRole::container) {
    searchArchive(*plan.format, input.c_str(), name, stream.get(), search, status.get());
  } else if (plan.format != nullptr && !search.fromPicture(*plan.format, stream.get(), size) &&
             hasError(status.get())) {
    terminal.logStatus(status.get(), input.c_str());
    return 1;
  }
  if (!search.found()) {
    switch (search.refusal()) {
      case Refusal::bomb:
        printError(formatMessage("cli.thumbnail.bomb", {options.input}));
        break;
      case Refusal::tooLarge:
        printError(formatMessage("cli.thumbnail.too-large", {options.input, search.argument()}));
        break;
      case Refusal::damaged:
        printError(formatMessage("cli.thumbnail.damaged", {options.input}));
        break;
      default:
        printError(formatMessage("cli.thumbnail.no-picture", {options.input}));
        break;
    }
    return 1;
  }

  // The PNG, named only once it is whole; a file of that name is replaced
  // (a file manager hands over a name it made for the purpose).
  platform::clearLastSystemError();
  AtomicFilePtr file = AtomicFile::create(output.c_str(), false);
  StreamPtr fitted =
      createMemoryStream(search.fitted().block.get(), search.fitted().size, accessRead);
  const ImageEncoder* png = encoderForExtension(".png");
  // A thumbnail is read a few times and made for every picture in view:
  // zlib's fast level, whose file is a little larger.
  OutputOptions pngOptions;
  pngOptions.compressionLevel = kThumbnailLevel;
  const bool written = file != nullptr && fitted != nullptr && png != nullptr &&
                       png->encode(file.get(), fitted.get(), search.fitted().size, pngOptions) &&
                       file->commit(true, nullptr) == AtomicFile::Commit::done;
  if (!written) {
    const int32_t reason = platform::lastSystemError();
    printError(formatMessage("cli.output.write-failed",
                             {options.output, systemReason(reason != 0 ? reason : EIO)}));
    return 1;
  }
  return 0;
}

}  // namespace miroha::cli
