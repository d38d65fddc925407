// Conversion between the core's texts (CP932 byte strings with backslash
// separators) and the operating system's (UTF-8 with '/').
//
// Native to internal is lossless for every native name: a character that CP932
// cannot hold, or a byte that is not valid UTF-8, becomes the user-defined
// character F9 FC followed by two user-defined characters that encode its code
// point (or 0x110000 + the byte). Internal to native turns such a triple back.
// Bytes of an internal text that are not valid CP932 become "%XX". Both walk
// the text exactly as the core's text helpers do, so the native path has the
// same separators as the internal one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace miroha::platform {

// CP932 with '\' separators to UTF-8 with '/'. Used at every file system call
// and for every text the front ends show or save.
std::string toNative(const char* internal);

// UTF-8 with '/' to CP932 with '\'.
std::string toInternal(const char* native);

// The length of the UTF-8 sequence at `text[at]`, its code point in
// `*codePoint`; 0 when the bytes there are not a valid, shortest-form
// sequence (no surrogates, nothing above U+10FFFF) or `at` is past the end.
size_t decodeUtf8(std::string_view text, size_t at, uint32_t* codePoint);
// Whether the whole of `text` is such sequences.
bool isUtf8(std::string_view text);

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF, no surrogate).
void appendUtf8(std::string& out, uint32_t codePoint);

// toInternal for a name that must be stored as plain CP932 (in an archive,
// where the escapes would mean nothing to other readers): false, with
// `internal` untouched, when the text holds a character CP932 cannot hold, a
// byte that is not valid UTF-8, a backslash, or the escape's own marker
// character. Every text it accepts comes back unchanged from toNative.
bool toPlainInternal(const char* native, std::string* internal);

// The character a CP932 code stands for as glibc's converter reads it: a
// single byte (below 0x100) or lead << 8 | trail. 0 when the code is not
// valid CP932; bytes below 0x80 stand for themselves.
uint32_t cp932Character(uint16_t code);

// The code glibc's converter writes for `codePoint` (a single byte, or
// lead << 8 | trail); 0 when it writes none. Asks the converter each time.
uint16_t cp932CodeOfCharacter(uint32_t codePoint);

}  // namespace miroha::platform
