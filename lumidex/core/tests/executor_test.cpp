/*
 * Tests ordering and failure of map in both executor forms, map nested inside a worker, delivery
 * and the fixed message of futures, cutting of long thread names, and exceptions escaping a
 * spawned thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "lumidex/core/executor.hpp"
#include "lumidex/core/future_result.hpp"
#include "lumidex/core/thread.hpp"

using namespace lumidex::core;
using lumidex::common::EngineError;
using lumidex::common::EngineErrorKind;
using lumidex::common::EngineResult;

namespace {

// Builds a pool executor whose workers are named lumidex-test-pool-0, lumidex-test-pool-1 and so
// on.
std::shared_ptr<const Executor> pool(std::size_t n = 3) {
  auto e = Executor::thread_pool(n, "lumidex-test-pool-");
  EXPECT_TRUE(e);
  return *e;
}

TEST(Executor, EmptyArgumentsNeverCallTheFunction) {
  // Both forms run the same check; with no arguments the pool form has nothing pending and returns
  // at once.
  for (auto e : {Executor::single_thread(), pool()}) {
    std::atomic<int> calls{0};
    auto r = e->map<int, int>([&](int x) -> EngineResult<int> { ++calls; return x; }, {});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(calls, 0);
  }
}

TEST(Executor, SingleThreadStopsAtFirstFailure) {
  std::vector<int> seen;
  auto r = Executor::single_thread()->map<int, int>(
      [&](int x) -> EngineResult<int> {
        seen.push_back(x);
        if (x == 2) return lumidex::common::fail(EngineError::invalid_argument("two"));
        return x;
      },
      {1, 2, 3});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "An invalid argument was passed: 'two'");
  // The single-thread form calls in argument order and returns at the failure on 2, so 3 is never
  // passed.
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(Executor, PoolKeepsArgumentOrderAndNamesItsThreads) {
  auto e = pool(4);
  std::mutex m;
  std::set<std::string> names;
  std::vector<int> args(40);
  for (int i = 0; i < 40; ++i) args[i] = i;
  // Arguments 0 to 3 sleep 20 ms, so they finish after later ones; results must still come back by
  // position, each i giving i * 10.
  auto r = e->map<int, int>(
      [&](int x) -> EngineResult<int> {
        // Early arguments finish last.
        if (x < 4) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(m);
        names.insert(current_thread_name());
        return x * 10;
      },
      args);
  ASSERT_TRUE(r);
  for (int i = 0; i < 40; ++i) EXPECT_EQ((*r)[i], i * 10);
  // rfind at position 0 matches only at the start, so this checks that every name begins with the
  // pool prefix.
  for (const auto& n : names) EXPECT_EQ(n.rfind("lumidex-test-pool-", 0), 0u) << n;
}

TEST(Executor, PoolFailuresAndEscapedExceptions) {
  auto e = pool();
  auto failed = e->map<int, int>(
      [](int x) -> EngineResult<int> {
        if (x == 1) return lumidex::common::fail(EngineError::schema_error("one"));
        return x;
      },
      {0, 1, 2});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), EngineErrorKind::SchemaError);

  // The throw on 2 is caught by the pool, leaving that slot empty, which map reports with its
  // fixed internal error.
  auto thrown = e->map<int, int>(
      [](int x) -> EngineResult<int> {
        if (x == 2) throw std::runtime_error("boom");
        return x;
      },
      {0, 1, 2});
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().to_string(), "Internal error: 'One of the mapped execution failed.'");
}

TEST(Executor, MapFromInsideAWorkerDoesNotDeadlock) {
  // The outer jobs run on the single worker; each inner map sees it is on a worker and runs queued
  // jobs itself instead of waiting, possibly running the other outer job first.
  auto e = pool(1);
  auto r = e->map<int, int>(
      [&](int x) -> EngineResult<int> {
        auto inner = e->map<int, int>([](int y) -> EngineResult<int> { return y + 1; }, {x, x});
        if (!inner) return lumidex::common::fail(inner.error());
        return (*inner)[0] + (*inner)[1];
      },
      {1, 2});
  ASSERT_TRUE(r);
  // Outer 1 gives inner {2, 2}, summed to 4; outer 2 gives {3, 3}, summed to 6.
  EXPECT_EQ(*r, (std::vector<int>{4, 6}));
}

TEST(FutureResult, DeliversOrReportsTheFixedMessage) {
  {
    auto [future, sender] = FutureResult<int>::create("task vanished");
    std::thread t([s = std::move(sender)]() mutable { s.send(7); });
    auto r = std::move(future).wait();
    t.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 7);
  }
  {
    auto [future, sender] = FutureResult<int>::create("A segment_updater future did not succeed. This should never happen.");
    // The thread drops the sender without sending, so wait sees sender_gone with no value and
    // reports the message as SystemError.
    std::thread t([s = std::move(sender)]() mutable { (void)s; });
    auto r = future_result_wait(std::move(future));
    t.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "System error.'A segment_updater future did not succeed. This should never happen.'");
  }
  {
    auto [future, sender] = FutureResult<void>::create("x");
    sender.send(lumidex::common::fail(EngineError::poisoned()));
    auto r = std::move(future).wait();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), EngineErrorKind::Poisoned);
  }
  auto failed = FutureResult<int>::failed(EngineError::index_already_exists());
  EXPECT_EQ(std::move(failed).wait().error().to_string(), "Index already exists");
}

TEST(Thread, LongNamesAreCutForTheSystemOnly) {
  std::string full, os;
  auto t = spawn_thread("thread-lumidex-meta-file-watcher", [&] {
    full = current_thread_name();
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    os = buf;
  });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(full, "thread-lumidex-meta-file-watcher");
  // The OS kept only the first 15 bytes, while current_thread_name still returned the full name.
  EXPECT_EQ(os, "thread-lumidex-");
}

TEST(Thread, EscapingExceptionIsCaughtAtTheEdge) {
  auto t = spawn_thread("lumidex-throws", [] { throw std::runtime_error("escaped"); });
  ASSERT_TRUE(t);
  // spawn_thread caught and logged the exception inside the thread, so join returns normally.
  t->join();  // the process is still here
  SUCCEED();
}

}  // namespace
