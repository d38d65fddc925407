/*
 * Reads and writes fixed-width integers inside a byte vector. Getters and setters get their
 * address from one checked helper and leave the byte order to the io functions, except for the
 * big-endian setter, which shifts the bytes out itself. Setters overwrite bytes that exist already
 * and do not grow the vector, so it must be sized first.
 */
#include "support/bytes.h"

#include <stdexcept>
#include <string>

#include "io/byte_order.h"

namespace miroha::testing {
namespace {

// The address of `width` bytes at `offset`, after checking they lie inside.
template <typename Vector>
auto fieldAt(Vector& bytes, size_t offset, size_t width) {
  // The offset is compared first so that the subtraction cannot wrap, and offset + width is not
  // formed because it could. In 6 bytes, a 4-byte field at 4 has only 2 left and throws.
  if (offset > bytes.size() || bytes.size() - offset < width) {
    throw std::out_of_range("field of " + std::to_string(width) + " bytes at " +
                            std::to_string(offset) + " in " + std::to_string(bytes.size()));
  }
  return bytes.data() + offset;
}

}  // namespace

uint16_t getU16(const Bytes& bytes, size_t offset) { return readLe16(fieldAt(bytes, offset, 2)); }
uint32_t getU32(const Bytes& bytes, size_t offset) { return readLe32(fieldAt(bytes, offset, 4)); }
int32_t getS32(const Bytes& bytes, size_t offset) { return readLe32s(fieldAt(bytes, offset, 4)); }
uint32_t getBe32(const Bytes& bytes, size_t offset) { return readBe32(fieldAt(bytes, offset, 4)); }

void putU16(Bytes& bytes, size_t offset, uint16_t value) {
  writeLe16(fieldAt(bytes, offset, 2), value);
}
void putU32(Bytes& bytes, size_t offset, uint32_t value) {
  writeLe32(fieldAt(bytes, offset, 4), value);
}
void putBe32(Bytes& bytes, size_t offset, uint32_t value) {
  uint8_t* field = fieldAt(bytes, offset, 4);
  // The shifts run 24, 16, 8, 0, so 0x01020304 is stored as 01 02 03 04.
  for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

Bytes u16Bytes(std::initializer_list<uint16_t> values) {
  Bytes bytes(2 * values.size());
  size_t at = 0;
  // `at` counts values, not bytes; the index scales it by the width of a value.
  for (uint16_t value : values) writeLe16(&bytes[(at++) * 2], value);
  return bytes;
}

Bytes u32Bytes(std::initializer_list<uint32_t> values) {
  Bytes bytes(4 * values.size());
  size_t at = 0;
  for (uint32_t value : values) writeLe32(&bytes[(at++) * 4], value);
  return bytes;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace miroha::testing
