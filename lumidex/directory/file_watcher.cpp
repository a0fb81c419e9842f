/*
 * Watches the meta file from one detached background thread and tells the registry's subscribers
 * whenever its CRC-32 changes. `watch` starts that thread at most once, by swapping `state` from 0
 * to 1. The thread holds its own `shared_ptr` to `Shared`, so the path, registry, mutex and
 * condition variable outlive the `FileWatcher`. The destructor stores 2 under the mutex and wakes
 * the thread, which then leaves its loop.
 */
#include "lumidex/directory/file_watcher.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>

#include "lumidex-common/debug_text.hpp"
#include "lumidex/core/engine_log.hpp"
#include "lumidex/core/thread.hpp"

namespace lumidex::directory {

using common::IoError;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(500);
constexpr const char* kTarget = "lumidex::directory::file_watcher";

// The first successful read always broadcasts, because `last` starts empty. A failed open or read
// leaves `last` as it was, so a file that vanishes and comes back with the same content is not
// reported again.
void watcher_loop(const std::shared_ptr<FileWatcher::Shared>& shared) {
  std::optional<std::uint32_t> last;
  while (shared->state.load() == 1) {
    bool open_failed = false;
    auto crc = FileWatcher::file_crc(shared->meta_path, &open_failed);
    if (!crc) {
      // A failed read only skips this poll; a failed open is also worth a warning.
      if (open_failed)
        core::engine_log(core::LogLevel::Warn, kTarget,
                       "Failed to open meta file " + common::debug_quoted(shared->meta_path) + ": " +
                           crc.error().debug());
    } else if (!last || *last != *crc) {
      core::engine_log(core::LogLevel::Info, kTarget,
                       "Meta file " + common::debug_quoted(shared->meta_path) + " was modified");
      (void)std::move(shared->registry.broadcast()).wait();
      last = *crc;
    }
    // The destructor stores 2 under this same mutex, so a stop request cannot fall between the
    // predicate check and the sleep. The predicate makes the thread return at once instead of
    // sleeping out the 500 ms.
    std::unique_lock lock(shared->mutex);
    shared->wake.wait_for(lock, kPollInterval, [&] { return shared->state.load() != 1; });
  }
}

}  // namespace

FileWatcher::FileWatcher(std::string meta_path) : shared_(std::make_shared<Shared>()) {
  shared_->meta_path = std::move(meta_path);
}

FileWatcher::~FileWatcher() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->state.store(2);
  }
  shared_->wake.notify_all();
}

std::weak_ptr<const void> FileWatcher::liveness() const { return shared_; }

EngineResult<WatchGuard> FileWatcher::watch(WatchCallback callback) {
  int expected = 0;
  // Only the caller that moves `state` from 0 to 1 spawns the thread. If spawning fails, `state`
  // goes back to 0 so that a later call can try again.
  if (shared_->state.compare_exchange_strong(expected, 1)) {
    auto shared = shared_;
    auto thread = core::spawn_thread("thread-lumidex-meta-file-watcher", [shared] { watcher_loop(shared); });
    if (!thread) {
      shared_->state.store(0);
      return common::fail(common::EngineError::system_error("Failed to spawn meta file watcher thread"));
    }
    // The thread is detached; its copy of `shared` alone keeps the state it uses alive.
    thread->detach();
  }
  return shared_->registry.subscribe(std::move(callback));
}

common::IoResult<std::uint32_t> FileWatcher::file_crc(const std::string& path, bool* open_failed) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (open_failed) *open_failed = true;
    return tl::unexpected(IoError::from_errno(errno));
  }
  // Reads restart on EINTR. A read error closes the descriptor before it returns. `open_failed` is
  // set only when `open` itself fails.
  uLong crc = crc32(0L, Z_NULL, 0);
  unsigned char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return tl::unexpected(IoError::from_errno(e));
    }
    if (n == 0) break;
    crc = crc32(crc, buf, static_cast<uInt>(n));
  }
  ::close(fd);
  return static_cast<std::uint32_t>(crc);
}

}  // namespace lumidex::directory
