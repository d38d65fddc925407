// The conversion job: walks the selected input files in order and offers each
// to the formats tried for files given directly (the PAK decoder, then the
// GRP decoder), writing output below the base directory and reporting
// through the request's sink and status.
#pragma once

#include <cstdint>

#include "core/output_options.h"
#include "core/reporting.h"
#include "formats/input_format.h"
#include "io/output_file.h"
#include "job/file_list.h"

namespace miroha {

class PathManager;
struct WalkRules;

struct JobRequest {
  StatusContext* status;  // owned
  ProgressSink* sink;     // owned, all slots bound by the front end
  FileList files;
  // Optional, owned: the directory output goes below. Null means the
  // executable's directory.
  char* baseDirectory;
  // The formats files and their entries are tried as; empty: the standard
  // ones. The rows are not owned and outlive the job.
  InputFormatTable formats;
  // Optional, not owned: the rules the walks go by (what entries are offered
  // to, who observes them); null means the conversion's.
  const WalkRules* rules;
  // What becomes of the output files: written (the default), skipped where
  // a file of an earlier run is there, or discarded after being made.
  OutputMode outputMode;
  // How many workers convert entries at once; 0 or 1: the job's own thread
  // does everything, as a serial conversion.
  uint32_t workers;
  // How output files are made (the picture format and its settings).
  OutputOptions options;
};

// A cleared request on the heap (memAlloc) with an empty file list; null when
// memory runs out. The caller fills status, sink and files.
JobRequest* createJobRequest();
// A request ready for its files: a new StatusContext and ProgressSink (no
// slot bound yet), a copy of `baseDirectory` (null: the executable's
// directory) and `formats` (empty: the standard ones). Null when memory runs
// out, with nothing left allocated. This is how the front ends start a job.
JobRequest* prepareJobRequest(const char* baseDirectory, InputFormatTable formats = {});
// Frees what a request holds and the record, for a request that never ran.
void destroyJobRequest(JobRequest* request);

// The job itself: runs every step, calls finished as its last callback, then
// destroys the sink and frees the request. It owns the request from its first
// step on. Every file is tried: one that cannot be opened gives one log line
// (job.open-failed, named by its path, with the system's reason) and counts
// as done, and the job goes on with the next.
void runConversionJob(JobRequest* request);

// Sets the base directory of `pathManager` to the executable's directory; 1 on
// success.
int32_t setBaseToExeDirectory(PathManager* pathManager);


}  // namespace miroha
