#include "cli/grp_commands.h"

#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>

#include "cli/common_options.h"
#include "cli/input_check.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "core/environment_faults.h"
#include "core/reporting.h"
#include "formats/bmp/bitmap.h"
#include "formats/grp/grp.h"
#include "formats/grp/grp_encoder.h"
#include "formats/png/png_check.h"
#include "formats/png/png_reader.h"
#include "i18n/localization.h"
#include "io/atomic_file.h"
#include "io/byte_order.h"
#include "io/file_stream.h"
#include "io/stream_window.h"
#include "io/text.h"
#include "output/image_encoders.h"
#include "output/raw_output.h"
#include "platform/encoding.h"
#include "platform/file_system.h"

namespace miroha::cli {
namespace {

constexpr char kEncodePath[] = "miroha grp encode";
constexpr char kDecodePath[] = "miroha grp decode";

// What one picture command works with: its log lines, its status and the
// paths it was given.
class PictureJob {
 public:
  PictureJob(const GrpOptions& options)
      : terminal_(quietSettings(), stderr),
        status_(createStatusContext(0)),
        input_(absoluteInternalPath(options.input)),
        output_(absoluteInternalPath(options.output)),
        outputShown_(options.output),
        force_(options.force) {}
  ~PictureJob() { destroyStatusContext(status_); }
  PictureJob(const PictureJob&) = delete;
  PictureJob& operator=(const PictureJob&) = delete;

  StatusContext* status() { return status_; }
  const std::string& input() const { return input_; }

  // Checks the input and that OUT may be written; false after saying why.
  bool ready(const std::string& inputGiven) {
    if (status_ == nullptr) return fail(translate("cli.out-of-memory"));
    if (const std::string problem = checkInput(inputGiven); !problem.empty()) return fail(problem);
    struct stat info {};
    if (!force_ && ::lstat(platform::toNative(output_.c_str()).c_str(), &info) == 0) {
      return fail(formatMessage("cli.output.exists", {outputShown_}));
    }
    return true;
  }

  // The input opened for reading.
  StreamPtr openInput() {
    StreamPtr stream = createFileStream();
    platform::clearLastSystemError();
    if (stream == nullptr || !stream->open(input_.c_str(), accessRead, openExisting)) {
      fail(formatMessage("cli.log.with-reason", {platform::toNative(input_.c_str()),
                                                 systemReason(platform::lastSystemError())}));
      return nullptr;
    }
    return stream;
  }

  // The output, unnamed until commit.
  AtomicFilePtr createOutput() {
    platform::clearLastSystemError();
    AtomicFilePtr file = AtomicFile::create(output_.c_str(), false);
    if (file == nullptr) writeFailed();
    return file;
  }

  // Names the output; the exit status.
  int commit(AtomicFile& file) {
    platform::clearLastSystemError();
    switch (file.commit(force_, nullptr)) {
      case AtomicFile::Commit::done:
        return 0;
      case AtomicFile::Commit::exists:
        fail(formatMessage("cli.output.exists", {outputShown_}));
        return 1;
      case AtomicFile::Commit::failed:
        break;
    }
    writeFailed();
    return 1;
  }

  // The recorded core error, with the file it concerns (internal path).
  int coreFailure(const std::string& where) {
    terminal_.logStatus(status_, where.c_str());
    return 1;
  }
  int inputFailure() { return coreFailure(input_); }
  // Of the encoder: the output when a system call failed under it (the
  // input is in memory by then), else the input it could not take.
  int encoderFailure() { return coreFailure(status_->systemError != 0 ? output_ : input_); }

  bool fail(const std::string& line) {
    printError(line);
    return false;
  }

  void writeFailed() {
    const int32_t reason = platform::lastSystemError();
    fail(formatMessage("cli.output.write-failed",
                       {outputShown_, systemReason(reason != 0 ? reason : EIO)}));
  }
  // An encoder that did not take the picture although the machine did not
  // fail (WebP holds at most 16383 pixels a side).
  void formatRefused(const ImageEncoder& encoder) {
    fail(formatMessage("cli.output.format-refused", {outputShown_, encoder.label}));
  }

 private:
  static TerminalSettings quietSettings() {
    TerminalSettings settings;
    settings.showProgress = false;
    return settings;
  }

