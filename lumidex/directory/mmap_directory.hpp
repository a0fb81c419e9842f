// `MmapDirectory`: the `Directory` over a folder of the local file system. Files are read
// through shared read-only memory maps (shared among readers through a cache of weak
// references), written through plain descriptors and synced with fdatasync on finish;
// small files are replaced atomically (temporary file, fdatasync, rename, folder sync);
// locks are whole-file flock locks on lock files; a watcher thread polls the CRC-32 of
// "meta.json" every 500 ms and calls the subscribed callbacks when it changes.
// Handles are cheap to copy and share all state; every operation is thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lumidex/directory/directory.hpp"

namespace lumidex::directory {

class MmapDirectory final : public Directory {
 public:
  // Opens an existing folder: DoesNotExist, IoError (canonicalisation) or NotADirectory,
  // each with the path as given.
  static tl::expected<MmapDirectory, common::OpenDirectoryError> open(std::string_view path);

  // The canonical path of the folder.
  const std::string& root_path() const;
  // Expires once the meta-file watcher thread has ended (for tests and diagnostics).
  std::weak_ptr<const void> watcher_liveness() const;

  std::unique_ptr<Directory> box_clone() const override;
  std::string debug() const override;
  tl::expected<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(std::string_view path) const override;
  tl::expected<void, DeleteError> delete_file(std::string_view path) const override;
  tl::expected<bool, OpenReadError> exists(std::string_view path) const override;
  tl::expected<BufferedFileWriter, OpenWriteError> open_write(std::string_view path) const override;
  tl::expected<ByteVec, OpenReadError> atomic_read(std::string_view path) const override;
  IoResult<void> atomic_write(std::string_view path, Bytes data) const override;
  IoResult<void> sync_directory() const override;
  tl::expected<DirectoryLock, LockFailure> acquire_lock(const LockRequest& request) const override;
  EngineResult<WatchGuard> watch(WatchCallback callback) const override;

  struct Inner;

 private:
  explicit MmapDirectory(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace lumidex::directory
