// The bytes of converted files kept in memory, least recently used first out,
// within a budget of bytes. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace miroha::mount {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

class ContentCache {
 public:
  explicit ContentCache(uint64_t capacity) : capacity_(capacity) {}

  // The bytes of `node`, made the most recently used; null when they are not
  // kept.
  Bytes find(uint32_t node);
  // Keeps `bytes` for `node`, dropping the least recently used until
  // everything fits; bytes larger than the whole budget are not kept. Whoever
  // still holds dropped bytes (an open file) keeps them until it lets go.
  void insert(uint32_t node, Bytes bytes);

  // Whether `node`'s bytes are kept, without making them more recent.
  bool contains(uint32_t node) const;

  uint64_t capacity() const { return capacity_; }
  uint64_t held() const;

 private:
  const uint64_t capacity_;
  mutable std::mutex mutex_;
  uint64_t held_ = 0;
  std::list<std::pair<uint32_t, Bytes>> recent_;  // most recent first
  std::unordered_map<uint32_t, std::list<std::pair<uint32_t, Bytes>>::iterator> byNode_;
};

}  // namespace miroha::mount
