// Entries taken as text: the name test (a text extension), the content test
// over a stream window, and what converting one to UTF-8 records.
//
// An entry is text when the extension of its name's last component is one of
// kDefaultTextExtensions or of TextOptions::extraExtensions (ASCII case
// ignored) and its whole content is CP932 text (cp932_text.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/output_options.h"
#include "formats/text/cp932_text.h"

namespace miroha {

class Stream;

// The extensions taken as text by default, without the dot.
inline constexpr const char* kDefaultTextExtensions[] = {"txt", "ini", "cfg", "csv", "xml", "json"};

// Whether `name` (CP932, backslash-separated) ends in a text extension.
bool hasTextExtension(const char* name, const TextOptions& options);

// Whether an extension given by a user may stand in the list: ASCII letters,
// digits, '_', '-' and '+' (a leading dot is dropped by normalTextExtension).
bool isValidTextExtension(const std::string& extension);
// The extension without a leading dot, in lower case.
std::string normalTextExtension(const std::string& extension);

// Whether the window (current position, `length` bytes) holds CP932 text.
// `fault` is set when the stream failed a read or seek. The stream is left
// where it was.
bool checkTextStream(Stream* source, uint64_t length, bool* fault);

// What converting an entry to UTF-8 records, for rebuilding its bytes: the
// checksums of the bytes as stored and of the UTF-8 written, and the codes
// the stored text used where they are not the default ones.
struct TextConversion {
  std::string storedSha256;
  std::string fileSha256;
  Cp932Forms forms;
};

}  // namespace miroha