  TerminalSink terminal_;
  StatusContext* status_;
  std::string input_;
  std::string output_;
  std::string outputShown_;
  bool force_;
};

// Why neither reader took a picture, from its first bytes and its size: a
// PNG signature means a PNG file that is damaged or cut short; a bitmap
// shorter than its headers or than the size its file header gives is cut
// short; the header size of another kind of bitmap (OS/2, version 2 to 5)
// says the reader does not read that kind; a bitmap that is whole and has
// the 40-byte header the reader takes has a compression or depth it does
// not read; anything else is no picture at all.
const char* refusedPictureMessage(Stream* input) {
  constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  constexpr uint32_t kFileSizeOffset = 2;
  constexpr uint32_t kInfoHeaderOffset = 14;
  constexpr uint32_t kReadInfoHeader = 40;
  uint8_t head[18] = {};
  uint64_t size = 0;
  if (!input->size(&size) || !input->seek(0, seekBegin)) return "cli.grp.not-picture";
  const uint32_t got = input->read(head, sizeof head);
  if (got >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) {
    return "cli.grp.damaged-png";
  }
  if (got < 2 || head[0] != 'B' || head[1] != 'M') return "cli.grp.not-picture";
  if (got < sizeof head) return "cli.grp.damaged-bmp";
  const uint32_t declared = readLe32(head + kFileSizeOffset);
  const uint32_t headerSize = readLe32(head + kInfoHeaderOffset);
  for (const uint32_t other : {12u, 16u, 52u, 56u, 64u, 108u, 124u}) {
    if (headerSize == other) return "cli.grp.unsupported-bmp";
  }
  if (size < kInfoHeaderOffset + uint64_t{kReadInfoHeader} || size < declared ||
      headerSize != kReadInfoHeader) {
    return "cli.grp.damaged-bmp";
  }
  return "cli.grp.unreadable-bmp";
}

// The extension of `path` (after its last '.' in the last component), in
// lower case.
std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

}  // namespace

GrpCommands addGrpCommands(CLI::App& app, GrpOptions& encodeOptions, GrpOptions& decodeOptions) {
  GrpCommands commands{};
  commands.group = app.add_subcommand("grp", translate("cli.help.grp"));
  commands.group->require_subcommand(1);
  commands.encode = commands.group->add_subcommand("encode", translate("cli.help.grp.encode"));
  commands.encode->add_option("--depth", encodeOptions.depth, translate("cli.help.grp.depth"))
      ->type_name("8|24|32");
  commands.encode->add_flag("--plain", encodeOptions.plain, translate("cli.help.grp.plain"));
  commands.encode->add_flag("--fast", encodeOptions.fast, translate("cli.help.fast"));
  commands.encode->add_flag("--force", encodeOptions.force, translate("cli.help.grp.force"));
  commands.encode->add_option("IN", encodeOptions.input, translate("cli.help.grp.encode.in"))
      ->type_name("")
      ->required();
  commands.encode->add_option("OUT", encodeOptions.output, translate("cli.help.grp.encode.out"))
      ->type_name("")
      ->required();
  commands.decode = commands.group->add_subcommand(
      "decode", formatMessage("cli.help.grp.decode", {imageEncoderList(false)}));
  commands.decode->add_flag("--force", decodeOptions.force, translate("cli.help.grp.force"));
  commands.decode->add_option("IN", decodeOptions.input, translate("cli.help.grp.decode.in"))
      ->type_name("")
      ->required();
  commands.decode
      ->add_option("OUT", decodeOptions.output,
                   formatMessage("cli.help.grp.decode.out", {imageEncoderList(true)}))
      ->type_name("")
      ->required();
  return commands;
}

int runGrpEncode(const CLI::App&, const GrpOptions& options) {
  if (!options.depth.empty() && options.depth != "8" && options.depth != "24" &&
      options.depth != "32") {
    return usageError(kEncodePath, formatMessage("cli.usage.bad-depth", {options.depth}));
  }
  PictureJob job(options);
  if (!job.ready(options.input)) return 1;
  StreamPtr input = job.openInput();
  if (input == nullptr) return 1;

  // The source as a bitmap in memory: a PNG file through the PNG reader, a
  // BMP file as the bitmap normaliser loads it.
  BitmapBlock png;
  LoadedBitmap bmp;
  const uint8_t* block = nullptr;
  uint64_t length = 0;
  bool fault = false;
  if (checkPngStream(input.get(), kToEnd, &fault)) {
    if (!readPng(input.get(), kToEnd, &png, job.status())) return job.inputFailure();
    block = png.block.get();
    length = png.size;
  } else if (!fault && loadBitmap(input.get(), kToEnd, &bmp, &fault)) {
    block = bmp.block.get();
    length = bmp.total;
  } else {
    const std::string shown = platform::toNative(job.input().c_str());
    if (fault) {
      job.fail(
          formatMessage("cli.log.with-reason", {shown, systemReason(platform::lastSystemError())}));
    } else {
      job.fail(formatMessage(refusedPictureMessage(input.get()), {shown}));
    }
    return 1;
  }

  AtomicFilePtr output = job.createOutput();
  if (output == nullptr) return 1;
  GrpEncodeOptions encoding;
  encoding.bitsPerPixel =
      options.depth.empty() ? 0 : static_cast<uint32_t>(std::stoul(options.depth));
  encoding.packed = !options.plain;
  encoding.mode = options.fast ? LzssMode::fast : LzssMode::optimal;
  platform::clearLastSystemError();
  if (!encodeGrp(output.get(), block, length, encoding, job.status())) return job.encoderFailure();
  return job.commit(*output);
}

int runGrpDecode(const CLI::App&, const GrpOptions& options) {
  const ImageEncoder* encoder = encoderForExtension(extensionOf(options.output));
  if (encoder == nullptr) {
    return usageError(kDecodePath, formatMessage("cli.usage.bad-picture-extension",
                                                 {options.output, imageEncoderList(true)}));
  }
  PictureJob job(options);
  if (!job.ready(options.input)) return 1;
  StreamPtr input = job.openInput();
  if (input == nullptr) return 1;

  const char* name = job.input().c_str() + findLastChar(job.input().c_str(), '\\') + 1;
  SourcePtr<GrpDecoder> picture(createGrpDecoder(name, input.get(), kToEnd, nullptr, job.status()));
  if (picture == nullptr) {
    if (hasError(job.status())) return job.inputFailure();
    job.fail(formatMessage("cli.grp.not-grp", {platform::toNative(job.input().c_str())}));
    return 1;
  }
  EntryData bitmap;
  if (!picture->openEntryData(0, &bitmap, job.status())) return job.inputFailure();

  AtomicFilePtr output = job.createOutput();
  if (output == nullptr) return 1;
  platform::clearLastSystemError();
  const EnvironmentFaults before = environmentFaults();
  if (!encoder->encode(output.get(), bitmap.stream, bitmap.size, OutputOptions{})) {
    if (platform::lastSystemError() == 0 && !environmentFailedSince(before)) {
      job.formatRefused(*encoder);
    } else {
      job.writeFailed();
    }
    return 1;
  }
  return job.commit(*output);
}

}  // namespace miroha::cli
