// The bytes of converted files kept in memory, least recently used first out,
// and the bytes open files hold, within one budget of bytes. Safe to use from
// any thread.
#pragma once

#include <sys/types.h>

#include <condition_variable>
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
  explicit ContentCache(uint64_t capacity);

  // The made bytes of a file, counted as held for as long as anyone (the
  // cache, an open file) keeps them.
  Bytes adopt(std::vector<uint8_t>&& bytes);

  // The bytes of `node`, made the most recently used; null when they are not
  // kept.
  Bytes find(uint32_t node);
  // Keeps `bytes` for `node`, dropping the least recently used that no one
  // else holds until everything held fits; bytes larger than the whole
  // budget are not kept. Whoever still holds dropped bytes (an open file)
  // keeps them, counted, until it lets go.
  void insert(uint32_t node, Bytes bytes);

  // Waits until `bytes` more fit beside everything held (dropping kept
  // bytes no one else holds first), or nothing is held, before a file is
  // made. `holder` is who asks (the id FUSE gives the reader): one that holds bytes
  // of an open file already is not made to wait for others to let go, as
  // it may be waiting for itself; nor does anyone wait past `longestMs`
  // milliseconds.
  void waitForRoom(uint64_t bytes, pid_t holder, uint32_t longestMs);
  // Whether `bytes` more fit now, after dropping what no one else holds.
  bool roomNow(uint64_t bytes);
  // Who holds which open file's bytes, for waitForRoom.
  void opened(pid_t holder);
  void closed(pid_t holder);

  // Whether `node`'s bytes are kept, without making them more recent.
  bool contains(uint32_t node) const;

  uint64_t capacity() const { return capacity_; }
  // The bytes kept by the cache.
  uint64_t held() const;
  // The bytes of every made file anyone holds (kept, or open).
  uint64_t live() const;

 private:
  // Shared with the bytes' deleters, which may run after the cache is gone.
  struct Account {
    std::mutex mutex;
    std::condition_variable released;
    uint64_t live = 0;
  };
  // Drops kept bytes no one else holds, least recently used first, while
  // `bytes` more would not fit (the lock held).
  void dropUnsharedFor(uint64_t bytes);

  const uint64_t capacity_;
  std::shared_ptr<Account> account_;
  mutable std::mutex mutex_;
  uint64_t held_ = 0;
  std::unordered_map<pid_t, uint32_t> holders_;   // open files by who opened them
  std::list<std::pair<uint32_t, Bytes>> recent_;  // most recent first
  std::unordered_map<uint32_t, std::list<std::pair<uint32_t, Bytes>>::iterator> byNode_;
};

}  // namespace miroha::mount
