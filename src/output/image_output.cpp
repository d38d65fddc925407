#include "output/image_output.h"

#include <string>

#include "core/environment_faults.h"
#include "core/memory.h"
#include "core/recorded_events.h"
#include "core/reporting.h"
#include "io/path_manager.h"
#include "io/stream.h"
#include "formats/bmp/bitmap_alpha.h"
#include "output/image_encoders.h"
#include "output/publish.h"

namespace miroha {
namespace {

constexpr MessageId kPathError = MessageId::outputImagePathFailed;
constexpr MessageId kOpenError = MessageId::outputImageOpenFailed;
constexpr MessageId kWriteError = MessageId::outputImageWriteFailed;

}  // namespace

const ImageEncoder* chooseImageEncoder(Stream* bitmap, uint64_t length,
                                       const OutputOptions& options, bool* hasAlpha,
                                       StatusContext* status) {
  bool alpha = false;
  if (options.encoderOnlyForAlpha) {
    bool fault = false;
    alpha = streamBitmapHasAlpha(bitmap, length, &fault);
    if (fault) {
      reportError(status, MessageId::outputImageAlphaCheck);
      return nullptr;
    }
  }
  if (hasAlpha != nullptr) *hasAlpha = alpha;
  return &encoderFor(options, alpha);
}

bool writeImage(const EntryOutput& entry, const ImageEncoder& encoder) {
  if (entry.pathManager == nullptr || entry.name == nullptr || entry.source == nullptr) {
    return false;
  }
  StatusContext* status = entry.status;

  OutputFilePtr output = entry.pathManager->createOutputFile(entry.name, encoder.extension);
  if (output == nullptr) {
    reportError(status, kPathError);
    return false;
  }
  showDestination(entry.sink, output->path());

  const EnvironmentFaults before = environmentFaults();
  if (!encoder.encode(output.get(), entry.source, entry.length, entry.options)) {
    // Nothing of the attempt gets a name. When the machine failed (a write, a
    // read, the heap) the name the picture would have had is kept for it, and
    // the message names it.
    if (environmentFailedSince(before)) {
      reportError(status, kWriteError, abandonOutput(std::move(output)).c_str());
      return false;
    }
    // When the bitmap itself could not be converted the caller may keep the
    // entry's bytes instead, and the message names the name a file of the
    // entry would get: as a serial run names it, when its turn comes for a
    // file whose publication is deferred.
    EventTarget* target = output->deferredTo();
    if (target != nullptr && target->passThrough() == nullptr) {
      reportError(status, kWriteError, output->path());
      target->currentEvents().chooseArgumentLater(output->path(), output->nameWhenCreated());
    } else {
      reportError(status, kWriteError, output->nameWhenCreated()().c_str());
    }
    return false;
  }
  // The entry's time goes on the finished file only.
  return publishWritten(std::move(output), WrittenKind::picture, entry.time, entry.sink, status,
                        kPathError, kOpenError);
}

bool writeImage(const EntryOutput& entry) {
  if (entry.pathManager == nullptr || entry.name == nullptr || entry.source == nullptr) {
    return false;
  }
  // Settled before any path is formed, so that a failing alpha test leaves
  // nothing behind in the output tree.
  const ImageEncoder* encoder =
      chooseImageEncoder(entry.source, entry.length, entry.options, nullptr, entry.status);
  return encoder != nullptr && writeImage(entry, *encoder);
}

}  // namespace miroha
