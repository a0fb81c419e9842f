// `Executor`: runs a function once per argument, either on the calling thread one after the
// other (the single-thread form, used for searches) or on a named pool, one job per
// argument. Both return the results in argument order; the first failure ends the map.
// Executors are shared by reference counting; `map` may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lumidex-common/engine_error.hpp"
#include "lumidex/core/thread_pool.hpp"

namespace lumidex::core {

class Executor {
 public:
  // The single-thread form.
  static std::shared_ptr<const Executor> single_thread();
  // A pool of `num_threads` threads named prefix + index; creation failures are SystemError.
  static common::EngineResult<std::shared_ptr<const Executor>> thread_pool(std::size_t num_threads,
                                                                           std::string prefix);

  bool is_single_thread() const { return pool_ == nullptr; }

  // f: (Arg) -> EngineResult<R>. With the pool form f runs on several threads at once.
  template <typename R, typename Arg, typename F>
  common::EngineResult<std::vector<R>> map(const F& f, std::vector<Arg> args) const;

 private:
  Executor() = default;
  // Fixed text of a map whose result slot stayed empty.
  static common::EngineError mapped_execution_failed();

  std::shared_ptr<ThreadPool> pool_;
};

template <typename R, typename Arg, typename F>
common::EngineResult<std::vector<R>> Executor::map(const F& f, std::vector<Arg> args) const {
  std::vector<R> results;
  if (!pool_) {
    results.reserve(args.size());
    for (auto& a : args) {
      common::EngineResult<R> r = f(std::move(a));
      if (!r) return common::fail(std::move(r.error()));
      results.push_back(std::move(*r));
    }
    return results;
  }

  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t pending = 0;
    // Results in the order they arrive, with their argument positions.
    std::vector<std::pair<std::size_t, common::EngineResult<R>>> received;
  };
  auto shared = std::make_shared<Shared>();
  const std::size_t n = args.size();
  shared->pending = n;
  for (std::size_t pos = 0; pos < n; ++pos) {
    // A job that ends without a result (it threw) still counts itself done; its slot stays
    // empty and the map reports it.
    pool_->spawn([shared, pos, &f, arg = std::move(args[pos])]() mutable {
      struct Done {
        Shared* s;
        ~Done() {
          {
            std::lock_guard lock(s->mutex);
            --s->pending;
          }
          s->cv.notify_all();
        }
      } done{shared.get()};
      common::EngineResult<R> r = f(std::move(arg));
      std::lock_guard lock(shared->mutex);
      shared->received.emplace_back(pos, std::move(r));
    });
  }
  if (pool_->is_worker_thread()) {
    // Waiting on a worker of the same pool could leave nobody to run the jobs: help instead.
    while (true) {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->pending == 0) break;
      }
      if (!pool_->run_one()) {
        std::unique_lock lock(shared->mutex);
        shared->cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return shared->pending == 0; });
      }
    }
  } else {
    std::unique_lock lock(shared->mutex);
    shared->cv.wait(lock, [&] { return shared->pending == 0; });
  }

  std::vector<std::optional<R>> slots(n);
  for (auto& [pos, r] : shared->received) {
    if (!r) return common::fail(std::move(r.error()));
    slots[pos].emplace(std::move(*r));
  }
  results.reserve(n);
  for (auto& s : slots) {
    if (!s) return common::fail(mapped_execution_failed());
    results.push_back(std::move(*s));
  }
  return results;
}

// Free-function form.
template <typename R, typename Arg, typename F>
common::EngineResult<std::vector<R>> executor_map(const Executor& executor, const F& f, std::vector<Arg> args) {
  return executor.template map<R, Arg>(f, std::move(args));
}

}  // namespace lumidex::core
