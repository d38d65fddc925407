/*
 * Works out which part of a stream a new decoder may cover, without moving the stream.
 */
#include "decoders/stream_window.h"

#include "core/reporting.h"
#include "io/stream.h"

namespace miroha {

bool measureStreamWindow(Stream* stream, uint64_t length, StreamWindow* window,
                         StatusContext* status, const char* queryError, const char* positionError) {
  uint64_t size = 0;
  uint64_t position = 0;
  if (!stream->size(&size) || !stream->tell(&position)) {
    reportError(status, queryError);
    return false;
  }
  // Past this test the subtraction below cannot wrap; a position equal to the size gives an empty
  // window.
  if (position > size) {
    reportError(status, positionError);
    return false;
  }
  const uint64_t remaining = size - position;
  window->start = position;
  window->streamSize = size;
  window->length = length > remaining ? remaining : length;  // kToEnd is always cut
  return true;
}

}  // namespace miroha
