// DocumentCache: recently read document contents by document id, bounded by a number of
// entries and by the bytes of content they hold (least recently used out first).
//
// It never serves or keeps content older than a committed write. A writer brackets its
// store write with begin_write / end_write: while any write of a document is in flight,
// lookups of that document miss and fills are refused, and end_write drops the entry. A
// reader takes a fill ticket before it reads the store and hands it back with the content;
// a write that began after the ticket was taken makes the fill stale, and it is dropped.
// Tickets and in-flight marks live in a fixed array of stripes (ids share a stripe by
// hash), so their memory stays bounded; two ids in one stripe only cost a skipped fill.
//
// Thread-safety: every member is thread-safe; one short internal lock, never held across
// anything but map updates.
#pragma once

#include "quillstone/src/db/entry_kind.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillstone::db {

class DocumentCache {
 public:
  static constexpr std::size_t kDefaultMaxBytes = 64 * 1024 * 1024;

  DocumentCache(std::size_t max_entries, std::size_t max_bytes = kDefaultMaxBytes);
  DocumentCache(const DocumentCache&) = delete;
  DocumentCache& operator=(const DocumentCache&) = delete;

  // A copy of the cached content; nothing while a write of the document is in flight.
  std::optional<std::string> lookup(EntryId id);
  // Taken before the store read whose content will be offered to insert().
  std::uint64_t fill_ticket(EntryId id);
  // Keeps a copy of `content` unless the ticket is stale, a write is in flight, or the
  // content alone is larger than the byte bound. Returns whether it was kept.
  bool insert(EntryId id, const std::string& content, std::uint64_t ticket);

  void begin_write(EntryId id);
  // Drops the entry and ends the in-flight mark of one begin_write.
  void end_write(EntryId id);
  // Drops the entry and makes running fills of the document stale.
  void invalidate(EntryId id);

  std::size_t max_entries() const { return max_entries_; }
  std::size_t max_bytes() const { return max_bytes_; }
  std::size_t entry_count() const;
  std::size_t byte_count() const;
  bool contains(EntryId id) const;

 private:
  static constexpr std::size_t kStripes = 1024;
  struct Entry {
    EntryId id;
    std::string content;
  };
  using Lru = std::list<Entry>;

  static std::size_t stripe_of(EntryId id);
  // With mutex_ held.
  void erase_locked(EntryId id);
  void bump_locked(EntryId id);

  const std::size_t max_entries_;
  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  Lru lru_;  // most recently used first
  std::unordered_map<EntryId, Lru::iterator> index_;
  std::size_t bytes_ = 0;
  // Per stripe: generation (bumped by every write start and end and every invalidation)
  // and the number of writes in flight.
  std::array<std::uint64_t, kStripes> generation_{};
  std::array<std::uint32_t, kStripes> writing_{};
};

// Keeps a document's cache bracket open from before its store write until finish() (or
// destruction, on every early way out).
class CacheWriteScope {
 public:
  CacheWriteScope(DocumentCache& cache, EntryId id) : cache_(&cache), id_(id) { cache_->begin_write(id_); }
  CacheWriteScope(const CacheWriteScope&) = delete;
  CacheWriteScope& operator=(const CacheWriteScope&) = delete;
  ~CacheWriteScope() { finish(); }
  void finish() {
    if (cache_) cache_->end_write(id_);
    cache_ = nullptr;
  }

 private:
  DocumentCache* cache_;
  EntryId id_;
};

}  // namespace quillstone::db
