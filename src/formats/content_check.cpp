/*
 * Runs a caller's format walk over a measured stream window and keeps its verdict separate from
 * stream faults, which go out through `errorFlag`.
 */
#include "formats/content_check.h"

namespace miroha {

bool runContentWalk(Stream* stream, uint64_t length, bool* errorFlag,
                    ContentWalk (*walk)(ContentReader, uint64_t)) {
  bool fault = false;
  bool accepted = false;
  StreamWindow window;
  const WindowResult measured = measureWindow(stream, length, &window);
  // A null stream or a window beyond the end is a plain rejection and raises no fault.
  if (measured == WindowResult::queryFailed && stream != nullptr) {
    fault = true;
  } else if (measured == WindowResult::ok) {
    PositionGuard guard(stream, window.start);
    const ContentWalk outcome = walk(ContentReader{stream}, window.length);
    accepted = outcome == ContentWalk::accepted;
    fault = outcome == ContentWalk::streamFault;
    if (!guard.restore()) fault = true;
  }
  if (errorFlag != nullptr) *errorFlag = fault;
  return accepted;
}

}  // namespace miroha
