#include "output/publish.h"

#include <cstring>
#include <string>

#include "core/reporting.h"

namespace miroha {

bool publishWritten(OutputFile& output, const FileTime* time, ProgressSink* sink,
                    StatusContext* status, const char* noNameError, const char* failedError) {
  const std::string shown = output.path();
  switch (output.publish(time)) {
    case OutputFile::Publication::published:
      // Somebody took the name between probing and publishing: the file went
      // to the next free one.
      if (shown != output.path()) showDestination(sink, output.path());
      addWritten(sink, 1);
      return true;
    case OutputFile::Publication::noName:
      reportError(status, noNameError);
      return false;
    case OutputFile::Publication::failed:
      reportError2(status, failedError, output.path());
      return false;
  }
  return false;
}

void publishPartial(OutputFile& output) { output.publish(nullptr); }

}  // namespace miroha
