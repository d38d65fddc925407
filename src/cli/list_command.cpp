#include "cli/list_command.h"

#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "cli/display.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "core/memory.h"
#include "core/reporting.h"
#include "decoders/pak.h"
#include "io/file_stream.h"
#include "io/text.h"
#include "job/job.h"
#include "platform/encoding.h"
#include "platform/file_system.h"

namespace miroha::cli {
namespace {

class Lister {
 public:
  Lister() : terminal_(TerminalSettings{}, stderr), status_(createStatusContext(0)) {}
  ~Lister() { destroyStatusContext(status_); }
  Lister(const Lister&) = delete;
  Lister& operator=(const Lister&) = delete;

  bool ready() const { return status_ != nullptr; }
  uint32_t loggedLines() const { return terminal_.loggedLines(); }

  void listFile(const std::string& file) {
    const std::string path = absoluteInternalPath(file);
    clearError(status_);
    clearNames(status_);
    StreamPtr stream = createFileStream();
    platform::clearLastSystemError();
    if (stream == nullptr || !stream->open(path.c_str(), accessRead, openExisting)) {
      terminal_.logLine(job_messages::kOpenFailed, path.c_str(), platform::lastSystemError());
      return;
    }
    const char* name = path.c_str() + findLastChar(path.c_str(), '\\') + 1;
    SourcePtr<PakDecoder> decoder(createPakDecoder(name, stream.get(), kToEnd, nullptr, status_));
    if (decoder == nullptr) {
      if (hasError(status_)) {
        terminal_.logLine(errorText(status_), path.c_str(), status_->systemError);
      } else {
        terminal_.logLine(job_messages::kUnsupported, path.c_str());
      }
      return;
    }
    pushName(status_, path.c_str());
    listEntries(file, *decoder);
    clearError(status_);
    if (!destroySource(decoder.release(), status_)) {
      terminal_.logLine(errorText(status_), path.c_str(), status_->systemError);
    }
  }

 private:
  void listEntries(const std::string& file, const PakDecoder& archive) {
    const uint32_t count = archive.entryCount();
    std::printf("%s\n", escapeForDisplay(formatMessage("cli.list.header",
                                                       {file, std::to_string(archive.version()),
                                                        std::to_string(count)}))
                            .c_str());
    listEntriesOf(const_cast<PakDecoder&>(archive), count);
  }

  // The entries of any source, through the interface the walk uses.
  void listEntriesOf(EntrySource& source, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      clearError(status_);
      MemPtr<char> name(source.entryName(i));
      FileTime time{};
      const bool hasTime = source.entryTime(&time, i) != 0;
      // Opening the entry gives its size and shows that its bytes can be read.
      EntryData data;
      const bool opened = source.openEntryData(i, &data, status_) != 0;
      const std::string size = opened ? std::to_string(data.size) : "?";
      data.clear();
      const std::string shownName =
          name != nullptr ? escapeForDisplay(platform::toNative(name.get())) : "?";
      std::printf("%6" PRIu32 " %10s  %-20s  %s\n", i, size.c_str(),
                  hasTime ? formatFileTime(time).c_str() : "-", shownName.c_str());
      if (!opened) {
        std::fflush(stdout);
        const bool pushed = name != nullptr && pushChildName(status_, name.get());
        terminal_.logLine(errorText(status_), currentName(status_), status_->systemError);
        if (pushed) popName(status_);
      }
    }
    std::fflush(stdout);
  }

  TerminalSink terminal_;
  StatusContext* status_;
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
  command->add_option("FILE", options.files, "Archives to list, in order")
      ->type_name("")
      ->required();
  return command;
}

int runList(const CLI::App& command, const ListOptions& options) {
  if (refuseUnbuiltOptions(&command, "miroha list",
                           {"--json", "--recursive", "--include", "--exclude"})) {
    return 2;
  }
  Lister lister;
  if (!lister.ready()) {
    printError(translate("cli.out-of-memory"));
    return 1;
  }
  for (const std::string& file : options.files) lister.listFile(file);
  return lister.loggedLines() == 0 ? 0 : 1;
}

}  // namespace miroha::cli
