/*
 * Runs queued jobs on worker threads that each keep their own connection. submit stamps a
 * deadline, queues the job, and starts a worker when queued jobs outnumber idle workers and the
 * cap allows. Workers pop jobs in FIFO order, open or retire their connection outside the lock,
 * and run the job. The watchdog fails jobs still queued past their deadline. mutex_ guards the
 * queue and every counter, and jobs run or fail with the lock released.
 */
#include "quillstone/src/db/sqlite/pool.hpp"

#include <algorithm>

namespace quillstone::db::sqlite {

ConnectionPool::ConnectionPool(PoolOptions options) : options_(std::move(options)) {
  // With zero, no worker could ever start, and every job would only time out.
  if (options_.max_connections == 0) options_.max_connections = 1;
  watchdog_ = std::thread([this] { watchdog_loop(); });
}

ConnectionPool::~ConnectionPool() {
  std::deque<std::unique_ptr<Job>> left;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    left.swap(queue_);
  }
  work_cv_.notify_all();
  watchdog_cv_.notify_all();
  const SqlFailure closed{SqlFailure::Kind::PoolClosed, 0, {}};
  // Queued jobs fail with PoolClosed. Workers see stopping_ and exit once their current job
  // returns.
  for (auto& job : left) job->fail(closed);
  const auto self = std::this_thread::get_id();
  auto finish = [self](std::thread& t) {
    if (!t.joinable()) return;
    // Joining the calling thread itself would throw, so that thread is detached instead.
    if (t.get_id() == self) {
      t.detach();  // the last handle went away on this very thread
    } else {
      t.join();
    }
  };
  for (auto& t : workers_) finish(t);
  finish(watchdog_);
}

void ConnectionPool::submit(std::unique_ptr<Job> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    job->fail(SqlFailure{SqlFailure::Kind::PoolClosed, 0, {}});
    return;
  }
  // The wait is measured from submission, not from when a worker frees up.
  job->deadline_ = std::chrono::steady_clock::now() + options_.acquire_timeout;
  const bool was_empty = queue_.empty();
  queue_.push_back(std::move(job));
  // Workers never leave workers_ before destruction, so its size caps the thread count. Example: 2
  // idle workers and a queue of 3 start one more thread if under the cap.
  if (idle_workers_ < queue_.size() && workers_.size() < options_.max_connections) {
    workers_.emplace_back([this] { worker_loop(); });
  }
  lock.unlock();
  work_cv_.notify_one();
  // Deadlines use one fixed timeout, so a job queued behind others never expires first. The
  // watchdog only needs waking when the queue was empty.
  if (was_empty) watchdog_cv_.notify_one();
}

std::size_t ConnectionPool::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_connections_;
}

void ConnectionPool::worker_loop() {
  std::unique_ptr<Connection> conn;
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_workers_;
    if (conn) {
      // Only a worker holding a connection times out. It closes the connection outside the lock
      // but keeps running, then waits without limit.
      const bool woke = work_cv_.wait_for(lock, options_.idle_timeout,
                                          [this] { return stopping_ || !queue_.empty(); });
      if (!woke) {
        --idle_workers_;
        --open_connections_;
        lock.unlock();
        conn.reset();  // idle too long
        lock.lock();
        continue;
      }
    } else {
      work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    }
    --idle_workers_;
    if (stopping_) break;
    std::unique_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();

    // The lifetime is checked only when a job arrives, just before reuse.
    if (conn && std::chrono::steady_clock::now() - conn->opened_at() > options_.max_lifetime) {
      conn.reset();  // retired: too old to reuse
      std::lock_guard g(mutex_);
      --open_connections_;
    }
    if (!conn) {
      auto opened = Connection::open(options_.connect);
      // An open failure fails this job only; the worker tries to open again for its next job.
      if (!opened) {
        job->fail(opened.error());
        lock.lock();
        continue;
      }
      conn = std::move(*opened);
      std::lock_guard g(mutex_);
      ++open_connections_;
    }
    job->run(*conn);
    job.reset();
    lock.lock();
  }
  // The loop breaks before popping, so the queue is left for the destructor.
  if (conn) --open_connections_;
  lock.unlock();
  conn.reset();
}

void ConnectionPool::watchdog_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      watchdog_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Job>> expired;
    // Because deadlines rise along the queue, expired jobs are all at the front.
    while (!queue_.empty() && queue_.front()->deadline_ <= now) {
      expired.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    if (!expired.empty()) {
      lock.unlock();
      const SqlFailure timed_out{SqlFailure::Kind::PoolTimedOut, 0, {}};
      for (auto& job : expired) job->fail(timed_out);
      expired.clear();
      lock.lock();
      continue;
    }
    const auto deadline = queue_.front()->deadline_;
    // This can wake early, and workers may take the front job meanwhile; the loop re-checks from
    // the top.
    watchdog_cv_.wait_until(lock, deadline);
  }
}

}  // namespace quillstone::db::sqlite
