#include "job/job.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <limits>
#include <memory>

#include "core/memory.h"
#include "walk/entry_sequencer.h"
#include "walk/source_extractor.h"
#include "io/file_stream.h"
#include "io/path_manager.h"
#include "io/text.h"
#include "platform/file_system.h"
#include "platform/module_path.h"

namespace miroha {
namespace {

constexpr uint32_t kModuleNameBuffer = 1024;
constexpr uint32_t kModuleNameSlack = 32;

constexpr MessageId kPathManagerInit = MessageId::jobPathManagerInit;
constexpr MessageId kExeDirectory = MessageId::jobExeDirectory;
constexpr MessageId kAborted = MessageId::jobAborted;
constexpr MessageId kInputPathMemory = MessageId::jobInputPathMemory;
constexpr MessageId kFileStream = MessageId::jobFileStream;
constexpr MessageId kOpenFailed = MessageId::jobOpenFailed;
constexpr MessageId kErrorName = MessageId::jobErrorName;
constexpr MessageId kArchiveDirectory = MessageId::jobArchiveDirectory;
constexpr MessageId kRelativeDirectory = MessageId::jobRelativeDirectory;
constexpr MessageId kUnsupported = MessageId::jobUnsupported;

}  // namespace


void JobRequestDeleter::operator()(JobRequest* request) const {
  if (request == nullptr) return;
  request->~JobRequest();
  memFree(request);
}

JobRequestPtr createJobRequest() {
  void* block = memAlloc(sizeof(JobRequest));
  if (block == nullptr) return nullptr;
  return JobRequestPtr(new (block) JobRequest());
}

JobRequestPtr prepareJobRequest(const char* baseDirectory, InputFormatTable formats) {
  JobRequestPtr request = createJobRequest();
  if (request == nullptr) return nullptr;
  request->status.reset(createStatusContext(0));
  request->formats = formats;
  if (baseDirectory != nullptr) request->baseDirectory.reset(memDuplicateText(baseDirectory));
  if (request->status == nullptr ||
      (baseDirectory != nullptr && request->baseDirectory == nullptr)) {
    return nullptr;
  }
  return request;
}

int32_t setBaseToExeDirectory(PathManager* pathManager) {
  if (pathManager == nullptr) return 0;
  uint32_t capacity = kModuleNameBuffer;
  MemPtr<char> buffer = memAllocPtr<char>(capacity);
  if (buffer == nullptr) return 0;
  uint32_t length = platform::moduleFileName(buffer.get(), capacity);
  while (length != 0 && length >= capacity) {
    // The path was cut: grow and ask again.
    const uint32_t limit = std::numeric_limits<uint32_t>::max();
    capacity = length > limit - kModuleNameSlack ? length + 1 : length + kModuleNameSlack;
    if (capacity <= length) return 0;
    buffer = memAllocPtr<char>(capacity);
    if (buffer == nullptr) return 0;
    length = platform::moduleFileName(buffer.get(), capacity);
  }
  if (length == 0) return 0;
  buffer.get()[length] = '\0';
  const int32_t separator = findLastChar(buffer.get(), '\\');
  if (separator >= 0) buffer.get()[separator + 1] = '\0';
  return pathManager->setBaseDirectory(buffer.get());
}

void runConversionJob(JobRequestPtr request) {
  if (request == nullptr) return;
  StatusContext* status = request->status.get();
  ProgressSink* sink = request->sink;
  const InputFormatTable formats =
      request->formats.empty() ? standardInputFormats() : request->formats;
  const uint32_t fileCount = fileListCount(&request->files);
  setTotalFiles(sink, fileCount);
  addTotalEntries(sink, 0);

  PathManager pathManager;
  MemPtr<char> path;
  StreamPtr stream;
  ExtractorPtr extractor;
  bool ready = false;
  if (!pathManager.init()) {
    log(sink, kPathManagerInit, nullptr);
  } else if (request->baseDirectory != nullptr
                 ? !pathManager.setBaseDirectory(request->baseDirectory.get())
                 : !setBaseToExeDirectory(&pathManager)) {
    log(sink, kExeDirectory, nullptr);
  } else {
    pathManager.setOutputMode(request->outputMode);
    pathManager.setMakeFilesAhead(request->workers > 1);
    ready = true;
  }

  // A parallel conversion: entries go to workers; what they report reaches
  // the sink in walk order, through the sequencer, before the file's own line.
  std::unique_ptr<EntrySequencer> sequencer;
  const uint64_t memoryBudget =
      request->memoryBudget != 0 ? request->memoryBudget : defaultMemoryBudget();
  keepFreedBlocksForReuse(memoryBudget, std::max<uint32_t>(request->workers, 1));
  if (ready && request->workers > 1) {
    sequencer = std::make_unique<EntrySequencer>(sink, request->workers,
                                                 request->workers * kEntriesInFlightPerWorker,
                                                 memoryBudget);
    if (!sequencer->ready()) {
      sequencer.reset();
    } else {
      pathManager.deferPublicationsTo(sequencer.get());
    }
  }
  const WalkContext context{&pathManager,   sequencer ? sequencer->walkSink() : sink,
                            status,         request->rules,
                            sequencer.get(), formats,
                            request->options};

  for (uint32_t i = 0; ready && i < fileCount; ++i) {
    bool taken = false;
    waitWhilePaused(sink);
    clearError(status);
    pathManager.clearDirectories();
    pathManager.clearSubdirectories();
    clearNames(status);
    if (isCancelled(sink)) {
      log(sink, kAborted, nullptr);
      break;
    }
    path.reset(fileListPath(&request->files, i));
    if (path == nullptr) {
      log(sink, kInputPathMemory, nullptr);
      break;
    }
    showSource(sink, path.get());
    stream = createFileStream();
    if (stream == nullptr) {
      log(sink, kFileStream, nullptr);
      break;
    }
    if (!stream->open(path.get(), accessRead, openExisting)) {
      // One file that cannot be opened (missing, unreadable, a directory)
      // must not cost the others: it gets its line, with its path and the
      // system's reason, counts as done, and the next file is tried.
      log(sink, kOpenFailed, path.get(), nullptr, platform::lastSystemError());
      stream.reset();
      path.reset();
      addDoneFiles(sink, 1);
      continue;
    }
    if (!pushName(status, path.get())) {
      log(sink, kErrorName, path.get());
      break;
    }
    const char* name = path.get() + findLastChar(path.get(), '\\') + 1;
    // Each format tried for files given directly, in table order, with its
    // output directory; creation and destroy leave the stream at 0, so the
    // next attempt reads the same bytes. A format that took the file and
    // failed ends the attempts.
    bool stopped = false;
    for (const InputFormat& format : formats) {
      if ((format.places & kGivenFile) == 0 || format.role == FormatRole::content) continue;
      const char* directory = format.fileDirectory != nullptr ? format.fileDirectory : name;
      if (!pathManager.pushDirectory(directory)) {
        log(sink, format.fileDirectory != nullptr ? kRelativeDirectory : kArchiveDirectory,
            directory);
        stopped = true;
        break;
      }
      extractor = createExtractor(format, name, stream.get(), kToEnd, nullptr, status);
      if (extractor != nullptr) {
        taken = extractor->extract(context);
        destroyExtractor(extractor, status);
      }
      if (sequencer) sequencer->drain();
      if (taken || hasError(status)) break;
      pathManager.popDirectory();
    }
    if (stopped) break;
    if (hasError(status)) {
      logStatus(sink, status);
    } else if (!taken) {
      // With the reason the most likely format gave, where one was sure
      // enough to give one.
      log(sink, recordWithRefusal(status, kUnsupported, currentName(status)));
    }
    stream.reset();
    path.reset();
    addDoneFiles(sink, 1);
  }

  // Whatever a stopped loop still held goes before the job reports its end;
  // the workers finish first, as they write into the path manager's tree.
  destroyExtractor(extractor, nullptr);
  sequencer.reset();
  stream.reset();
  path.reset();
  request->status.reset();
  pathManager.release();
  releaseFileList(&request->files);
  finished(sink);
  request.reset();
}

}  // namespace miroha
