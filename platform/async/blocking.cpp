/*
 * Implements the pool behind run_blocking. Jobs go into a queue guarded by one mutex, and threads
 * are started lazily up to max_threads and then loop over the queue until shutdown drains it.
 * run_blocking_erased submits a job to the global pool and, when it finishes, posts the
 * coroutine's completion back to the coroutine's own executor.
 */
#include "platform/async/blocking.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/log/span.hpp"

namespace platform::async {

namespace asio = boost::asio;

struct BlockingPool::Impl {
  // A bound of 0 becomes 1, so queued work always has a thread to run it.
  explicit Impl(std::size_t max) : max_threads(max == 0 ? 1 : max) {}

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      // idle counts threads waiting here. submit() compares it with the queue length to decide
      // whether to start another thread.
      ++idle;
      wake.wait(lock, [&] { return stopping || !jobs.empty(); });
      --idle;
      // The wait ends on stopping or new work, and the loop exits only when the queue is empty, so
      // shutdown lets queued jobs finish first.
      if (jobs.empty()) return;  // stopping and drained
      auto job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job();
      // Destroys the job and its captures before relocking, so their destructors do not run under
      // the pool mutex.
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::vector<std::thread> threads;
  std::size_t max_threads;
  std::size_t idle = 0;
  bool stopping = false;
};

BlockingPool& BlockingPool::global() {
  // Never destroyed: work may still be queued while static destructors run at exit.
  static BlockingPool* pool = new BlockingPool(64);
  return *pool;
}

BlockingPool::BlockingPool(std::size_t max_threads) : impl_(std::make_unique<Impl>(max_threads)) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->stopping) {
      impl_->jobs.push_back(std::move(job));
      // Start a thread when every thread is busy with work already queued.
      if (impl_->idle < impl_->jobs.size() && impl_->threads.size() < impl_->max_threads) {
        impl_->threads.emplace_back([impl = impl_.get()] { impl->run(); });
      }
      impl_->wake.notify_one();
      return;
    }
  }
  // Once stopping is set, the job runs inline on the submitting thread.
  job();  // after shutdown the caller runs its own work
}

void BlockingPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // The thread list is moved out under the lock, so the joins below run without holding it.
    threads.swap(impl_->threads);
  }
  impl_->wake.notify_all();
  for (auto& t : threads) {
    // A pool thread that shuts the pool down cannot join itself, so its handle is detached
    // instead.
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

namespace detail {

asio::awaitable<void> run_blocking_erased(std::function<void()> job) {
  auto span = platform::log::current_span();
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&job, &span](auto handler) {
        using Handler = asio::any_completion_handler<void()>;
        // Tracked outstanding work keeps the caller's executor from running out of work while the
        // job is on the pool.
        auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        // any_completion_handler is move-only and std::function needs a copyable callable, so the
        // handler travels inside a shared_ptr.
        auto pending = std::make_shared<Handler>(std::move(handler));
        // `job` and `span` live in this coroutine's frame, which stays suspended until the
        // handler runs.
        BlockingPool::global().submit([job = &job, span = &span, pending, work]() mutable {
          {
            // The span context is scoped to the job and is closed before the completion is posted.
            platform::log::ScopedSpanContext context(*span);
            (*job)();
          }
          // Resumes the coroutine through its own executor, not on the pool thread.
          asio::post(work, [pending, work]() mutable { std::move(*pending)(); });
        });
      },
      asio::use_awaitable);
}

}  // namespace detail
}  // namespace platform::async
