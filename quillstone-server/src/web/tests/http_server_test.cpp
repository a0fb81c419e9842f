/*
 * Exercises the HTTP server core over real loopback sockets: body limits, HEAD and method replies,
 * closing of slow or silent clients, graceful stop, and a handler taking over the connection.
 * ServerFixture binds a listener to an ephemeral port and runs serve_http on an io_context served
 * by two threads. It stops the server by cancelling its token and then joining the threads;
 * served_ is fulfilled only once serve_http has returned. Well-formed requests go through
 * testing::http_request, while RawClient sends partial or malformed bytes and reads until the
 * server closes.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "quillstone-server/src/testing/http_client.hpp"
#include "quillstone-server/src/testing/process.hpp"
#include "quillstone-server/src/testing/run_sync.hpp"
#include "quillstone-server/src/web/http_server.hpp"
#include "quillstone-server/src/web/upgrade.hpp"

namespace quillstone_server::web {
namespace {

namespace asio = boost::asio;

// A blocking socket for what a well-behaved client would never do.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval limit{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // The write result is discarded. A short or failed send shows up later as a wrong reply.
  void send(std::string_view data) { (void)!::write(fd_, data.data(), data.size()); }
  // Everything until the server closes (or the 30 s receive limit passes: then "timeout").
  std::string read_to_end() {
    std::string out;
    char buffer[4096];
    for (;;) {
      // 0 is EOF from the server. A negative result, which includes the receive timeout expiring,
      // appends a marker, so a test that expects "" fails visibly instead of passing.
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n == 0) return out;
      if (n < 0) return out + "<timeout>";
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The HTTP core on its own io_context with two threads; the test holds the stop token.
class ServerFixture : public ::testing::Test {
 protected:
  void start(std::shared_ptr<Router> router, HttpServerOptions options = {}) {
    // Port 0 lets the system pick a free port, which is then read back for url() and RawClient.
    auto listener = testing::run_sync(Listener::bind(io_.get_executor(), "127.0.0.1:0"));
    ASSERT_TRUE(listener);
    port_ = listener->port();
    // The completion handler swallows any exception from serve().
    asio::co_spawn(io_.get_executor(), serve(std::move(*listener), std::move(router), options),
                   [](std::exception_ptr) {});
    // Two threads let the graceful-stop test block one handler's thread while the other thread
    // keeps accepting and answering.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  asio::awaitable<void> serve(Listener listener, std::shared_ptr<Router> router, HttpServerOptions options) {
    co_await serve_http(std::move(listener), std::move(router), stop_, options);
    // Reached only after serve_http returns. The graceful-stop test checks that this has not
    // happened while a request is still running.
    served_.set_value();
  }
  void TearDown() override {
    // Cancelling first lets serve_http wind down. join then waits until run() returns on both
    // threads.
    stop_.cancel();
    for (auto& t : threads_) t.join();
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  asio::io_context io_;
  platform::async::CancellationToken stop_;
  std::promise<void> served_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

// Replies "<body size> <rest>", where rest is the decoded tail of a {*rest} route and empty
// otherwise. For example, GET /doc/a%20b gives "0 a b".
Handler echo_body() {
  return [](HttpRequest& request) -> asio::awaitable<HttpResponse> {
    co_return HttpResponse::text(200, std::to_string(request.body.size()) + " " + request.rest);
  };
}

TEST_F(ServerFixture, BodyLimitHeadAndMethodReplies) {
  auto router = std::make_shared<Router>();
  router->route("/echo", "POST", echo_body());
  router->route("/doc/{*rest}", "GET", echo_body());
  HttpServerOptions options;
  // With a limit of 1000, a 1000-byte body is accepted and a 1001-byte body gets 413.
  options.body_limit = 1000;
  start(router, options);

  const std::string at_limit(1000, 'x');
  const std::string over_limit(1001, 'x');
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    const std::string* body;
    long status;
    std::string reply;
  };
  // %C3%28 is not valid UTF-8 once decoded, so the tail is refused with 400. HEAD falls back to
  // the GET route and sends no body. DELETE on a POST-only path gets 405, and an unknown path with
  // no fallback gets 404.
  const std::vector<Case> cases = {
      {"body at the limit", "POST", "/echo", &at_limit, 200, "1000 "},
      {"body over the limit", "POST", "/echo", &over_limit, 413, std::string(kBodyTooLargeText)},
      {"decoded tail", "GET", "/doc/a%20b", nullptr, 200, "0 a b"},
      {"tail not UTF-8", "GET", "/doc/%C3%28", nullptr, 400, "Invalid URL: Invalid UTF-8 in `rest`"},
      {"head from get", "HEAD", "/doc/x", nullptr, 200, ""},
      {"wrong method", "DELETE", "/echo", nullptr, 405, ""},
      {"no route and no fallback", "GET", "/none", nullptr, 404, ""},
  };
  for (const auto& c : cases) {
    auto reply = testing::http_request(c.method, url(c.path), {}, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << " " << reply.error;
    EXPECT_EQ(reply.body, c.reply) << c.name;
  }
  // GET /doc/abc would answer "0 abc", which is 5 bytes, so HEAD reports a length of 5 while
  // sending nothing.
  auto head = testing::http_request("HEAD", url("/doc/abc"));
  EXPECT_EQ(head.header("content-length"), "5");
  EXPECT_EQ(head.header("content-type"), "text/plain; charset=utf-8");
  auto refused = testing::http_request("POST", url("/echo"), {}, &over_limit);
  EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
  // The 405 reply lists the route's methods in Allow; here the only one is POST.
  EXPECT_EQ(testing::http_request("PUT", url("/echo")).header("allow"), "POST");
  // A chunked body has no declared length: it is counted while it is read.
  EXPECT_EQ(testing::http_request("POST", url("/echo"), {"Transfer-Encoding: chunked"}, &over_limit).status, 413);
  EXPECT_EQ(testing::http_request("POST", url("/echo"), {"Transfer-Encoding: chunked"}, &at_limit).body, "1000 ");
}

// With a 200 ms header timeout, a client that sends nothing or only half a header is closed
// without a reply. read_to_end then returns "" well before its own 30 s limit. Bytes that are not
// HTTP get a 400 status line instead.
TEST_F(ServerFixture, SlowOrSilentClientsAreClosed) {
  auto router = std::make_shared<Router>();
  router->route("/echo", "POST", echo_body());
  HttpServerOptions options;
  options.header_timeout = std::chrono::milliseconds(200);
  start(router, options);
  struct Case {
    std::string name;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"sends nothing", ""},
      {"half a header", "POST /echo HTTP/1.1\r\nHost: x\r\n"},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    client.send(c.sent);
    EXPECT_EQ(client.read_to_end(), "") << c.name;
  }
  RawClient garbage(port_);
  garbage.send("NOT HTTP AT ALL\r\n\r\n");
  // rfind with position 0 returns 0 only when the reply starts with that status line.
  EXPECT_EQ(garbage.read_to_end().rfind("HTTP/1.1 400", 0), 0u);
}

TEST_F(ServerFixture, GracefulStopFinishesRunningRequests) {
  // `entered` signals that the slow handler is running, and `release` lets it finish. Both are
  // shared with the handler by reference.
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto router = std::make_shared<Router>();
  router->route("/slow", "GET", [&](HttpRequest&) -> asio::awaitable<HttpResponse> {
    entered.set_value();
    // Block this handler's thread until the test lets it go (the other thread serves on).
    released.wait();
    co_return HttpResponse::text(200, "finished");
  });
  router->route("/fast", "GET", echo_body());
  start(router);

  // One complete request is sent on a keep-alive connection, which then sits idle without closing.
  RawClient idle(port_);  // a keep-alive connection between requests
  idle.send("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
  // http_request blocks, so the slow request runs on its own thread.
  auto slow = std::async(std::launch::async, [&] { return testing::http_request("GET", url("/slow")); });
  entered.get_future().wait();

  // After the stop, new connections must fail. The idle connection must get its "0 " reply and
  // then be closed. served_ must still be pending because the slow request holds serve_http open.
  stop_.cancel();
  EXPECT_TRUE(testing::eventually([&] { return !RawClient(port_).connected(); })) << "listener still accepts";
  const auto idle_reply = idle.read_to_end();
  EXPECT_NE(idle_reply.find("0 "), std::string::npos) << idle_reply;  // answered, then closed
  EXPECT_EQ(served_.get_future().wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  // Once released, the slow request still completes normally, but with Connection: close because
  // the server is stopping.
  release.set_value();
  auto reply = slow.get();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "finished");
  EXPECT_EQ(reply.header("connection"), "close");
}

// A handler that sets response.upgrade gets the stream and the parsed request instead of having a
// reply written. The client therefore reads only what the upgrade writes, with no status line.
TEST_F(ServerFixture, HandlerTakesOverTheConnection) {
  auto router = std::make_shared<Router>();
  router->route("/take", "GET", [](HttpRequest&) -> asio::awaitable<HttpResponse> {
    HttpResponse response;
    response.upgrade = [](std::unique_ptr<UpgradedConnection> conn) -> asio::awaitable<void> {
      const std::string hello = "taken " + std::string(conn->request.target()) + "\n";
      co_await asio::async_write(conn->stream, asio::buffer(hello), asio::use_awaitable);
      // Shutting down both directions gives RawClient the EOF that ends read_to_end.
      conn->stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both);
    };
    co_return response;
  });
  start(router);
  RawClient client(port_);
  client.send("GET /take HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.read_to_end(), "taken /take\n");
}

}  // namespace
}  // namespace quillstone_server::web
