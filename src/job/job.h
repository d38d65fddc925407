// The conversion job: walks the selected input files in order and offers each
// to the formats tried for files given directly (the PAK decoder, then the
// GRP decoder), writing output below the base directory and reporting
// through the request's sink and status.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/output_options.h"
#include "core/reporting.h"
#include "formats/input_format.h"
#include "io/output_file.h"
#include "job/file_list.h"

namespace miroha {

class PathManager;
struct WalkRules;

struct JobRequest {
  StatusPtr status;  // where the job records its errors
  // The front end's listener, not owned; it outlives the job (finished is
  // the last call it gets). Null: nobody listens.
  ProgressSink* sink = nullptr;
  FileList files;    // released with the request
  // Optional: the directory output goes below. Null means the executable's
  // directory.
  MemPtr<char> baseDirectory;
  // The formats files and their entries are tried as; empty: the standard
  // ones. The rows are not owned and outlive the job.
  InputFormatTable formats;
  // Optional, not owned: the rules the walks go by (what entries are offered
  // to, who observes them); null means the conversion's.
  const WalkRules* rules = nullptr;
  // What becomes of the output files: written (the default), skipped where
  // a file of an earlier run is there, or discarded after being made.
  OutputMode outputMode = OutputMode::write;
  // How many workers convert entries at once; 0 or 1: the job's own thread
  // does everything, as a serial conversion.
  uint32_t workers = 0;
  // The memory the entries being worked on may hold at once, in bytes
  // (every worker takes what its entry needs before it starts, and waits
  // while it is spent; an entry that needs more runs alone); 0: the
  // default, defaultMemoryBudget(). It changes when work runs, never what
  // it makes.
  uint64_t memoryBudget = 0;
  // How output files are made (the picture format and its settings).
  OutputOptions options;

  JobRequest() { initFileList(&files); }
  ~JobRequest() { releaseFileList(&files); }
  JobRequest(const JobRequest&) = delete;
  JobRequest& operator=(const JobRequest&) = delete;
};

// Requests live in blocks from memAlloc, so running out of memory while
// making one is an ordinary null result.
struct JobRequestDeleter {
  void operator()(JobRequest* request) const;
};
using JobRequestPtr = std::unique_ptr<JobRequest, JobRequestDeleter>;

// A cleared request with an empty file list; empty when memory runs out. The
// caller fills status, sink and files.
JobRequestPtr createJobRequest();
// A request ready for its files and its listener: a new StatusContext, a copy of `baseDirectory` (null: the executable's
// directory) and `formats` (empty: the standard ones). Empty when memory runs
// out. This is how the front ends start a job.
JobRequestPtr prepareJobRequest(const char* baseDirectory, InputFormatTable formats = {});

// The job itself: runs every step, calls finished as its last call to the
// listener, then frees the request, which it owns. Every file is
// tried: one that cannot be opened gives one log line (job.open-failed,
// named by its path, with the system's reason) and counts as done, and the
// job goes on with the next.
void runConversionJob(JobRequestPtr request);

// Sets the base directory of `pathManager` to the executable's directory; 1 on
// success.
int32_t setBaseToExeDirectory(PathManager* pathManager);


}  // namespace miroha
