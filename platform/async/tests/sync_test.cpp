/*
 * Tests AsyncMutex, the watch channel, CancellationToken and the race helpers. Most scenarios run
 * as one coroutine on a single-threaded io_context through run_task, so interleaving is fixed by
 * when tasks suspend and the recorded strings can be compared exactly. The remaining tests spawn
 * several tasks on an asio thread_pool to check exclusion and cross-thread wake-ups, and they join
 * futures before reading shared counters. Copies of tokens and receivers are passed by value into
 * tasks, which lets the tests count clones.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/async/async_mutex.hpp"
#include "platform/async/cancellation_token.hpp"
#include "platform/async/race.hpp"
#include "platform/async/tests/run_task.hpp"
#include "platform/async/watch.hpp"

namespace platform::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::run_task;

// Posting to the own executor and resuming lets every handler already queued run first; the
// scenarios count these yields to order their tasks.
asio::awaitable<void> yield() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

// ---- mutex ----

asio::awaitable<void> take_in_turn(AsyncMutex& m, std::string name, std::vector<std::string>& order) {
  order.push_back("ask " + name);
  // The guard is held across the yield and released when the coroutine returns, after "drop".
  auto guard = co_await m.lock();
  order.push_back("got " + name);
  co_await yield();  // held across a suspension
  order.push_back("drop " + name);
}

asio::awaitable<void> fifo_scenario(AsyncMutex& m, std::vector<std::string>& order) {
  auto ex = co_await asio::this_coro::executor;
  auto first = co_await m.lock();
  // A spawned task only starts once this coroutine suspends; each then logs "ask" and queues on
  // the held mutex.
  for (const char* name : {"b", "c", "d"}) spawn(ex, take_in_turn(m, name, order), asio::detached);
  for (int i = 0; i < 3; ++i) co_await yield();  // all three are queued now
  first.unlock();
  // The lock went to the oldest waiter: a newcomer cannot take it.
  EXPECT_FALSE(m.try_lock().has_value());
  // "e" asks while b, c and d are queued; the expected order shows it still asks before "got b",
  // since the woken b resumes through its executor only after this coroutine has finished.
  spawn(ex, take_in_turn(m, "e", order), asio::detached);
}

TEST(AsyncMutexTest, WaitersGetTheLockInArrivalOrder) {
  asio::io_context io;
  AsyncMutex m;
  std::vector<std::string> order;
  run_task(io, fifo_scenario(m, order));
  EXPECT_THAT(order, ElementsAre("ask b", "ask c", "ask d", "ask e", "got b", "drop b", "got c", "drop c", "got d",
                                 "drop d", "got e", "drop e"));
  EXPECT_TRUE(m.try_lock().has_value());
}

asio::awaitable<void> cancelled_waiter_scenario(AsyncMutex& m, std::vector<std::string>& order) {
  auto ex = co_await asio::this_coro::executor;
  auto held = co_await m.lock();
  // A waiter that gives up (a lost race) leaves the queue; the next one still gets the lock.
  auto gave_up = co_await with_timeout(m.lock(), 1ms);
  EXPECT_FALSE(gave_up.has_value());
  spawn(ex, take_in_turn(m, "late", order), asio::detached);
  // Lets "late" queue behind the held lock before the unlock; the expected order contains nothing
  // from the abandoned waiter.
  co_await yield();
  held.unlock();
}

TEST(AsyncMutexTest, CancelledWaiterLeavesTheQueue) {
  asio::io_context io;
  AsyncMutex m;
  std::vector<std::string> order;
  run_task(io, cancelled_waiter_scenario(m, order));
  EXPECT_THAT(order, ElementsAre("ask late", "got late", "drop late"));
  EXPECT_TRUE(m.try_lock().has_value());
}

asio::awaitable<void> exclusive_section(AsyncMutex& m, std::atomic<int>& inside, std::atomic<int>& overlaps,
                                        int& counter) {
  for (int i = 0; i < 50; ++i) {
    auto guard = co_await m.lock();
    // inside counts tasks currently in the section; a nonzero value on entry is an overlap.
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    int seen = counter;
    // The read, yield and write would lose increments from other pool threads without exclusion,
    // leaving counter below 400.
    co_await yield();
    counter = seen + 1;
    inside.fetch_sub(1);
  }
}

TEST(AsyncMutexTest, ExcludesAcrossPoolThreads) {
  asio::thread_pool pool(4);
  AsyncMutex m;
  std::atomic<int> inside{0}, overlaps{0};
  int counter = 0;
  std::vector<std::future<void>> done;
  for (int t = 0; t < 8; ++t)
    done.push_back(spawn(pool.get_executor(), exclusive_section(m, inside, overlaps, counter), asio::use_future));
  for (auto& f : done) f.get();
  pool.join();
  EXPECT_EQ(overlaps.load(), 0);
  // 8 tasks times 50 iterations gives 400.
  EXPECT_EQ(counter, 400);
}

// ---- watch channel ----

TEST(WatchTest, SendsAreDroppedWithoutReceivers) {
  auto [tx, rx] = watch_channel<std::uint64_t>(0);
  { auto dropped = std::move(rx); }
  EXPECT_EQ(tx.receiver_count(), 0u);
  // With no receiver both send forms return false and leave the stored value at 0.
  EXPECT_FALSE(tx.send(5));
  EXPECT_FALSE(tx.send_modify([](std::uint64_t& v) { ++v; }));
  auto late = tx.subscribe();
  EXPECT_EQ(late.borrow(), 0u);  // the dropped sends left the value
  EXPECT_FALSE(late.has_changed());
  // With a receiver the modify is kept: 0 becomes 1, and true is returned.
  EXPECT_TRUE(tx.send_modify([](std::uint64_t& v) { ++v; }));
  EXPECT_TRUE(late.has_changed());
  EXPECT_EQ(late.borrow_and_update(), 1u);
  EXPECT_FALSE(late.has_changed());
}

asio::awaitable<void> watch_rules(std::vector<std::string>& seen) {
  auto [tx, rx] = watch_channel<std::uint64_t>(0);
  // Several sends between two checks are one change.
  tx.send(1);
  tx.send(2);
  // Versions 1 and 2 are taken as one change, and borrow then reads 2.
  EXPECT_EQ(co_await rx.changed(), WatchStatus::Changed);
  seen.push_back("changed to " + std::to_string(rx.borrow()));
  // A subscription has seen the current version.
  auto rx2 = tx.subscribe();
  EXPECT_FALSE(rx2.has_changed());
  // A pending version is reported before the close.
  tx.send(3);
  { auto gone = std::move(tx); }
  EXPECT_EQ(co_await rx2.changed(), WatchStatus::Changed);
  seen.push_back("then " + std::to_string(rx2.borrow()));
  EXPECT_EQ(co_await rx2.changed(), WatchStatus::Closed);
  // Closed is reported again on every later wait.
  EXPECT_EQ(co_await rx2.changed(), WatchStatus::Closed);
  seen.push_back("closed");
}

TEST(WatchTest, VersionsCoalesceAndPendingChangePrecedesClose) {
  asio::io_context io;
  std::vector<std::string> seen;
  run_task(io, watch_rules(seen));
  EXPECT_THAT(seen, ElementsAre("changed to 2", "then 3", "closed"));
}

asio::awaitable<void> wait_and_record(WatchReceiver<std::uint64_t> rx, std::atomic<int>& changes,
                                      std::atomic<int>& closes) {
  for (;;) {
    auto status = co_await rx.changed();
    if (status == WatchStatus::Closed) {
      closes.fetch_add(1);
      co_return;
    }
    changes.fetch_add(1);
  }
}

TEST(WatchTest, OneSendWakesEveryWaiterOnOtherThreads) {
  asio::thread_pool pool(2);
  auto [tx, rx] = watch_channel<std::uint64_t>(0);
  std::atomic<int> changes{0}, closes{0};
  std::vector<std::future<void>> waiters;
  // Each task gets a copy of rx, so with the original there are four receivers.
  for (int i = 0; i < 3; ++i)
    waiters.push_back(spawn(pool.get_executor(), wait_and_record(rx, changes, closes), asio::use_future));
  // All three clones exist before the send, so it is accepted and seen by all of them.
  EXPECT_EQ(tx.receiver_count(), 4u);
  EXPECT_TRUE(tx.send(1));
  { auto last_sender = std::move(tx); }  // closes: every waiter ends
  for (auto& w : waiters) w.get();
  pool.join();
  EXPECT_EQ(changes.load(), 3);
  EXPECT_EQ(closes.load(), 3);
}

asio::awaitable<void> closed_by_other_sender(std::vector<std::string>& seen) {
  auto [tx, rx] = watch_channel<int>(0);
  // A copy is a second sender, so dropping the first does not close the channel.
  auto clone = tx;
  { auto first = std::move(tx); }
  EXPECT_FALSE(rx.is_closed());  // the clone still sends
  EXPECT_TRUE(clone.send(9));
  EXPECT_EQ(co_await rx.changed(), WatchStatus::Changed);
  seen.push_back(std::to_string(rx.borrow()));
  auto ex = co_await asio::this_coro::executor;
  // The clone is dropped from a posted handler, so it goes while the next changed() is already
  // suspended.
  asio::post(ex, [c = std::move(clone)]() mutable { auto gone = std::move(c); });
  EXPECT_EQ(co_await rx.changed(), WatchStatus::Closed);  // woken while waiting
  seen.push_back("closed");
}

TEST(WatchTest, WaiterWakesWhenTheLastSenderGoes) {
  asio::io_context io;
  std::vector<std::string> seen;
  run_task(io, closed_by_other_sender(seen));
  EXPECT_THAT(seen, ElementsAre("9", "closed"));
}

asio::awaitable<void> lost_watch_race() {
  auto [tx, rx] = watch_channel<int>(0);
  // Nothing is sent, so the changed() wait loses to the 1ms timer.
  auto result = co_await with_timeout(rx.changed(), 1ms);
  EXPECT_FALSE(result.has_value());
  // The receiver is still usable after its wait was cancelled.
  EXPECT_TRUE(tx.send(4));
  EXPECT_EQ(co_await rx.changed(), WatchStatus::Changed);
  EXPECT_EQ(rx.borrow(), 4);
}

TEST(WatchTest, CancelledWaitLeavesReceiverUsable) {
  asio::io_context io;
  run_task(io, lost_watch_race());
}

// ---- cancellation token ----

TEST(CancellationTokenTest, ParentReachesDescendantsButNotTheOtherWay) {
  const struct {
    const char* name;
    int cancel;  // 0 root, 1 child, 2 grandchild, 3 sibling
    bool root, child, grandchild, sibling;
  } cases[] = {
      {"root cancels all", 0, true, true, true, true},
      {"child cancels its subtree", 1, false, true, true, false},
      {"grandchild cancels itself", 2, false, false, true, false},
      {"sibling cancels itself", 3, false, false, false, true},
  };
  for (const auto& c : cases) {
    CancellationToken root;
    auto child = root.child_token();
    auto grandchild = child.child_token();
    auto sibling = root.child_token();
    // Copies share their state, so cancelling tokens[c.cancel] cancels the named token itself.
    CancellationToken tokens[] = {root, child, grandchild, sibling};
    tokens[c.cancel].cancel();
    tokens[c.cancel].cancel();  // idempotent
    EXPECT_EQ(root.is_cancelled(), c.root) << c.name;
    EXPECT_EQ(child.is_cancelled(), c.child) << c.name;
    EXPECT_EQ(grandchild.is_cancelled(), c.grandchild) << c.name;
    EXPECT_EQ(sibling.is_cancelled(), c.sibling) << c.name;
  }
  CancellationToken done;
  done.cancel();
  // Made from a cancelled token, the child is never registered and is cancelled at once.
  EXPECT_TRUE(done.child_token().is_cancelled());
  // A copy is a clone of the same token.
  CancellationToken a;
  CancellationToken b = a;
  b.cancel();
  EXPECT_TRUE(a.is_cancelled());
}

asio::awaitable<void> wait_for(CancellationToken token, std::atomic<int>& woken) {
  co_await token.cancelled();
  woken.fetch_add(1);
}

TEST(CancellationTokenTest, ParentCancelWakesChildWaitersOnOtherThreads) {
  asio::thread_pool pool(2);
  CancellationToken root;
  auto child = root.child_token();
  std::atomic<int> woken{0};
  std::vector<std::future<void>> waits;
  waits.push_back(spawn(pool.get_executor(), wait_for(child, woken), asio::use_future));
  // The grandchild token is a temporary, but its copy inside the task keeps its state alive while
  // it waits.
  waits.push_back(spawn(pool.get_executor(), wait_for(child.child_token(), woken), asio::use_future));
  waits.push_back(spawn(pool.get_executor(), wait_for(root, woken), asio::use_future));
  // Cancelling from a thread outside the pool must still wake all three waiters on the pool.
  std::thread canceller([&] { root.cancel(); });
  canceller.join();
  for (auto& w : waits) w.get();
  pool.join();
  EXPECT_EQ(woken.load(), 3);
  // Waiting on a cancelled token completes at once.
  asio::io_context io;
  // child was cancelled with root above, so this wait completes without suspending.
  run_task(io, wait_for(child, woken));
  EXPECT_EQ(woken.load(), 4);
}

asio::awaitable<int> answer_after(CancellationToken gate) {
  co_await gate.cancelled();
  co_return 42;
}

asio::awaitable<void> races(std::vector<std::string>& log) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  CancellationToken shutdown;
  CancellationToken never;

  // The token loses: the task finishes and the pending cancelled() wait is withdrawn.
  CancellationToken open_gate;
  // Cancelled beforehand, so answer_after returns 42 as soon as it runs and the task wins.
  open_gate.cancel();
  auto won = co_await until_cancelled(answer_after(open_gate), shutdown);
  log.push_back(won ? "task " + std::to_string(*won) : "token");

  // The token wins against a task that would wait forever.
  asio::post(ex, [shutdown] { shutdown.cancel(); });
  auto lost = co_await until_cancelled(answer_after(never), shutdown);
  log.push_back(lost ? "task" : "token");

  // cancelled() inside an awaitable-operators race.
  asio::steady_timer timer(ex, 1ms);
  // never is never cancelled, so the timer always wins and the result index is 1.
  auto which = co_await (never.cancelled() || timer.async_wait(asio::use_awaitable));
  log.push_back(which.index() == 1 ? "timer beat the token" : "token");

  // with_timeout: the task first, then the time-out first.
  auto quick = co_await with_timeout(answer_after(open_gate), 1h);
  log.push_back(quick ? "quick " + std::to_string(*quick) : "timed out");
  auto slow = co_await with_timeout(answer_after(never), 1ms);
  log.push_back(slow ? "slow" : "timed out");
}

TEST(RaceTest, TokenAndTimeoutRaces) {
  asio::io_context io;
  std::vector<std::string> log;
  run_task(io, races(log));
  EXPECT_THAT(log, ElementsAre("task 42", "token", "timer beat the token", "quick 42", "timed out"));
}

asio::awaitable<void> failing() {
  co_await yield();
  // The throw follows a suspension, so the exception comes from a task that is already inside the
  // race.
  throw std::runtime_error("broken");
}

TEST(RaceTest, ExceptionOfTheTaskPropagates) {
  asio::io_context io;
  CancellationToken never;
  // keep_error lets the failing task end the race, and its exception is rethrown through run_task.
  EXPECT_THROW(run_task(io, until_cancelled(failing(), never)), std::runtime_error);
  EXPECT_THROW(run_task(io, with_timeout(failing(), 1h)), std::runtime_error);
}

}  // namespace
}  // namespace platform::async
