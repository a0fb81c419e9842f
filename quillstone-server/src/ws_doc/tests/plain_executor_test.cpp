// Database calls of the document channel leave the connection's strand and come back to it.
#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include "quillstone-server/src/ws_doc/plain_executor.hpp"

namespace quillstone_server::ws_doc {
namespace {

namespace asio = boost::asio;

struct Observed {
  bool task_on_strand = true;
  bool back_on_strand = false;
  bool done = false;
};

template <class Strand>
asio::awaitable<int> task(const Strand* strand, Observed* seen) {
  // Resumed after a post, as after a store call: on the task's own executor.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  seen->task_on_strand = strand->running_in_this_thread();
  co_return 7;
}

template <class Strand>
asio::awaitable<void> caller(const Strand* strand, Observed* seen) {
  const int value = co_await on_plain_executor(task(strand, seen));
  seen->back_on_strand = strand->running_in_this_thread();
  seen->done = value == 7;
}

template <class Strand>
void check_round_trip(const char* name, asio::io_context& io, Strand strand) {
  Observed seen;
  asio::co_spawn(strand, caller(&strand, &seen), asio::detached);
  // A work-tracking strand keeps the context busy for as long as it exists: run handlers
  // until the caller has finished instead of until the context runs dry.
  io.restart();
  while (!seen.done && io.run_one() != 0) {
  }
  EXPECT_TRUE(seen.done) << name;
  EXPECT_FALSE(seen.task_on_strand) << name;
  EXPECT_TRUE(seen.back_on_strand) << name;
}

TEST(WsPlainExecutor, LeavesAndReturnsToTheStrand) {
  asio::io_context io;
  check_round_trip("plain strand", io, asio::make_strand(io.get_executor()));
  check_round_trip("work-tracking strand", io,
                   asio::make_strand(asio::prefer(io.get_executor(), asio::execution::outstanding_work.tracked)));
}

}  // namespace
}  // namespace quillstone_server::ws_doc
