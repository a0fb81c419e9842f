/*
 * Provides an executor adapter that passes work to an inner any_io_executor but runs every
 * submitted function inside a ScopedContext for one shared log TaskContext. task_executor builds
 * an adapter with a fresh context, first unwrapping an existing adapter through inner_executor so
 * wrappers never nest. Property requests are answered by rewrapping the adapted inner executor
 * with the same context, so executors that asio derives from a task executor, such as a
 * blocking.never or work-tracked variant, still make the task's context current.
 */
#include "platform/async/task.hpp"

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

namespace platform::async {

namespace {

namespace execution = asio::execution;

// An executor that runs every function it is given under one task's log context. Every
// resumption of a coroutine goes through its executor, so the context follows the task
// from thread to thread. Properties are forwarded to the wrapped executor.
class TaskExecutor {
 public:
  TaskExecutor(asio::any_io_executor inner, std::shared_ptr<platform::log::TaskContext> context)
      : inner_(std::move(inner)), context_(std::move(context)) {}

  template <class F>
  void execute(F&& f) const {
    // The context is captured by shared_ptr copy, so it lives as long as the queued function, even
    // after this executor copy is gone.
    inner_.execute([context = context_, f = std::forward<F>(f)]() mutable {
      platform::log::ScopedContext scope(context.get());
      std::move(f)();
    });
  }

  asio::execution_context& query(execution::context_as_t<asio::execution_context&> p) const {
    return asio::query(inner_, p);
  }
  // Reports blocking.possibly as a constant, whatever the inner executor reports.
  constexpr static execution::blocking_t query(execution::blocking_t) noexcept { return execution::blocking.possibly; }

  // Only blocking.never is offered through require; the other properties go through prefer, which
  // the inner executor may ignore.
  TaskExecutor require(execution::blocking_t::never_t p) const { return rewrap(asio::require(inner_, p)); }
  TaskExecutor prefer(execution::blocking_t::possibly_t p) const { return rewrap(asio::prefer(inner_, p)); }
  TaskExecutor prefer(execution::outstanding_work_t::tracked_t p) const { return rewrap(asio::prefer(inner_, p)); }
  TaskExecutor prefer(execution::outstanding_work_t::untracked_t p) const { return rewrap(asio::prefer(inner_, p)); }
  TaskExecutor prefer(execution::relationship_t::fork_t p) const { return rewrap(asio::prefer(inner_, p)); }
  TaskExecutor prefer(execution::relationship_t::continuation_t p) const { return rewrap(asio::prefer(inner_, p)); }

  // The context takes part: two tasks over the same inner executor compare unequal.
  bool operator==(const TaskExecutor& other) const noexcept {
    return inner_ == other.inner_ && context_ == other.context_;
  }
  bool operator!=(const TaskExecutor& other) const noexcept { return !(*this == other); }

  const asio::any_io_executor& inner() const noexcept { return inner_; }

 private:
  TaskExecutor rewrap(asio::any_io_executor inner) const { return TaskExecutor(std::move(inner), context_); }

  asio::any_io_executor inner_;
  std::shared_ptr<platform::log::TaskContext> context_;
};

// Compile-time check that this member set meets asio's executor concept, which any_io_executor
// needs in order to hold it.
static_assert(execution::is_executor<TaskExecutor>::value);

}  // namespace

asio::any_io_executor inner_executor(const asio::any_io_executor& ex) {
  // target returns null when ex holds some other executor type, and then ex is used as it is.
  if (const auto* task = ex.target<TaskExecutor>()) return task->inner();
  return ex;
}

asio::any_io_executor task_executor(const asio::any_io_executor& ex, platform::log::SpanRef base) {
  // Every call makes a new context, even for an ex that already carried one, so tasks never share
  // a context.
  return TaskExecutor(inner_executor(ex), std::make_shared<platform::log::TaskContext>(std::move(base)));
}

asio::any_io_executor task_executor(const asio::any_io_executor& ex) {
  return task_executor(ex, platform::log::current_span());
}

}  // namespace platform::async
