/*
 * Measures stream windows without moving the stream, and turns short reads and writes into plain
 * failures.
 */
#include "io/stream_window.h"

namespace miroha {

WindowResult measureWindow(Stream* stream, uint64_t length, StreamWindow* window) {
  uint64_t size = 0;
  uint64_t position = 0;
  if (stream == nullptr || !stream->size(&size) || !stream->tell(&position)) {
    return WindowResult::queryFailed;
  }
  if (position > size) return WindowResult::beyondEnd;
  const uint64_t remaining = size - position;
  window->start = position;
  window->streamSize = size;
  // At position 30 of 100 bytes, a request for 80 is cut to 70; at position 100 the window is
  // empty but still ok.
  window->length = length > remaining ? remaining : length;  // kToEnd is always cut
  return WindowResult::ok;
}

bool readExactly(Stream* stream, void* destination, uint32_t count) {
  return count == 0 || stream->read(destination, count) == count;
}

bool writeExactly(Stream* stream, const void* source, uint32_t count) {
  return count == 0 || stream->write(source, count) == count;
}

}  // namespace miroha
