#include "output/image_output.h"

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

constexpr MessageId kAlphaCheckError = MessageId::outputImageAlphaCheck;
constexpr MessageId kPathError = MessageId::outputImagePathFailed;
constexpr MessageId kOpenError = MessageId::outputImageOpenFailed;
constexpr MessageId kWriteError = MessageId::outputImageWriteFailed;

}  // namespace

bool writeImage(const EntryOutput& entry) {
  if (entry.pathManager == nullptr || entry.name == nullptr || entry.source == nullptr) {
    return false;
  }
  StatusContext* status = entry.status;

  // Settle the encoder before any path is formed, so that a failing alpha
  // test leaves nothing behind in the output tree.
  bool hasAlpha = false;
  if (entry.options.encoderOnlyForAlpha) {
    bool streamFault = false;
    hasAlpha = streamBitmapHasAlpha(entry.source, entry.length, &streamFault);
    if (streamFault) {
      reportError(status, kAlphaCheckError);
      return false;
    }
  }
  const ImageEncoder& encoder = encoderFor(entry.options, hasAlpha);

  OutputFilePtr output = entry.pathManager->createOutputFile(entry.name, encoder.extension);
  if (output == nullptr) {
    reportError(status, kPathError);
    return false;
  }
  showDestination(entry.sink, output->path());

  const EnvironmentFaults before = environmentFaults();
  if (!encoder.encode(output.get(), entry.source, entry.length, entry.options)) {
    reportError(status, kWriteError, output->path());
    // A file published in walk order would have been named when its turn
    // came: so is the line that names it.
    if (RecordedEvents* events = output->deferredTo()) {
      events->chooseArgumentLater(output->path(), output->nameWhenCreated());
    }
    // When the machine failed (a write, a read, the heap) the partly written
    // file stays, without the entry's time, as far as it got. When the bitmap
    // itself could not be converted, nothing of the attempt stays: the caller
    // may keep the entry's bytes instead.
    if (environmentFailedSince(before)) publishPartial(std::move(output));
    return false;
  }
  // The entry's time goes on the finished file only.
  return publishWritten(std::move(output), entry.time, entry.sink, status, kPathError, kOpenError);
}

}  // namespace miroha
