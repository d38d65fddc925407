/*
 * Decides whether an archive entry or file counts as text, either by the extension of its name or
 * by running its bytes through the CP932 decoder. The two tests are independent of each other; the
 * content test reports a stream failure separately from a plain "not text".
 */
#include "formats/text/text_entry.h"

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "io/stream.h"
#include "io/stream_window.h"
#include "io/text.h"

namespace miroha {
namespace {

constexpr uint32_t kReadBlock = 64 * 1024;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != 0 && i < b.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  // Both must end together, so "tx" does not match "txt".
  return a[i] == 0 && i == b.size();
}

}  // namespace

bool hasTextExtension(const char* name, const TextOptions& options) {
  if (name == nullptr) return false;
  const int32_t separator = findLastChar(name, '\\');
  const char* last = name + (separator >= 0 ? separator + 1 : 0);
  // The dot is sought only after the last backslash, so "dir.txt\readme" has no extension.
  const int32_t dot = findLastChar(last, '.');
  if (dot < 0) return false;
  const char* extension = last + dot + 1;
  for (const char* known : kDefaultTextExtensions) {
    if (sameIgnoringCase(extension, known)) return true;
  }
  if (options.extraExtensions != nullptr) {
    for (const std::string& extra : *options.extraExtensions) {
      // An empty entry would otherwise match a name ending in a dot. Entries are compared as
      // stored, so they must not begin with a dot.
      if (!extra.empty() && sameIgnoringCase(extension, extra)) return true;
    }
  }
  return false;
}

std::string normalTextExtension(const std::string& extension) {
  // One leading dot is removed: ".TXT" gives "txt", but "..txt" gives ".txt", which the validity
  // check refuses.
  std::string normal = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
  for (char& c : normal) c = lowerAscii(c);
  return normal;
}

bool isValidTextExtension(const std::string& extension) {
  const std::string normal = normalTextExtension(extension);
  if (normal.empty()) return false;
  for (const char c : normal) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                      c == '+';
    if (!fits) return false;
  }
  return true;
}

// An empty window counts as text. When `fault` is set the result is false and says nothing about
// the content.
bool checkTextStream(Stream* source, uint64_t length, bool* fault) {
  *fault = false;
  if (source == nullptr) return false;
  StreamWindow window;
  if (measureWindow(source, length, &window) != WindowResult::ok) {
    *fault = true;
    return false;
  }
  Cp932TextDecoder decoder;
  uint64_t available = 0;
  // A window wholly in memory is tested in place, without the buffer or any read.
  if (const uint8_t* memory = source->memoryFromPosition(&available);
      memory != nullptr && available >= window.length) {
    return decoder.feed(memory, static_cast<size_t>(window.length), nullptr) && decoder.finish();
  }
  PositionGuard guard(source, window.start);
  MemPtr<uint8_t> buffer = memAllocPtr(kReadBlock);
  if (buffer == nullptr) {
    *fault = true;
    return false;
  }
  bool text = true;
  // Stops at the first block that is not text. A window of 100000 bytes is read as 65536 and
  // 34464; a character split between them is held by the decoder.
  for (uint64_t left = window.length; left > 0 && text;) {
    const uint32_t block = left < kReadBlock ? static_cast<uint32_t>(left) : kReadBlock;
    if (!readExactly(source, buffer.get(), block)) {
      *fault = true;
      return false;
    }
    text = decoder.feed(buffer.get(), block, nullptr);
    left -= block;
  }
  // Runs for text and non-text alike; if the position cannot be restored, even good text returns
  // false.
  if (!guard.restore()) *fault = true;
  return text && decoder.finish() && !*fault;
}

}  // namespace miroha
