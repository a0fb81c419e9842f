// ConnectionPool: up to `max_connections` SQLite connections, each owned by its own worker
// thread. A request is a Job that runs on one worker with exclusive use of its connection;
// jobs wait in FIFO order for a free worker up to the acquire time-out, after which a
// watchdog thread fails them with PoolTimedOut. Connections are opened on demand (on the
// worker's thread), closed after the idle time-out and retired once older than the maximum
// lifetime. All member functions are thread-safe. Coroutine callers use pool_run.hpp.
#pragma once

#include "quillstone/src/db/sqlite/connection.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillstone::db::sqlite {

struct PoolOptions {
  ConnectOptions connect;
  std::size_t max_connections = 5;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
};

// One request for a connection. Exactly one of run() or fail() is called, once, on a pool
// thread; neither may throw.
class Job {
 public:
  virtual ~Job() = default;
  virtual void run(Connection& conn) noexcept = 0;
  virtual void fail(const SqlFailure& failure) noexcept = 0;

 private:
  friend class ConnectionPool;
  std::chrono::steady_clock::time_point deadline_;
};

class ConnectionPool {
 public:
  explicit ConnectionPool(PoolOptions options);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void submit(std::unique_ptr<Job> job);
  const PoolOptions& options() const { return options_; }

  // Test view: how many connections are open right now.
  std::size_t open_connections() const;

 private:
  void worker_loop();
  void watchdog_loop();

  PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable watchdog_cv_;
  std::deque<std::unique_ptr<Job>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_workers_ = 0;
  std::size_t open_connections_ = 0;
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace quillstone::db::sqlite
