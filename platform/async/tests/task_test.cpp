/*
 * Tests that a task started with spawn keeps its log span when it resumes on another pool thread,
 * and when its I/O objects complete. Each concurrent task keeps a span of its own, and a child
 * task starts under its spawner's span. Wrapping a task executor a second time adds no layer.
 * run_blocking hands back results and exceptions on the caller's executor while its work logs
 * under the caller's span. A BlockingPool runs all queued work before shutdown returns.
 */
#include "platform/async/task.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/async/blocking.hpp"
#include "platform/async/tests/run_task.hpp"
#include "platform/log/logger.hpp"

namespace platform::async {
namespace {

namespace asio = boost::asio;
using platform::log::Level;
using platform::log::Span;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Holds one pool thread hostage until released, so the coroutine must resume on the other.
struct Hostage {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  // The flag is set under the mutex so a blocker can't check the predicate and then miss this
  // notification before it starts waiting.
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    cv.notify_all();
  }
};

asio::awaitable<std::pair<std::thread::id, std::thread::id>> hop_threads_inside_span(Hostage& hostage) {
  // This is the task's executor from spawn; inner_executor(ex) strips it to the bare pool
  // executor.
  auto ex = co_await asio::this_coro::executor;
  Span span(Level::Info, "quillstone::db", "get_document", {{"file_id", 7}});
  auto entered = span.enter();
  const auto start = std::this_thread::get_id();
  QLOG_INFO("quillstone::db", "before");
  // Park a blocker on the start thread: once it lands there, the next resumption must
  // happen on the pool's other thread. Each try lands there with even odds.
  for (int attempt = 0; attempt < 200 && std::this_thread::get_id() == start; ++attempt) {
    asio::post(inner_executor(ex), [&hostage, start] {
      // A blocker that lands on the other thread returns at once, so it never holds the thread the
      // coroutine needs to move to.
      if (std::this_thread::get_id() != start) return;
      std::unique_lock lock(hostage.mutex);
      hostage.cv.wait(lock, [&] { return hostage.released; });
    });
    // Rescheduling through the task executor lets the coroutine resume on whichever pool thread is
    // free; if the start thread is blocked, that is the other one.
    co_await asio::post(ex, asio::use_awaitable);
  }
  const auto resumed = std::this_thread::get_id();
  QLOG_INFO("quillstone::db", "after", {"moved", resumed != start});
  // Unblocks the held thread; without this the pool would keep a thread stuck forever and
  // pool.join() in the test would hang.
  hostage.release();
  // I/O objects on the task's executor or on the bare pool executor complete through the
  // task's executor too.
  asio::steady_timer on_task(ex, 0ms);
  co_await on_task.async_wait(asio::use_awaitable);
  QLOG_INFO("quillstone::db", "timer on task executor");
  asio::steady_timer on_pool(inner_executor(ex), 0ms);
  co_await on_pool.async_wait(asio::use_awaitable);
  QLOG_INFO("quillstone::db", "timer on pool executor");
  co_return std::make_pair(start, resumed);
}

TEST(TaskTest, SpanFollowsTheCoroutineAcrossThreads) {
  platform::log::ScopedCapture capture("info");
  asio::thread_pool pool(2);
  Hostage hostage;
  // With use_future, spawn returns a std::future of the coroutine's pair; get() rethrows if the
  // coroutine failed.
  auto result = spawn(pool.get_executor(), hop_threads_inside_span(hostage), asio::use_future);
  auto [start, resumed] = result.get();
  pool.join();
  EXPECT_NE(start, resumed);
  // All four lines carry the span prefix, including those logged after the thread change and after
  // each timer completion.
  EXPECT_THAT(capture.lines(), ElementsAre(" INFO get_document{file_id=7}: quillstone::db: before",
                                           " INFO get_document{file_id=7}: quillstone::db: after moved=true",
                                           " INFO get_document{file_id=7}: quillstone::db: timer on task executor",
                                           " INFO get_document{file_id=7}: quillstone::db: timer on pool executor"));
}

// Each of the 20 posts may resume the task on either pool thread, interleaved with seven other
// tasks, so a span carried per thread would mix up the n values.
asio::awaitable<void> log_in_own_span(int n) {
  Span span(Level::Info, "t", "task", {{"n", n}});
  auto entered = span.enter();
  for (int i = 0; i < 20; ++i) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    QLOG_INFO("t", "step", {"n", n});
  }
}

