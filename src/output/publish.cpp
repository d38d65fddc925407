#include "output/publish.h"

#include <cstring>
#include <string>

#include <memory>

#include "core/recorded_events.h"
#include "core/reporting.h"
#include "platform/file_system.h"

namespace miroha {

namespace {

enum class Outcome { published, noName, failed };

// Publishes now; on success shows the destination again when it changed and
// counts the file. A skipped entry counts as done without being written.
Outcome publishNow(OutputFile& output, const FileTime* time, ProgressSink* sink, WrittenKind kind,
                   const char* source) {
  const uint32_t shown = output.candidate();
  switch (output.publish(time)) {
    case OutputFile::Publication::published:
      // The name shown at creation was taken: the file went to the next
      // free one.
      if (shown != output.candidate()) showDestination(sink, output.path());
      addWrittenBytes(sink, output.bytesWritten());
      addWritten(sink, 1);
      showWritten(sink, WrittenFile{output.path(), source, kind, output.bytesWritten()});
      if (output.tookAnotherName()) showRenamed(sink, output.path());
      return Outcome::published;
    case OutputFile::Publication::skipped:
      showSkipped(sink, output.path());
      return Outcome::published;
    case OutputFile::Publication::noName:
      return Outcome::noName;
    case OutputFile::Publication::failed:
      return Outcome::failed;
  }
  return Outcome::failed;
}

}  // namespace

bool publishWritten(OutputFilePtr output, WrittenKind kind, const FileTime* time,
                    ProgressSink* sink, StatusContext* status, MessageId noNameError,
                    MessageId failedError, std::string* publishedPath) {
  if (output == nullptr) return false;
  EventTarget* target = output->deferredTo();
  // Nothing is waiting before it: published now, as without workers.
  if (ProgressSink* direct = target != nullptr ? target->passThrough() : nullptr) {
    sink = direct;
    target = nullptr;
  }
  if (target != nullptr) {
    RecordedEvents* events = &target->currentEvents();
    if (publishedPath != nullptr) *publishedPath = output->path();
    // An error already recorded for the entry stays its only line, as it
    // would when publishing now.
    const bool quiet = hasError(status) != 0;
    const char* current = currentName(status);
    const bool hasName = current != nullptr;
    std::string name = hasName ? current : "";
    std::shared_ptr<OutputFile> file(output.release());
    const bool hasTime = time != nullptr;
    const FileTime stamp = hasTime ? *time : FileTime{};
    events->action(
        [file, kind, hasTime, stamp, quiet, hasName, name, noNameError,
         failedError](ProgressSink* sink) {
          const char* shownName = hasName ? name.c_str() : nullptr;
          const Outcome outcome =
              publishNow(*file, hasTime ? &stamp : nullptr, sink, kind, shownName);
          if (outcome == Outcome::published || quiet) return;
          const int32_t reason = platform::lastSystemError();
          if (outcome == Outcome::noName) {
            log(sink, noNameError, shownName, nullptr, reason);
          } else {
            log(sink, failedError, shownName, file->path(), reason);
          }
        });
    return true;
  }
  switch (publishNow(*output, time, sink, kind, currentName(status))) {
    case Outcome::published:
      if (publishedPath != nullptr) *publishedPath = output->path();
      return true;
    case Outcome::noName:
      reportError(status, noNameError);
      return false;
    case Outcome::failed:
      reportError(status, failedError, output->path());
      return false;
  }
  return false;
}

std::string abandonOutput(OutputFilePtr output) {
  if (output == nullptr) return std::string();
  EventTarget* target = output->deferredTo();
  if (target != nullptr && target->passThrough() == nullptr) {
    std::string planned = output->path();
    output->drop();
    std::shared_ptr<OutputFile> file(output.release());
    RecordedEvents& events = target->currentEvents();
    events.action([file](ProgressSink*) { file->abandon(); });
    // The line that names it names the name it is given then.
    events.chooseArgumentLater(planned, [file] { return std::string(file->path()); });
    return planned;
  }
  output->abandon();
  return output->path();
}

}  // namespace miroha
