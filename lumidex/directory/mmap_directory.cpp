/*
 * Implements `Directory` over a real folder with POSIX calls. Reads are memory maps shared through
 * a per-directory cache, and writes use exclusive-create descriptors. Atomic writes go through a
 * temporary file and a rename, and locks are `flock` on lock files. All clones share one `Inner`,
 * which holds the resolved root, the mapping cache and the `FileWatcher` for "meta.json". Each
 * path-taking method checks `is_plain_file_name` before it joins the name to the root with "/".
 */
#include "lumidex/directory/mmap_directory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <random>
#include <unordered_map>

#include "lumidex-common/debug_text.hpp"
#include "lumidex/core/engine_log.hpp"
#include "lumidex/directory/file_watcher.hpp"
#include "lumidex/directory/file_writer.hpp"

namespace lumidex::directory {

using common::debug_quoted;
using common::IoErrorKind;
using common::OpenDirectoryError;
using common::OwnedBytes;

namespace {

constexpr const char* kTarget = "lumidex::directory::mmap_directory";

// Debug events name a path; the text is only built when the event would be written.
void log_path_event(const char* what, std::string_view path) {
  // The quoted path is only formatted when debug output for this target is enabled.
  if (core::engine_log_enabled(core::LogLevel::Debug, kTarget)) {
    core::engine_log(core::LogLevel::Debug, kTarget, what + debug_quoted(path));
  }
}

// A read-only shared mapping of a whole file; unmapped when the last view goes.
struct MmapRegion {
  void* addr = nullptr;
  std::size_t len = 0;
  // The cache holds only `weak_ptr`s, so the mapping is unmapped when the last view that shares
  // the region goes.
  ~MmapRegion() {
    if (addr) ::munmap(addr, len);
  }
};

IoError last_error() { return IoError::from_errno(errno); }

// A descriptor closed on scope exit.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Hands the descriptor to a new owner, so this destructor no longer closes it.
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// Six characters from the 62-letter alphabet. The generator is thread_local, so no two threads
// share it; the caller retries when a name collides.
std::string random_suffix() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string s;
  // `sizeof alphabet - 1` leaves out the terminating NUL.
  for (int i = 0; i < 6; ++i) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
  return s;
}

IoResult<void> fdatasync_path(const std::string& path) {
  // Opening the folder itself with O_DIRECTORY and syncing it makes entries that were created,
  // renamed or removed durable.
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0) return tl::unexpected(last_error());
  if (::fdatasync(fd.fd) != 0) return tl::unexpected(last_error());
  return {};
}

class MmapLock final : public DirectoryLockGuard {
 public:
  MmapLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~MmapLock() override {
    log_path_event("Releasing lock ", path_);
    ::close(fd_);  // closing the descriptor releases the flock
  }

 private:
  std::string path_;
  int fd_;
};

}  // namespace

struct MmapDirectory::Inner {
  std::string root;
  std::mutex cache_mutex;
  std::unordered_map<std::string, std::weak_ptr<const MmapRegion>> mmap_cache;
  FileWatcher watcher;

  // `watcher` is built from `root`. This works because members are initialised in declaration
  // order, and `root` is declared first.
  explicit Inner(std::string root_path) : root(std::move(root_path)), watcher(root + "/" + std::string(kMetaFileName)) {}
  std::string full_path(std::string_view p) const { return root + "/" + std::string(p); }
};

tl::expected<MmapDirectory, OpenDirectoryError> MmapDirectory::open(std::string_view path) {
  const std::string given(path);
  // The first stat tells "missing" apart. `realpath` then makes the root absolute and free of
  // symlinks, and the second stat checks that it is a folder.
  struct stat st {};
  if (::stat(given.c_str(), &st) != 0) return tl::unexpected(OpenDirectoryError::does_not_exist(given));
  char resolved[PATH_MAX];
  if (::realpath(given.c_str(), resolved) == nullptr) {
    return tl::unexpected(OpenDirectoryError::io(last_error(), given));
  }
  if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return tl::unexpected(OpenDirectoryError::not_a_directory(given));
  }
  return MmapDirectory(std::make_shared<Inner>(resolved));
}