TEST(TaskTest, ConcurrentTasksKeepTheirOwnSpans) {
  platform::log::ScopedCapture capture("info");
  asio::thread_pool pool(2);
  for (int n = 0; n < 8; ++n) spawn(pool.get_executor(), log_in_own_span(n), asio::detached);
  pool.join();
  auto lines = capture.lines();
  // 8 tasks times 20 steps gives 160 lines, all of them kept.
  ASSERT_EQ(lines.size(), 160u);
  for (const auto& line : lines) {
    // " INFO task{n=K}: t: step n=K": the span's n matches the event's n.
    auto open = line.find("{n=");
    auto close = line.find('}');
    ASSERT_NE(open, std::string::npos) << line;
    // For " INFO task{n=3}: t: step n=3", open+3 starts at "3" and the substring up to the brace
    // is "3", so the line must end with " n=3".
    EXPECT_TRUE(line.ends_with(" n=" + line.substr(open + 3, close - open - 3))) << line;
  }
}

// The child lambda creates no span, so its "in child" line can only show "parent" if spawn hands
// the current span to the new task.
asio::awaitable<void> spawn_child_under_span(std::promise<void>& done) {
  Span span(Level::Info, "t", "parent");
  auto entered = span.enter();
  auto ex = co_await asio::this_coro::executor;
  // Awaiting the spawn with use_awaitable holds the parent until the child finishes, so the
  // parent's span is still entered when the child logs.
  co_await spawn(
      ex,
      []() -> asio::awaitable<void> {
        QLOG_INFO("t", "in child");
        co_return;
      }(),
      asio::use_awaitable);
  done.set_value();
}

TEST(TaskTest, SpawnedTaskStartsUnderTheSpawnersSpan) {
  platform::log::ScopedCapture capture("info");
  asio::io_context io;
  std::promise<void> done;
  testing::run_task(io, spawn_child_under_span(done));
  EXPECT_THAT(capture.lines(), ElementsAre(" INFO parent: t: in child"));
}

TEST(TaskTest, TaskExecutorsDoNotNest) {
  asio::io_context io;
  auto once = task_executor(io.get_executor());
  auto twice = task_executor(once);
  // A task executor wrapped twice unwraps in one step to the io_context executor, so wrapping is
  // not stacked.
  EXPECT_TRUE(inner_executor(twice) == asio::any_io_executor(io.get_executor()));
}

struct BlockingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

asio::awaitable<void> blocking_round_trip(asio::io_context& io) {
  Span span(Level::Info, "quillstone::db::sqlite", "get_file_content", {{"file_id", 3}});
  auto entered = span.enter();
  const auto caller = std::this_thread::get_id();

  std::thread::id worker;
  // The callable runs on another thread and writes worker there; the coroutine reads it only after
  // the await completes.
  int value = co_await run_blocking([&] {
    worker = std::this_thread::get_id();
    QLOG_INFO("quillstone::db::sqlite", "query");
    return 41 + 1;
  });
  EXPECT_EQ(value, 42);
  EXPECT_NE(worker, caller);
  // After the blocking call the coroutine has resumed on the thread running io, not on the worker.
  EXPECT_TRUE(io.get_executor().running_in_this_thread());

  // A string result comes back whole through the await.
  std::string text = co_await run_blocking([] { return std::string("moved out"); });
  EXPECT_EQ(text, "moved out");

  bool ran = false;
  // A callable returning void gives an await with no value; only its side effect is observed.
  co_await run_blocking([&] { ran = true; });
  EXPECT_TRUE(ran);

  try {
    // The exception thrown on the worker is rethrown at the co_await, in the coroutine, and keeps
    // its type and message.
    co_await run_blocking([]() -> int { throw BlockingError("disk on fire"); });
    ADD_FAILURE() << "the exception of the blocking function was lost";
  } catch (const BlockingError& e) {
    EXPECT_STREQ(e.what(), "disk on fire");
    EXPECT_TRUE(io.get_executor().running_in_this_thread());
  }
  QLOG_INFO("quillstone::db::sqlite", "back");
}

TEST(BlockingTest, ResultExceptionThreadAndSpan) {
  platform::log::ScopedCapture capture("info");
  asio::io_context io;
  testing::run_task(io, blocking_round_trip(io));
  // "query" was logged on the worker thread, yet it shows the caller's span, so run_blocking
  // carries the span to the worker.
  EXPECT_THAT(capture.lines(), ElementsAre(" INFO get_file_content{file_id=3}: quillstone::db::sqlite: query",
                                           " INFO get_file_content{file_id=3}: quillstone::db::sqlite: back"));
}

TEST(BlockingTest, PoolRunsQueuedWorkBeforeShutdownReturns) {
  std::atomic<int> done{0};
  {
    BlockingPool pool(2);
    for (int i = 0; i < 50; ++i) pool.submit([&] { done.fetch_add(1); });
    // shutdown returns only after all 50 queued jobs have run, so the count is exact right after
    // it.
    pool.shutdown();
    EXPECT_EQ(done.load(), 50);
    // Once the pool is shut down, submit runs the job inline, so the count is 51 before the next
    // line.
    pool.submit([&] { done.fetch_add(1); });  // after shutdown: runs on the caller
    EXPECT_EQ(done.load(), 51);
  }
}

}  // namespace
}  // namespace platform::async
