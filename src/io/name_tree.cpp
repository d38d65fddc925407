#include "io/name_tree.h"

#include <cstring>
#include <new>

namespace miroha {
namespace {

// Reads the variable-length number at `at` (seven bits a byte, the high bit
// set on every byte but the last); `at` moves past it.
size_t readLength(const char*& at) {
  size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<uint8_t>(*at++);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return length;
  }
}

size_t lengthBytes(size_t length) {
  size_t bytes = 1;
  for (; length >= 0x80; length >>= 7) ++bytes;
  return bytes;
}

}  // namespace

uint64_t NameTree::hashOf(uint32_t directory, std::string_view name) {
  // FNV-1a over the directory's number and the name's bytes.
  uint64_t hash = 0xCBF29CE484222325ull;
  for (int i = 0; i < 4; ++i) {
    hash = (hash ^ ((directory >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
  }
  for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
  return hash ^ (hash >> 29);
}

std::string_view NameTree::nameAt(uint32_t reference) const {
  const char* at = blocks_[reference >> 16].get() + (reference & 0xFFFF);
  const size_t length = readLength(at);
  return {at, length};
}

uint32_t NameTree::store(std::string_view name) {
  const size_t need = lengthBytes(name.size()) + name.size();
  // References hold 16 bits of block number (4 GiB of names).
  if (blocks_.size() >= 0xFFFF) throw std::bad_alloc();
  if (need > kBlock) {
    // A name longer than a block: a block of its own, and a new one after it.
    blocks_.push_back(std::make_unique<char[]>(need));
    blockBytes_ += need;
    blockUsed_ = kBlock;
  } else if (blockUsed_ + need > kBlock) {
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    blockBytes_ += kBlock;
    blockUsed_ = 0;
  }
  const size_t offset = need > kBlock ? 0 : blockUsed_;
  char* at = blocks_.back().get() + offset;
  size_t length = name.size();
  for (; length >= 0x80; length >>= 7) *at++ = static_cast<char>(0x80 | (length & 0x7F));
  *at++ = static_cast<char>(length);
  std::memcpy(at, name.data(), name.size());
  if (need <= kBlock) blockUsed_ += need;
  return static_cast<uint32_t>(((blocks_.size() - 1) << 16) | offset);
}

uint32_t NameTree::find(uint32_t directory, std::string_view name) const {
  if (slots_.empty()) return kAbsent;
  const size_t mask = slots_.size() - 1;
  for (size_t at = hashOf(directory, name) & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.name == kAbsent) return kAbsent;
    if (slot.directory == directory && nameAt(slot.name) == name) return slot.value;
  }
}

void NameTree::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.resize(old.empty() ? 1024 : old.size() * 2);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.name == kAbsent) continue;
    size_t at = hashOf(slot.directory, nameAt(slot.name)) & mask;
    while (slots_[at].name != kAbsent) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

void NameTree::insert(uint32_t directory, std::string_view name, uint32_t value) {
  // Kept at most four fifths full, so that a search ends soon.
  if ((used_ + 1) * 5 > slots_.size() * 4) grow();
  const size_t mask = slots_.size() - 1;
  size_t at = hashOf(directory, name) & mask;
  while (slots_[at].name != kAbsent) at = (at + 1) & mask;
  slots_[at] = Slot{store(name), directory, value};
  ++used_;
}

size_t NameTree::bytesHeld() const { return slots_.size() * sizeof(Slot) + blockBytes_; }

}  // namespace miroha
