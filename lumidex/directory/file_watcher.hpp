// The meta-file watcher of one `MmapDirectory`: a thread "thread-lumidex-meta-file-watcher",
// started on the first subscription, that computes the CRC-32 of "meta.json" every 500 ms
// and broadcasts to the registry when it differs from the last one seen (the first
// successful read counts as a change). It holds only its shared parts, never the directory;
// it ends soon after the directory's last handle is dropped. Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lumidex-common/io_error.hpp"
#include "lumidex/directory/directory.hpp"
#include "lumidex/directory/watch_callback_registry.hpp"

namespace lumidex::directory {

class FileWatcher {
 public:
  explicit FileWatcher(std::string meta_path);
  // Stops the thread (it ends at its next check, without waiting for the 500 ms).
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Starts the thread on the first call, then subscribes.
  EngineResult<WatchGuard> watch(WatchCallback callback);
  std::weak_ptr<const void> liveness() const;

  // CRC-32 of a file's content, read in 8192-byte pieces.
  // `open_failed` (optional) tells a failure to open from a failure to read.
  static common::IoResult<std::uint32_t> file_crc(const std::string& path, bool* open_failed = nullptr);

  // Parts shared with the thread.
  struct Shared {
    std::string meta_path;
    WatchCallbackRegistry registry;
    std::atomic<int> state{0};  // 0 not started, 1 running, 2 stopped
    std::mutex mutex;
    std::condition_variable wake;
  };

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace lumidex::directory
