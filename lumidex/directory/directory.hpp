// The engine's storage interface. Every index file ("meta.json", ".managed.json", the lock
// files, segment component files) is reached through a `Directory`. Paths are plain file
// names resolved against the directory's own folder; implementations refuse anything else
// (separators, "..", NUL, absolute paths), so no caller can reach outside the folder.
// All operations may be called from any thread at the same time; handles are cheap to
// clone and clones share all state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lumidex-common/bytes.hpp"
#include "lumidex-common/engine_error.hpp"
#include "lumidex-common/file_handle.hpp"
#include "lumidex-common/file_slice.hpp"
#include "lumidex-common/writer.hpp"

namespace lumidex::directory {

using common::BufferedFileWriter;
using common::Bytes;
using common::ByteVec;
using common::DeleteError;
using common::EngineError;
using common::EngineResult;
using common::FileHandle;
using common::FileSlice;
using common::IoError;
using common::IoResult;
using common::LockFailure;
using common::OpenReadError;
using common::OpenWriteError;

inline constexpr std::string_view kMetaFileName = "meta.json";
inline constexpr std::string_view kManagedFileName = ".managed.json";
inline constexpr std::string_view kWriterLockFileName = ".lumidex-writer.lock";
inline constexpr std::string_view kMetaLockFileName = ".lumidex-meta.lock";

struct LockRequest {
  std::string path;
  bool is_blocking = false;
};

// ".lumidex-writer.lock", non-blocking: held by the index writer for its whole life.
const LockRequest& writer_lock_request();
// ".lumidex-meta.lock", blocking: held while a searcher loads and while files are deleted.
const LockRequest& meta_lock_request();

// Holds a lock for as long as it lives.
class DirectoryLockGuard {
 public:
  virtual ~DirectoryLockGuard() = default;
};
using DirectoryLock = std::unique_ptr<DirectoryLockGuard>;

// Called from any thread when "meta.json" changes.
using WatchCallback = std::function<void()>;

// Keeps a subscribed callback alive; the subscription ends once the guard is dropped.
class WatchGuard {
 public:
  WatchGuard() = default;
  explicit WatchGuard(std::shared_ptr<const WatchCallback> callback) : callback_(std::move(callback)) {}

 private:
  std::shared_ptr<const WatchCallback> callback_;
};

class Directory {
 public:
  virtual ~Directory() = default;

  virtual std::unique_ptr<Directory> box_clone() const = 0;
  virtual std::string debug() const = 0;
  virtual tl::expected<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
      std::string_view path) const = 0;
  // A slice over the whole file (built from `get_file_handle` unless overridden).
  virtual tl::expected<FileSlice, OpenReadError> open_read(std::string_view path) const;
  // `delete` in the engine's vocabulary; FileDoesNotExist when the file is missing.
  virtual tl::expected<void, DeleteError> delete_file(std::string_view path) const = 0;
  // A missing file is false, not an error.
  virtual tl::expected<bool, OpenReadError> exists(std::string_view path) const = 0;
  // The file must not exist yet; it is complete only after the writer's `finish`.
  virtual tl::expected<BufferedFileWriter, OpenWriteError> open_write(std::string_view path) const = 0;
  virtual tl::expected<ByteVec, OpenReadError> atomic_read(std::string_view path) const = 0;
  // A concurrent reader sees the old or the new content, never a mix.
  virtual IoResult<void> atomic_write(std::string_view path, Bytes data) const = 0;
  virtual IoResult<void> sync_directory() const = 0;
  virtual tl::expected<DirectoryLock, LockFailure> acquire_lock(const LockRequest& request) const = 0;
  virtual EngineResult<WatchGuard> watch(WatchCallback callback) const = 0;
};

// Whether `path` is a plain file name: not empty, not "." or "..", no "/" and no NUL byte.
bool is_plain_file_name(std::string_view path);
// The InvalidInput error for a path that is not a plain file name.
IoError not_a_plain_file_name(std::string_view path);

}  // namespace lumidex::directory