const std::string& MmapDirectory::root_path() const { return inner_->root; }

std::weak_ptr<const void> MmapDirectory::watcher_liveness() const { return inner_->watcher.liveness(); }

std::unique_ptr<Directory> MmapDirectory::box_clone() const { return std::make_unique<MmapDirectory>(*this); }

std::string MmapDirectory::debug() const { return "MmapDirectory(" + debug_quoted(inner_->root) + ")"; }

tl::expected<std::shared_ptr<const FileHandle>, OpenReadError> MmapDirectory::get_file_handle(
    std::string_view path) const {
  const std::string p(path);
  log_path_event("Open Read ", p);
  if (!is_plain_file_name(p)) return tl::unexpected(OpenReadError::io(not_a_plain_file_name(p), p));
  const std::string full = inner_->full_path(p);

  // Opens and mappings of one directory are serialised by the cache lock.
  std::lock_guard lock(inner_->cache_mutex);
  // While any view is alive the existing mapping is reused. An expired entry is erased, and the
  // file is opened and mapped anew.
  auto it = inner_->mmap_cache.find(full);
  if (it != inner_->mmap_cache.end()) {
    if (auto region = it->second.lock()) {
      const auto* data = static_cast<const std::uint8_t*>(region->addr);
      const std::size_t len = region->len;
      return std::make_shared<const OwnedBytes>(OwnedBytes::from_owner(std::move(region), data, len));
    }
    inner_->mmap_cache.erase(it);
  }
  Fd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) {
    if (errno == ENOENT) return tl::unexpected(OpenReadError::file_does_not_exist(p));
    return tl::unexpected(OpenReadError::io(last_error(), p));
  }
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return tl::unexpected(OpenReadError::io(last_error(), p));
  // An empty file is neither mapped (mmap refuses length 0) nor cached; an empty `OwnedBytes` is
  // returned instead.
  if (st.st_size == 0) return std::make_shared<const OwnedBytes>();
  const auto len = static_cast<std::size_t>(st.st_size);
  // A mapping stays valid after its descriptor is closed, so `Fd` may close it on return.
  void* addr = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd.fd, 0);
  if (addr == MAP_FAILED) return tl::unexpected(OpenReadError::io(last_error(), p));
  auto region = std::make_shared<MmapRegion>();
  region->addr = addr;
  region->len = len;
  // The cache keeps a weak reference only; the returned bytes hold the strong one.
  inner_->mmap_cache[full] = region;
  return std::make_shared<const OwnedBytes>(
      OwnedBytes::from_owner(std::shared_ptr<const MmapRegion>(std::move(region)),
                             static_cast<const std::uint8_t*>(addr), len));
}

tl::expected<void, DeleteError> MmapDirectory::delete_file(std::string_view path) const {
  const std::string p(path);
  if (!is_plain_file_name(p)) return tl::unexpected(DeleteError::io(not_a_plain_file_name(p), p));
  // Unlinking only removes the name; mappings that are already open stay readable.
  if (::unlink(inner_->full_path(p).c_str()) != 0) {
    if (errno == ENOENT) return tl::unexpected(DeleteError::file_does_not_exist(p));
    return tl::unexpected(DeleteError::io(last_error(), p));
  }
  return {};
}

