// The connection pool: at most N connections, FIFO waiting, the acquire time-out, and
// open failures reported to the waiting request.
#include "quillstone/src/db/sqlite/pool_run.hpp"
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"

#include "platform/async/task.hpp"

#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <thread>

namespace quillstone::db::sqlite::testing {
namespace {

using IntResult = tl::expected<int, StoreError>;

TEST(ConnectionPoolTest, WaitsForAFreeConnectionThenTimesOut) {
  TempDir dir;
  PoolOptions options;
  options.connect.filename = (dir.path() / "pool.sqlite").string();
  // With one connection and a 50 ms acquire time-out, a second request has to fail instead of
  // waiting for the first to finish.
  options.max_connections = 1;
  options.acquire_timeout = std::chrono::milliseconds(50);
  ConnectionPool pool(options);

  boost::asio::io_context io;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> holding;
  // The first request holds the only connection until released.
  auto first = boost::asio::co_spawn(io, pool_run(pool, [&](Connection&) -> IntResult {
                                       holding.set_value();
                                       released.wait();
                                       return 1;
                                     }),
                                     boost::asio::use_future);
  // io.run returns only when the spawned coroutine completes, so joining runner below works only
  // after release is set.
  std::thread runner([&] { io.run(); });
  // Waiting here makes sure the callback already holds the connection; without this wait, the
  // second request could win the race and succeed.
  holding.get_future().wait();
  // A second request cannot get a connection within the acquire time-out.
  auto second = run_sync(pool_run(pool, [](Connection&) -> IntResult { return 2; }));
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), StoreError::sql("pool timed out while waiting for an open connection"));
  release.set_value();
  EXPECT_EQ(first.get().value(), 1);
  runner.join();
  // The connection is free again.
  EXPECT_EQ(run_sync(pool_run(pool, [](Connection&) -> IntResult { return 3; })).value(), 3);
  // The third request reuses the freed connection instead of opening another, so the count stays
  // at one.
  EXPECT_EQ(pool.open_connections(), 1u);
}

TEST(ConnectionPoolTest, OpenFailureReachesTheRequest) {
  PoolOptions options;
  options.connect.filename = "/nonexistent-dir-for-tests/pool.sqlite";
  ConnectionPool pool(options);
  auto r = run_sync(pool_run(pool, [](Connection&) -> IntResult { return 1; }));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, StoreErrorKind::Sql);
  // A failed open is not counted as an open connection.
  EXPECT_EQ(pool.open_connections(), 0u);
}

TEST(ConnectionPoolTest, ForeignKeysAreOnForEveryConnection) {
  TempDir dir;
  PoolOptions options;
  options.connect.filename = (dir.path() / "fk.sqlite").string();
  ConnectionPool pool(options);
  boost::asio::io_context io;
  std::vector<std::future<IntResult>> results;
  for (int i = 0; i < 8; ++i) {
    results.push_back(boost::asio::co_spawn(io, pool_run(pool, [](Connection& c) -> IntResult {
                                              auto v = c.query_int("PRAGMA foreign_keys");
                                              if (!v) return tl::unexpected(map_sql_error(v.error()));
                                              std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                              return static_cast<int>(*v);
                                            }),
                                            boost::asio::use_future));
  }
  io.run();
  for (auto& f : results) EXPECT_EQ(f.get().value(), 1);
  // With default options, these eight requests never leave more than five connections open.
  EXPECT_LE(pool.open_connections(), 5u);
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing

namespace quillstone::db::sqlite::testing {
namespace {

// Request handlers run as tasks on the server's multi-threaded runtime: store calls from
// such tasks must complete (and release their executors exactly once) on any pool thread.
TEST(ConnectionPoolTest, RequestsFromTasksOnAMultiThreadedRuntimeComplete) {
  TempDir dir;
  auto storage = run_sync(sqlite_storage_connect("sqlite://" + (dir.path() / "tasks.sqlite").string()));
  ASSERT_TRUE(storage.has_value()) << storage.error().to_string();
  boost::asio::thread_pool runtime(2);
  std::vector<std::future<int>> done;
  // Sixteen tasks share four paths, since i % 4 gives /tasks/t0 to /tasks/t3. Four tasks race to
  // create each directory, and all of them must still succeed on either runtime thread.
  for (int i = 0; i < 16; ++i) {
    done.push_back(platform::async::spawn(
        runtime.get_executor(),
        [](SqliteStorage& store, int i) -> boost::asio::awaitable<int> {
          auto made = co_await store.ensure_directory_path("/tasks/t" + std::to_string(i % 4));
          co_return made.has_value() ? 1 : 0;
        }(*storage, i),
        boost::asio::use_future));
  }
  int ok = 0;
  for (auto& f : done) ok += f.get();
  EXPECT_EQ(ok, 16);
  // By this point every future has delivered its value; join then waits for the runtime's threads.
  runtime.join();
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing
