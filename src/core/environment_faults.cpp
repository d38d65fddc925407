/*
 * Counts failures per thread, so a caller takes a snapshot before the work and compares it
 * afterwards on the same thread.
 */
#include "core/environment_faults.h"

#include "core/memory.h"
#include "platform/file_system.h"

namespace miroha {

namespace {

thread_local uint64_t outputFailures = 0;

}  // namespace

EnvironmentFaults environmentFaults() {
  return EnvironmentFaults{heapFailuresOnThisThread(), platform::ioFaultsOnThisThread(),
                           outputFailures};
}

bool environmentFailedSince(const EnvironmentFaults& before) {
  const EnvironmentFaults now = environmentFaults();
  // A heap failure that was recovered from in between still shows here.
  return now.heap != before.heap || now.io != before.io || now.output != before.output;
}

void noteOutputFailure() { ++outputFailures; }

}  // namespace miroha
