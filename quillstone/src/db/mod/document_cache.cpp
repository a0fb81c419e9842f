/*
 * Implements an LRU cache of document text, bounded by entry count and total bytes and guarded by
 * a single mutex. Each stripe of ids has a write counter and a generation. begin_write and
 * end_write raise and lower the counter, bump the generation and evict the id. While a stripe's
 * counter is non-zero, lookups and inserts there are refused. A fill must present the generation
 * it read before loading, so any write in between makes its insert fail.
 */
#include "quillstone/src/db/mod/document_cache.hpp"

#include <algorithm>
#include <functional>

namespace quillstone::db {

DocumentCache::DocumentCache(std::size_t max_entries, std::size_t max_bytes)
    : max_entries_(std::max<std::size_t>(1, max_entries)), max_bytes_(max_bytes) {}

// Ids that share a stripe share its counter and generation, so a write to one document also blocks
// lookups, and voids fill tickets, for the others in that stripe.
std::size_t DocumentCache::stripe_of(EntryId id) { return std::hash<EntryId>{}(id) % kStripes; }

std::optional<std::string> DocumentCache::lookup(EntryId id) {
  std::lock_guard lock(mutex_);
  if (writing_[stripe_of(id)] != 0) return std::nullopt;
  auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  // A hit moves the entry to the front, which makes it the last one evicted.
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->content;
}

std::uint64_t DocumentCache::fill_ticket(EntryId id) {
  std::lock_guard lock(mutex_);
  return generation_[stripe_of(id)];
}

bool DocumentCache::insert(EntryId id, const std::string& content, std::uint64_t ticket) {
  // Content larger than the byte limit is never cached. The size check and the copy both happen
  // outside the lock.
  if (content.size() > max_bytes_) return false;
  std::string copy = content;
  std::lock_guard lock(mutex_);
  const std::size_t stripe = stripe_of(id);
  if (writing_[stripe] != 0 || generation_[stripe] != ticket) return false;
  erase_locked(id);
  // Evicts from the back until both limits fit. For example, with max_entries 2 and two entries
  // held, one eviction makes room for the new one.
  while (!lru_.empty() && (index_.size() >= max_entries_ || bytes_ + copy.size() > max_bytes_)) {
    erase_locked(lru_.back().id);
  }
  bytes_ += copy.size();
  lru_.push_front(Entry{id, std::move(copy)});
  index_.emplace(id, lru_.begin());
  return true;
}

void DocumentCache::begin_write(EntryId id) {
  std::lock_guard lock(mutex_);
  ++writing_[stripe_of(id)];
  bump_locked(id);
}

void DocumentCache::end_write(EntryId id) {
  std::lock_guard lock(mutex_);
  auto& writing = writing_[stripe_of(id)];
  // The counter is never lowered below zero when an end has no matching begin.
  if (writing > 0) --writing;
  bump_locked(id);
}

void DocumentCache::invalidate(EntryId id) {
  std::lock_guard lock(mutex_);
  bump_locked(id);
}

// Bumping the generation voids every ticket already issued for the stripe and evicts this id's
// cached copy.
void DocumentCache::bump_locked(EntryId id) {
  ++generation_[stripe_of(id)];
  erase_locked(id);
}

void DocumentCache::erase_locked(EntryId id) {
  auto it = index_.find(id);
  if (it == index_.end()) return;
  bytes_ -= it->second->content.size();
  lru_.erase(it->second);
  index_.erase(it);
}

std::size_t DocumentCache::entry_count() const {
  std::lock_guard lock(mutex_);
  return index_.size();
}

std::size_t DocumentCache::byte_count() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

bool DocumentCache::contains(EntryId id) const {
  std::lock_guard lock(mutex_);
  return index_.contains(id);
}

}  // namespace quillstone::db