tl::expected<bool, OpenReadError> MmapDirectory::exists(std::string_view path) const {
  const std::string p(path);
  if (!is_plain_file_name(p)) return tl::unexpected(OpenReadError::io(not_a_plain_file_name(p), p));
  struct stat st {};
  // Only ENOENT means "absent"; any other stat error is reported.
  if (::stat(inner_->full_path(p).c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return tl::unexpected(OpenReadError::io(last_error(), p));
}

tl::expected<BufferedFileWriter, OpenWriteError> MmapDirectory::open_write(std::string_view path) const {
  const std::string p(path);
  log_path_event("Open Write ", p);
  if (!is_plain_file_name(p)) return tl::unexpected(OpenWriteError::io(not_a_plain_file_name(p), p));
  // O_EXCL makes an existing file FileAlreadyExists; a file is never truncated here.
  const int fd = ::open(inner_->full_path(p).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return tl::unexpected(OpenWriteError::file_already_exists(p));
    return tl::unexpected(OpenWriteError::io(last_error(), p));
  }
  return BufferedFileWriter(std::make_unique<FileWriter>(fd));
}

tl::expected<ByteVec, OpenReadError> MmapDirectory::atomic_read(std::string_view path) const {
  const std::string p(path);
  if (!is_plain_file_name(p)) return tl::unexpected(OpenReadError::io(not_a_plain_file_name(p), p));
  Fd fd(::open(inner_->full_path(p).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) {
    if (errno == ENOENT) return tl::unexpected(OpenReadError::file_does_not_exist(p));
    return tl::unexpected(OpenReadError::io(last_error(), p));
  }
  // Reads the whole file in 8192-byte pieces, retrying on EINTR. The old-or-new guarantee comes
  // from the rename in `atomic_write`.
  ByteVec out;
  std::uint8_t buf[8192];
  while (true) {
    const ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(OpenReadError::io(last_error(), p));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

IoResult<void> MmapDirectory::atomic_write(std::string_view path, Bytes data) const {
  const std::string p(path);
  log_path_event("Atomic Write ", p);
  if (!is_plain_file_name(p)) return tl::unexpected(not_a_plain_file_name(p));
  const std::string full = inner_->full_path(p);

  std::string tmp;
  int fd = -1;
  while (true) {
    // The temporary name starts with ".", so `ManagedDirectory` never registers it. The loop
    // retries only on a name collision.
    tmp = inner_->full_path(".tmp" + random_suffix());
    fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    if (errno != EEXIST) return tl::unexpected(last_error());
  }
  // On any failure the temporary file goes away and the target keeps its old content.
  auto fail_with = [&](IoError e) -> IoResult<void> {
    ::unlink(tmp.c_str());
    return tl::unexpected(std::move(e));
  };
  {
    // The writer closes `fd` when this block ends, on both success and failure.
    FileWriter writer(fd);  // owns fd from here on
    if (auto r = writer.write_all(data); !r) return fail_with(r.error());
    if (auto r = writer.finish(); !r) return fail_with(r.error());
  }
  // The rename replaces the target in one step within the same folder, so a concurrent reader sees
  // the old or the new content.
  if (::rename(tmp.c_str(), full.c_str()) != 0) return fail_with(last_error());
  // The rename is only durable once the folder's entry is on stable storage.
  return fdatasync_path(inner_->root);
}

IoResult<void> MmapDirectory::sync_directory() const { return fdatasync_path(inner_->root); }

tl::expected<DirectoryLock, LockFailure> MmapDirectory::acquire_lock(const LockRequest& request) const {
  if (!is_plain_file_name(request.path)) return tl::unexpected(LockFailure::io(not_a_plain_file_name(request.path)));
  // No O_TRUNC, and the lock file is never removed; only the flock on it matters.
  Fd fd(::open(inner_->full_path(request.path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.fd < 0) return tl::unexpected(LockFailure::io(last_error()));
  if (request.is_blocking) {
    // A blocking request retries on EINTR. For a non-blocking request, any flock failure is
    // reported as busy.
    while (::flock(fd.fd, LOCK_EX) != 0) {
      if (errno != EINTR) return tl::unexpected(LockFailure::io(last_error()));
    }
  } else if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
    return tl::unexpected(LockFailure::lock_busy());
  }
  // The descriptor moves into the guard; the lock lasts until the guard is destroyed.
  return DirectoryLock(std::make_unique<MmapLock>(request.path, fd.release()));
}

// Every clone shares the same watcher, so its thread starts once per folder.
EngineResult<WatchGuard> MmapDirectory::watch(WatchCallback callback) const {
  return inner_->watcher.watch(std::move(callback));
}

}  // namespace lumidex::directory
