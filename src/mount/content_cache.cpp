/*
 * Keeps a recency list of byte blocks and a map from node to list position, changed together under
 * one mutex, so held_ stays the sum of the listed sizes.
 */
#include "mount/content_cache.h"

namespace miroha::mount {

Bytes ContentCache::find(uint32_t node) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = byNode_.find(node);
  if (found == byNode_.end()) return nullptr;
  // Splicing relinks the element without invalidating its iterator, so byNode_ needs no update.
  recent_.splice(recent_.begin(), recent_, found->second);
  return found->second->second;
}

void ContentCache::insert(uint32_t node, Bytes bytes) {
  if (bytes == nullptr || bytes->size() > capacity_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = byNode_.find(node);
  if (found != byNode_.end()) {
    held_ -= found->second->second->size();
    recent_.erase(found->second);
    byNode_.erase(found);
  }
  held_ += bytes->size();
  recent_.emplace_front(node, std::move(bytes));
  byNode_[node] = recent_.begin();
  // With capacity 100, 90 held and 30 added make 120, so blocks leave from the back until at most
  // 100 remain.
  while (held_ > capacity_ && !recent_.empty()) {
    held_ -= recent_.back().second->size();
    byNode_.erase(recent_.back().first);
    recent_.pop_back();
  }
}

bool ContentCache::contains(uint32_t node) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return byNode_.count(node) != 0;
}

uint64_t ContentCache::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

}  // namespace miroha::mount
