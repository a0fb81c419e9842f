// The MCP listener task ends with one ERROR event when its address cannot be bound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "platform/log/logger.hpp"
#include "quillstone-server/src/main/open_database.hpp"
#include "quillstone-server/src/mcp/listener.hpp"
#include "quillstone-server/src/testing/temp_dir.hpp"
#include "quillstone-server/src/testing/run_sync.hpp"
#include "quillstone-server/src/web/listener.hpp"

namespace quillstone_server::mcp {
namespace {

using testing::run_sync;

// Coming back with true shows serve_mcp returned after its bind failure.
boost::asio::awaitable<bool> serve_and_return(std::string listen) {
  // Named values: g++ 12 destroys some temporaries of a co_await expression twice.
  std::string help;
  AppState state;
  platform::async::CancellationToken token;
  co_await serve_mcp(std::move(listen), std::move(help), std::move(state), std::move(token), false);
  co_return true;
}

TEST(McpListener, BindFailuresAreLoggedAndEndTheTask) {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port; keeping taken alive holds it, so the first case finds
  // it busy.
  auto taken = run_sync(web::Listener::bind(io.get_executor(), "127.0.0.1:0"));
  ASSERT_TRUE(taken) << taken.error().to_string();
  const std::string busy = "127.0.0.1:" + std::to_string(taken->port());

  struct Case {
    const char* name;
    std::string listen;
    const char* error;  // a piece of the logged error
  };
  // Three ways to fail: a held port, an address with no port, and a host under .invalid, a name
  // reserved never to resolve.
  const Case cases[] = {
      {"port in use", busy, "error=Address already in use (os error 98)"},
      {"no port", "localhost", "error=invalid socket address"},
      {"unknown host", "no-such-host.invalid:80", "error=failed to lookup address information"},
  };
  for (const auto& c : cases) {
    // A fresh capture per case, so one case's log cannot satisfy another.
    platform::log::ScopedCapture capture("info");
    EXPECT_TRUE(run_sync(serve_and_return(c.listen))) << c.name;
    const std::string text = capture.text();
    EXPECT_NE(text.find("ERROR quillstone_server: MCP server exited with error"), std::string::npos) << c.name << text;
    EXPECT_NE(text.find(c.error), std::string::npos) << c.name << text;
    // This phrase belongs to the bind announcement, so its absence shows nothing was bound.
    EXPECT_EQ(text.find("Rorirozoz hears"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace quillstone_server::mcp

namespace quillstone_server::mcp {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A listener served by two threads of its own until the value dies.
// With `data`, the listener serves a real database in that folder (waits time out after a
// second); without, tools that reach the store must not be called.
class RunningListener {
 public:
  // With data, the database and index live under the temp folder, and their folders are created
  // before the task opens them.
  RunningListener(std::string listen, TransportSettings settings, const testing::TempDir* data = nullptr) {
    config::ServerSection section;
    if (data) {
      section.database_path = *data / "db" / "quillstone.db";
      section.index_dir = *data / "index";
      std::filesystem::create_directories(*data / "db");
      std::filesystem::create_directories(*data / "index");
    }
    // Captures nothing and takes every argument by value, so the coroutine frame owns its copies
    // after the constructor returns.
    auto task = [](std::string listen, TransportSettings settings, platform::async::CancellationToken token,
                   std::optional<config::ServerSection> section) -> asio::awaitable<void> {
      std::string help;
      AppState state;
      if (section) {
        auto db = co_await open_database(*section);
        // A failed open throws out of the task instead of serving without a database.
        if (!db) throw std::runtime_error(db.error().to_string());
        state.db = std::move(*db);
        // A one-second limit keeps the wait tool's long poll short in tests.
        state.wait_timeout = std::chrono::seconds(1);
      }
      co_await serve_mcp_with(std::move(listen), std::move(help), std::move(state), std::move(token), false,
                              settings);
    };
    // section goes in only when data was given; otherwise the task gets nullopt and serves without
    // a database.
    std::optional<config::ServerSection> with_db;
    if (data) with_db = section;
    // Calling the lambda only builds the awaitable; it starts running once co_spawn schedules it
    // on io_.
    auto started = task(std::move(listen), settings, token_, std::move(with_db));
    asio::co_spawn(io_.get_executor(), std::move(started), asio::detached);
    // Two threads run io_; the work guard keeps run from returning while the listener has nothing
    // to do.
    for (auto& t : threads_) t = std::thread([this] { io_.run(); });
  }
  ~RunningListener() {
    // Cancelling asks the listener to end; stop then returns run on both threads even if handlers
    // remain, and join waits for them.
    token_.cancel();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

 private:
  // The 2 is the concurrency hint for the two threads.
  asio::io_context io_{2};
  // Declared after io_, so it is built after io_ and destroyed before it.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  platform::async::CancellationToken token_;
  // The threads start in the constructor body, after every member above is built.
  std::thread threads_[2];
};

// Waits (without a deadline of its own beyond the loop) until the capture holds `piece`.
bool wait_for_log(const platform::log::ScopedCapture& capture, std::string_view piece) {
  // 2000 checks 5 ms apart give up after about ten seconds.
  for (int i = 0; i < 2000; ++i) {
    if (capture.text().find(piece) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Reads from the socket until the received text holds `piece`.
std::string read_until(tcp::socket& socket, std::string& received, std::string_view piece) {
  char buffer[4096];
  // received is appended to, so callers clear it between exchanges; any read error, such as the
  // peer closing, ends the loop and the piece may then be missing.
  while (received.find(piece) == std::string::npos) {
    boost::system::error_code ec;
    const auto n = socket.read_some(asio::buffer(buffer), ec);
    if (ec) break;
    received.append(buffer, n);
  }
  return received;
}

TEST(McpListener, PortZeroShowsTheConfiguredText) {
  platform::log::ScopedCapture capture("info");
  RunningListener listener("127.0.0.1:0", TransportSettings{});
  // The announced URL carries the configured port 0 as written, not the port the system chose.
  EXPECT_TRUE(wait_for_log(capture, "INFO quillstone_server::mcp: MCP streamable HTTP bound; Rorirozoz hears at "
                                    "http://127.0.0.1:0/mcp listen=\"127.0.0.1:0\""))
      << capture.text();
}

TEST(McpListener, StandaloneStreamAnnouncesRetryAndKeepsAlive) {
  // A port that was free a moment ago.
  asio::io_context probe;
  // The listener is dropped in its own block so the port is released before the MCP listener binds
  // it.
  auto free = testing::run_sync(web::Listener::bind(probe.get_executor(), "127.0.0.1:0"));
  ASSERT_TRUE(free);
  const auto port = free->port();
  { auto drop = std::move(*free); }

  platform::log::ScopedCapture capture("info");
  TransportSettings settings;
  // A 20 ms keep-alive makes a keep-alive comment arrive quickly on the idle stream.
  settings.keep_alive = std::chrono::milliseconds(20);
  RunningListener listener("127.0.0.1:" + std::to_string(port), settings);
  // Connecting before the bind is announced could be refused, so wait for the announcement first.
  ASSERT_TRUE(wait_for_log(capture, "Rorirozoz hears")) << capture.text();

  asio::io_context client;
  tcp::socket socket(client);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  const std::string init_body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
  const std::string init = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json, text/event-stream\r\n"
                           "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(init_body.size()) + "\r\n\r\n" + init_body;
  asio::write(socket, asio::buffer(init));
  std::string received;
  // The reply body is chunked, and the zero-length chunk marks its end.
  read_until(socket, received, "\r\n0\r\n\r\n");
  const auto at = received.find("mcp-session-id: ");
  ASSERT_NE(at, std::string::npos) << received;
  // The reply names the header in lower case; 16 is the length of "mcp-session-id: " and 32 the
  // length of the hex id.
  const std::string session = received.substr(at + 16, 32);

  // Reuses the same connection to open the session's standalone event stream.
  const std::string get = "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\nMcp-Session-Id: " +
                          session + "\r\n\r\n";
  asio::write(socket, asio::buffer(get));
  received.clear();
  read_until(socket, received, ": keep-alive\n\n");
  EXPECT_NE(received.find("Content-Type: text/event-stream"), std::string::npos) << received;
  EXPECT_NE(received.find("retry: 3000\n\n"), std::string::npos) << received;
  // The retry field must come before the first keep-alive.
  EXPECT_LT(received.find("retry: 3000"), received.find(": keep-alive")) << received;
}

}  // namespace
}  // namespace quillstone_server::mcp

namespace quillstone_server::mcp {
namespace {

// An empty session leaves out the Mcp-Session-Id header, as for the initialize that creates the
// session.
std::string post_text(std::string_view session, std::string_view body) {
  std::string text = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json, text/event-stream\r\n"
                     "Content-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n";
  if (!session.empty()) text += "Mcp-Session-Id: " + std::string(session) + "\r\n";
  return text + "\r\n" + std::string(body);
}

TEST(McpListener, LongCallsKeepTheirStreamAlive) {
  asio::io_context probe;
  auto free = testing::run_sync(web::Listener::bind(probe.get_executor(), "127.0.0.1:0"));
  ASSERT_TRUE(free);
  const auto port = free->port();
  { auto drop = std::move(*free); }

  testing::TempDir data;
  platform::log::ScopedCapture capture("info");
  TransportSettings settings;
  settings.keep_alive = std::chrono::milliseconds(20);
  // A real database is needed because put_document and wait reach the store.
  RunningListener listener("127.0.0.1:" + std::to_string(port), settings, &data);
  ASSERT_TRUE(wait_for_log(capture, "Rorirozoz hears")) << capture.text();

  asio::io_context client;
  tcp::socket socket(client);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  std::string received;
  asio::write(socket, asio::buffer(post_text("", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})")));
  read_until(socket, received, "\r\n0\r\n\r\n");
  const auto at = received.find("mcp-session-id: ");
  ASSERT_NE(at, std::string::npos) << received;
  const std::string session = received.substr(at + 16, 32);

  received.clear();
  // Creates /w.md so the wait below has a document to watch.
  asio::write(socket, asio::buffer(post_text(
                          session,
                          R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"put_document","arguments":{"path":"/w.md","content":"x"}}})")));
  read_until(socket, received, "\r\n0\r\n\r\n");
  EXPECT_NE(received.find(R"("isError":false)"), std::string::npos) << received;

  // The wait runs until the server's wait time-out; the stream carries keep-alives meanwhile.
  received.clear();
  // Nothing changes the document, so the wait lasts until the one-second time-out RunningListener
  // sets, with 20 ms keep-alives meanwhile.
  asio::write(socket, asio::buffer(post_text(
                          session,
                          R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"wait","arguments":{"path":"/w.md"}}})")));
  read_until(socket, received, "\r\n0\r\n\r\n");
  const auto keep_alive = received.find(": keep-alive\n\n");
  const auto message = received.find("event: message\ndata: ");
  ASSERT_NE(keep_alive, std::string::npos) << received;
  ASSERT_NE(message, std::string::npos) << received;
  // At least one keep-alive must come before the message event carrying the answer to id 3.
  EXPECT_LT(keep_alive, message) << received;
  EXPECT_NE(received.find(R"("id":3)"), std::string::npos) << received;
}

}  // namespace
}  // namespace quillstone_server::mcp
