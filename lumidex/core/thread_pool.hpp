// A fixed pool of named worker threads ("<prefix><index>") running queued jobs. Jobs that
// throw are caught at the worker's edge and logged; the worker goes on. The pool's threads
// end when the pool is destroyed (after the queued jobs have run).
// All member functions are thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumidex-common/engine_error.hpp"

namespace lumidex::core {

class ThreadPool {
 public:
  static common::EngineResult<std::unique_ptr<ThreadPool>> create(std::size_t num_threads, std::string prefix);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  std::size_t num_threads() const { return workers_.size(); }
  void spawn(std::function<void()> job);
  // Runs one queued job on the calling thread; false when the queue was empty.
  bool run_one();
  // Whether the calling thread is one of this pool's workers.
  bool is_worker_thread() const;

 private:
  ThreadPool() = default;
  void worker_loop();
  static void run_guarded(std::function<void()>& job);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace lumidex::core
