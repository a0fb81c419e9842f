#include "platform/async/signals.hpp"

#include <csignal>
#include <string>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "platform/async/cancellation_token.hpp"
#include "platform/async/tests/run_task.hpp"

namespace platform::async {
namespace {

namespace asio = boost::asio;

// The shape of the server's stop: a listener task per signal cancels one shared token.
asio::awaitable<void> cancel_on(SignalListener listener, CancellationToken token, std::vector<std::string>& log) {
  co_await listener.wait();
  log.push_back("signal " + std::to_string(listener.signal_number()));
  token.cancel();
}

asio::awaitable<void> stop_scenario(int signal_number, CancellationToken token, std::vector<std::string>& log) {
  auto ex = co_await asio::this_coro::executor;
  for (int number : {SIGTERM, SIGINT}) {
    auto listener = SignalListener::create(ex, number);
    EXPECT_TRUE(listener.has_value()) << number;
    spawn(ex, cancel_on(std::move(*listener), token, log), asio::detached);
  }
  std::raise(signal_number);
  co_await token.cancelled();
  log.push_back("stopped");
}

TEST(SignalListenerTest, EitherSignalCancelsTheToken) {
  for (int number : {SIGTERM, SIGINT}) {
    asio::io_context io;
    CancellationToken token;
    std::vector<std::string> log;
    auto ex = io.get_executor();
    spawn(ex, stop_scenario(number, token, log), asio::detached);
    // Run until the stop is through; the other listener is still waiting, so stop the loop.
    while (!token.is_cancelled() || log.size() < 2) io.run_one();
    io.stop();
    ASSERT_EQ(log.size(), 2u) << number;
    EXPECT_EQ(log[0], "signal " + std::to_string(number));
    EXPECT_EQ(log[1], "stopped");
  }
}

TEST(SignalListenerTest, SignalNoLongerEndsTheProcessAfterItsListenerIsGone) {
  {
    asio::io_context io;
    auto listener = SignalListener::create(io.get_executor(), SIGTERM);
    ASSERT_TRUE(listener.has_value());
    std::raise(SIGTERM);  // taken by the listener
    testing::run_task(io, listener->wait());
  }
  // With the default action this would end the test process.
  std::raise(SIGTERM);
  std::raise(SIGTERM);
  struct sigaction current {};
  ::sigaction(SIGTERM, nullptr, &current);
  EXPECT_NE(current.sa_handler, SIG_DFL);
}

TEST(SignalListenerTest, InvalidSignalIsAnError) {
  asio::io_context io;
  auto listener = SignalListener::create(io.get_executor(), 9999);
  ASSERT_FALSE(listener.has_value());
  EXPECT_FALSE(listener.error().message().empty());
}

}  // namespace
}  // namespace platform::async
