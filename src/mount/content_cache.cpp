/*
 * Weighs two sums against one budget: held_, the bytes the list keeps, and the account's live, the
 * bytes of every adopted block not yet freed. Blocks are counted by adopt and kept by insert; find
 * hands out further owners, and the last owner to let go lowers live and wakes waitForRoom. The
 * cache's mutex is taken before the account's and never after it, since dropping a kept block can
 * run its deleter with the cache's mutex held.
 */
#include "mount/content_cache.h"

#include <algorithm>
#include <chrono>

namespace miroha::mount {

ContentCache::ContentCache(uint64_t capacity)
    : capacity_(capacity), account_(std::make_shared<Account>()) {}

Bytes ContentCache::adopt(std::vector<uint8_t>&& bytes) {
  const uint64_t size = bytes.size();
  std::shared_ptr<Account> account = account_;
  {
    std::lock_guard<std::mutex> lock(account->mutex);
    account->live += size;
  }
  auto* owned = new std::vector<uint8_t>(std::move(bytes));
  // The deleter owns a share of the account, so the count and its mutex outlast the cache. It
  // frees the vector first, so a waiter sees room only once the memory is back.
  return Bytes(owned, [account, size](const std::vector<uint8_t>* gone) {
    delete gone;
    {
      std::lock_guard<std::mutex> lock(account->mutex);
      account->live -= size;
    }
    account->released.notify_all();
  });
}

Bytes ContentCache::find(uint32_t node) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = byNode_.find(node);
  if (found == byNode_.end()) return nullptr;
  // splice moves the entry without invalidating its iterator, so byNode_ stays right as it is.
  recent_.splice(recent_.begin(), recent_, found->second);
  return found->second->second;
}

void ContentCache::dropUnsharedFor(uint64_t bytes) {
  for (auto it = recent_.end(); it != recent_.begin();) {
    --it;
    if (live() + bytes <= capacity_) return;
    // Dropping a block that someone else holds would free nothing. With a capacity of 100, 90 live
    // and 30 asked for, unshared blocks go from the back until live is at most 70.
    if (it->second.use_count() > 1) continue;
    held_ -= it->second->size();
    byNode_.erase(it->first);
    it = recent_.erase(it);
  }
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
  // Room for the newest first: kept bytes that open files hold stay kept
  // (another reader shares them), the others go.
  Bytes newest = recent_.front().second;
  // `newest` is a second owner of the entry just added, so this pass skips it.
  dropUnsharedFor(0);
  // Entries still shared go here too, which lowers held_ but leaves live as it was.
  while (held_ > capacity_ && recent_.size() > 1) {
    held_ -= recent_.back().second->size();
    byNode_.erase(recent_.back().first);
    recent_.pop_back();
  }
}

bool ContentCache::roomNow(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropUnsharedFor(bytes);
  return live() == 0 || live() + bytes <= capacity_;
}

void ContentCache::waitForRoom(uint64_t bytes, pid_t holder, uint32_t longestMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(longestMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dropUnsharedFor(bytes);
      const uint64_t now = live();
      // With nothing live, a request larger than the whole budget passes too, as waiting longer
      // could not make it fit.
      if (now == 0 || now + bytes <= capacity_) return;
      const auto found = holders_.find(holder);
      if (found != holders_.end() && found->second > 0) return;
    }
    std::unique_lock<std::mutex> lock(account_->mutex);
    // Woken whenever bytes are let go; a bounded wait, since the bytes the
    // cache itself drops are let go under its own lock.
    if (account_->released.wait_until(lock, std::min(until, std::chrono::steady_clock::now() +
                                                                std::chrono::milliseconds(50))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= until) {
      return;
    }
  }
}

void ContentCache::opened(pid_t holder) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++holders_[holder];
}

void ContentCache::closed(pid_t holder) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = holders_.find(holder);
  if (found != holders_.end() && --found->second == 0) holders_.erase(found);
}

bool ContentCache::contains(uint32_t node) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return byNode_.count(node) != 0;
}

uint64_t ContentCache::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

uint64_t ContentCache::live() const {
  std::lock_guard<std::mutex> lock(account_->mutex);
  return account_->live;
}

}  // namespace miroha::mount
