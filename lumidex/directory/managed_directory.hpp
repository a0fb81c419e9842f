// `ManagedDirectory`: the directory the whole index works with. It wraps another
// `Directory`, records every file the engine creates through it in ".managed.json" (so the
// garbage collector deletes only files the engine made), appends a checksummed footer to
// every file written with `open_write`, and checks and cuts that footer off on `open_read`.
// Names beginning with "." are never managed. Clones share the managed list; every
// operation is thread-safe.
#pragma once

#include <memory>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_set>

#include "lumidex/directory/directory.hpp"

namespace lumidex::directory {

class ManagedDirectory final : public Directory {
 public:
  // Reads ".managed.json" of the wrapped directory (missing: an empty list). Unreadable
  // JSON is DataCorruption in ".managed.json".
  static EngineResult<ManagedDirectory> wrap(std::unique_ptr<Directory> directory);

  ManagedDirectory(const ManagedDirectory& other);
  ManagedDirectory& operator=(const ManagedDirectory& other);
  ManagedDirectory(ManagedDirectory&&) noexcept = default;
  ManagedDirectory& operator=(ManagedDirectory&&) noexcept = default;

  // The wrapped directory (for the garbage collector's deletes).
  const Directory& inner() const { return *directory_; }
  // A snapshot of the managed paths, taken under the read lock.
  std::unordered_set<std::string> managed_paths() const;
  // Records `path` as managed and saves the list when it is new.
  IoResult<void> register_file_as_managed(std::string_view path) const;
  // For the garbage collector: under one write lock, forgets the deleted paths, syncs the
  // folder and saves the list.
  IoResult<void> forget_and_save(std::span<const std::string> deleted_paths) const;
  // Writes the whole list to ".managed.json".
  IoResult<void> save_managed_paths() const;

  std::unique_ptr<Directory> box_clone() const override;
  std::string debug() const override;
  tl::expected<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(std::string_view path) const override;
  tl::expected<FileSlice, OpenReadError> open_read(std::string_view path) const override;
  tl::expected<void, DeleteError> delete_file(std::string_view path) const override;
  tl::expected<bool, OpenReadError> exists(std::string_view path) const override;
  tl::expected<BufferedFileWriter, OpenWriteError> open_write(std::string_view path) const override;
  tl::expected<ByteVec, OpenReadError> atomic_read(std::string_view path) const override;
  IoResult<void> atomic_write(std::string_view path, Bytes data) const override;
  IoResult<void> sync_directory() const override;
  tl::expected<DirectoryLock, LockFailure> acquire_lock(const LockRequest& request) const override;
  EngineResult<WatchGuard> watch(WatchCallback callback) const override;

 private:
  struct MetaInformation {
    mutable std::shared_mutex lock;
    std::unordered_set<std::string> managed_paths;
  };
  ManagedDirectory(std::unique_ptr<Directory> directory, std::shared_ptr<MetaInformation> meta)
      : directory_(std::move(directory)), meta_(std::move(meta)) {}
  // Caller holds the write lock.
  IoResult<void> save_locked() const;

  std::unique_ptr<Directory> directory_;
  std::shared_ptr<MetaInformation> meta_;
};

// The ".managed.json" text of a set of paths: a compact JSON array and a line feed.
// A path that is not valid UTF-8 is refused ("path contains invalid UTF-8 characters").
IoResult<std::string> managed_paths_json(const std::unordered_set<std::string>& paths);
// Parses ".managed.json" content (invalid UTF-8 is replaced by U+FFFD first).
tl::expected<std::unordered_set<std::string>, std::string> parse_managed_paths(Bytes content);

}  // namespace lumidex::directory
