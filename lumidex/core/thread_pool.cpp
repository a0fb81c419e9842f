/*
 * Runs queued jobs on a fixed set of named workers sharing one mutex-guarded queue; spawn pushes
 * and wakes one worker, workers and run_one pop from the front, and destruction sets the stop flag
 * and joins every worker.
 */
#include "lumidex/core/thread_pool.hpp"

#include <exception>

#include "lumidex/core/engine_log.hpp"
#include "lumidex/core/thread.hpp"

namespace lumidex::core {
namespace {

// Set by each worker when it starts, so is_worker_thread can tell the pool's own threads from
// others.
thread_local const ThreadPool* t_current_pool = nullptr;

}  // namespace

common::EngineResult<std::unique_ptr<ThreadPool>> ThreadPool::create(std::size_t num_threads, std::string prefix) {
  if (num_threads == 0) return common::fail(common::EngineError::system_error("thread pool needs at least one thread"));
  std::unique_ptr<ThreadPool> pool(new ThreadPool());
  for (std::size_t i = 0; i < num_threads; ++i) {
    ThreadPool* raw = pool.get();
    // The raw pointer stays valid: the pool lives on the heap and its destructor joins every
    // worker before it is freed.
    auto t = spawn_thread(prefix + std::to_string(i), [raw] { raw->worker_loop(); });
    if (!t) return common::fail(t.error());  // the destructor joins the threads already started
    pool->workers_.push_back(std::move(*t));
  }
  return pool;
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
}

void ThreadPool::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void ThreadPool::run_guarded(std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    engine_log(LogLevel::Error, "lumidex::core::executor", std::string("A pool job failed: ") + e.what());
  } catch (...) {
    engine_log(LogLevel::Error, "lumidex::core::executor", "A pool job failed");
  }
}

bool ThreadPool::run_one() {
  std::function<void()> job;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    job = std::move(queue_.front());
    queue_.pop_front();
  }
  // The job runs outside the lock, so other threads can queue or take jobs meanwhile.
  run_guarded(job);
  return true;
}

bool ThreadPool::is_worker_thread() const { return t_current_pool == this; }

void ThreadPool::worker_loop() {
  t_current_pool = this;
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Only an empty queue ends the loop, so after stopping is set the workers still drain the
      // jobs already queued.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(job);
  }
}

}  // namespace lumidex::core
