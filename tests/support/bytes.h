// Byte helpers for building and inspecting fixtures: little- and big-endian
// fields at any offset of a byte vector, and texts as bytes. Every access is
// bounds-checked, so that a slip in a fixture throws std::out_of_range
// instead of reading or writing past the vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace miroha::testing {

using Bytes = std::vector<uint8_t>;

uint16_t getU16(const Bytes& bytes, size_t offset);
uint32_t getU32(const Bytes& bytes, size_t offset);
int32_t getS32(const Bytes& bytes, size_t offset);
uint32_t getBe32(const Bytes& bytes, size_t offset);

void putU16(Bytes& bytes, size_t offset, uint16_t value);
void putU32(Bytes& bytes, size_t offset, uint32_t value);
void putBe32(Bytes& bytes, size_t offset, uint32_t value);

// The little-endian bytes of each value in turn.
Bytes u16Bytes(std::initializer_list<uint16_t> values);
Bytes u32Bytes(std::initializer_list<uint32_t> values);

// The characters of `text`, without a terminator; a view with a length keeps
// embedded zero bytes.
Bytes bytesOf(std::string_view text);

}  // namespace miroha::testing
