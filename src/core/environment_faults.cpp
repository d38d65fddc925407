#include "core/environment_faults.h"

#include "core/memory.h"
#include "platform/file_system.h"

namespace miroha {

EnvironmentFaults environmentFaults() {
  return EnvironmentFaults{heapFailuresOnThisThread(), platform::ioFaultsOnThisThread()};
}

bool environmentFailedSince(const EnvironmentFaults& before) {
  const EnvironmentFaults now = environmentFaults();
  return now.heap != before.heap || now.io != before.io;
}

}  // namespace miroha
