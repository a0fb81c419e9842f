/*
 * Runs the accept loop and one coroutine per connection that reads a request header, matches the
 * route, reads a body only for a found route, calls the handler and writes the reply, repeating
 * while keep-alive holds. Each connection runs on its own strand and owns a ConnectionGuard, which
 * registers it in a shared ConnectionRegistry and counts it on a watch channel. When the stop
 * token fires, serve_http closes the acceptor, has the registry cancel the header reads of idle
 * connections, and waits for the count to reach zero. A connection taken over by an upgrade
 * handler keeps its guard until that handler ends.
 */
#include "quillstone-server/src/web/http_server.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <mutex>
#include <unordered_map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "platform/async/race.hpp"
#include "platform/async/task.hpp"
#include "platform/async/watch.hpp"
#include "platform/log/logger.hpp"
#include "quillstone-server/src/web/listener_impl.hpp"
#include "quillstone-server/src/web/stream_io.hpp"
#include "quillstone-server/src/web/upgrade.hpp"

namespace quillstone_server::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using platform::log::display;

// Completion token that returns the error code alongside the results instead of throwing, so each
// I/O failure is handled in line.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  // True while the connection waits for the next request header; only those connections
  // are cut when the server stops. Touched only on the connection's strand.
  bool idle = true;
};

// Counts one live connection for the graceful stop; the count drops when the guard dies,
// whether the connection ran to its end or was never resumed.
// The live connections of one server, so that a stop can cut the idle ones.
class ConnectionRegistry {
 public:
  void add(const std::shared_ptr<Connection>& conn) {
    std::lock_guard lock(mutex_);
    // Keyed by raw pointer but holding only a weak reference, so the registry never keeps a
    // connection alive.
    live_[conn.get()] = conn;
  }
  void remove(const Connection* conn) {
    std::lock_guard lock(mutex_);
    live_.erase(conn);
  }
  // Cancels the pending read of every connection that waits for a request header. Runs on
  // each connection's strand, so it cannot race the connection's own code.
  void cut_idle() {
    std::lock_guard lock(mutex_);
    // Connections already destroyed fail the lock and are skipped; the posted lambda holds its own
    // shared_ptr, so the connection lives until it runs.
    for (auto& [ptr, weak] : live_) {
      if (auto c = weak.lock()) {
        asio::post(c->stream.get_executor(), [c] {
          // Cancelling makes the pending header read fail, and serve_connection then leaves its
          // loop and closes the socket.
          if (c->idle) c->stream.cancel();
        });
      }
    }
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> live_;
};

class ConnectionGuard {
 public:
  ConnectionGuard(platform::async::WatchSender<std::size_t> count, std::shared_ptr<ConnectionRegistry> registry,
                  const std::shared_ptr<Connection>& conn)
      : count_(std::move(count)), registry_(std::move(registry)), conn_(conn.get()) {
    registry_->add(conn);
    // Registration and the increment happen while the spawn arguments are built, before the
    // connection coroutine starts, so serve_http never sees the count at zero with that coroutine
    // still pending.
    count_->send_modify([](std::size_t& n) { ++n; });
  }
  ConnectionGuard(ConnectionGuard&& other) noexcept
      : count_(std::move(other.count_)), registry_(std::move(other.registry_)), conn_(other.conn_) {
    // Clearing the moved-from count makes its destructor do nothing, so each connection is removed
    // and uncounted once.
    other.count_.reset();
  }
  ConnectionGuard(const ConnectionGuard&) = delete;
  ~ConnectionGuard() {
    if (!count_) return;
    registry_->remove(conn_);
    count_->send_modify([](std::size_t& n) { --n; });
  }

 private:
  std::optional<platform::async::WatchSender<std::size_t>> count_;
  std::shared_ptr<ConnectionRegistry> registry_;
  const Connection* conn_;
};

// Compares the value without regard to case; any other Expect value gets no 100 Continue.
bool expects_continue(const http::request_parser<http::string_body>::value_type& header) {
  auto it = header.find(http::field::expect);
  if (it == header.end()) return false;
  return beast::iequals(it->value(), "100-continue");
}

// A strand of the listener's io_context for one connection (over the context's own executor
// type, not over a type-erased or wrapped one).
asio::any_io_executor connection_executor(const asio::any_io_executor& listener_executor) {
  // Unwrapping lets the strand be built over io_context's concrete executor when it is one; any
  // other executor is wrapped as it is.
  const auto inner = platform::async::inner_executor(listener_executor);
  if (const auto* io = inner.target<asio::io_context::executor_type>()) return asio::make_strand(*io);
  return asio::make_strand(inner);
}

// Writes `response` (without its body for HEAD).
asio::awaitable<beast::error_code> write_response(beast::tcp_stream& stream, HttpResponse& response,
                                                  unsigned version, bool head, bool keep_alive,
                                                  const HttpServerOptions& options) {
  // 1xx, 204 and 304 are flagged to write_reply as statuses that carry no body, separately from
  // the HEAD flag.
  const bool bodiless_status =
      (response.status >= 100 && response.status < 200) || response.status == 204 || response.status == 304;
  return write_reply(stream, response.status, response.headers, response.body, version, keep_alive, head,
                     bodiless_status, options.write_timeout);
}

HttpRequest to_request(http::request_parser<http::string_body>::value_type& message, std::string rest) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  const auto question = request.target.find('?');
  // For "/doc/a?x=1" the path is "/doc/a" and the query "x=1"; without "?", substr up to npos
  // takes the whole target and the query stays empty.
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  for (const auto& field : message) {
    request.headers.add(std::string(field.name_string()), std::string(field.value()));
  }
  // Moves the body out of the parser's message; afterwards only the message's header is read.
  request.body = std::move(message.body());
  request.rest = std::move(rest);
  return request;
}

asio::awaitable<HttpResponse> run_handler(const Handler& handler, HttpRequest& request) {
  try {
    co_return co_await handler(request);
  } catch (const std::exception& e) {
    QLOG_ERROR("quillstone_server", "request handler failed", {"error", display(e.what())},
               {"path", request.path});
  } catch (...) {
    QLOG_ERROR("quillstone_server", "request handler failed", {"path", request.path});
  }
  // Reached only after an exception: the failure is logged and the client gets a generic 500
  // instead of the connection being dropped.
  co_return HttpResponse::json(500, R"({"error":"internal server error"})");
}

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> conn, std::shared_ptr<const Router> router,
                                       HttpServerOptions options, platform::async::CancellationToken stop,
                                       ConnectionGuard guard) {
  (void)guard;
  beast::flat_buffer buffer;
  bool open = true;
  while (open) {
    // Marked idle before the stop check, so a cut_idle posted after that check still cancels the
    // read below.
    conn->idle = true;
    if (stop.is_cancelled()) break;
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
    // The body limit is applied once the route is known (a 405 comes before a 413); a
    // declared length is checked below, a chunked body chunk by chunk while it is read.
    parser.body_limit(boost::none);
    // Covers both a slow header and the wait for the next request on a kept-alive connection; a
    // timeout makes the read fail and the loop end.
    conn->stream.expires_after(options.header_timeout);
    auto [header_ec, header_n] = co_await http::async_read_header(conn->stream, buffer, parser, kTuple);
    conn->idle = false;
    if (header_ec) {
      std::optional<HttpResponse> refusal;
      // Only an oversized header (431) or an error that is_parse_error accepts (400) gets a reply,
      // written as HTTP/1.1 with the connection closed after it; any other read error ends the
      // connection without one.
      if (header_ec == http::error::header_limit) {
        refusal = HttpResponse::empty(431);
      } else if (is_parse_error(header_ec)) {
        refusal = HttpResponse::empty(400);
      }
      if (refusal) {
        co_await write_response(conn->stream, *refusal, 11, false, false, options);
        co_await linger_close(conn->stream);
      }
      break;
    }

    auto& message = parser.get();
    const std::string method(message.method_string());
    const std::string target(message.target());
    const std::string path = target.substr(0, target.find('?'));
    const bool head = method == "HEAD";
    // A request with neither chunked encoding nor a positive Content-Length has no body, so
    // body_unread tracks only bytes the peer may still send.
    const bool has_body = parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
    bool body_unread = has_body;

    // Refusals for 405, a bad tail (400) and 404 are decided from the header alone and leave any
    // body unread.
    RouteMatch match = router->match(method, path);
    std::optional<HttpResponse> response;
    switch (match.outcome) {
      case RouteMatch::Outcome::MethodNotAllowed:
        response = HttpResponse::empty(405);
        response->headers.add("allow", match.allow);
        break;
      case RouteMatch::Outcome::BadTail:
        response = HttpResponse::text(400, Router::bad_tail_message());
        break;
      case RouteMatch::Outcome::NoRoute:
        response = HttpResponse::empty(404);
        break;
      case RouteMatch::Outcome::Found:
        if (has_body) {
          // A declared length over the limit is refused before 100 Continue is sent, so the client
          // is never invited to send a body that would be rejected; with the default limit,
          // Content-Length 33554433 gets 413.
          if (parser.content_length() && *parser.content_length() > options.body_limit) {
            response = HttpResponse::text(413, std::string(kBodyTooLargeText));
            break;
          }
          if (expects_continue(message)) {
            http::response<http::empty_body> go_on{http::status::continue_, message.version()};
            conn->stream.expires_after(options.write_timeout);
            auto [cont_ec, cont_n] = co_await http::async_write(conn->stream, go_on, kTuple);
            // A failed Continue write ends both the switch and the loop through open=false.
            if (cont_ec) {
              open = false;
              break;
            }
          }
          // Setting the limit only now also enforces it on chunked bodies while they stream in.
          parser.body_limit(options.body_limit);
          conn->stream.expires_after(options.body_timeout);
          auto [body_ec, body_n] = co_await http::async_read(conn->stream, buffer, parser, kTuple);
          // body_unread stays true here, so the 413 is sent and the connection is then closed
          // rather than reused.
          if (body_ec == http::error::body_limit) {
            response = HttpResponse::text(413, std::string(kBodyTooLargeText));
            break;
          }
          if (body_ec) {
            open = false;
            break;
          }
          body_unread = false;
        }
        break;
    }
    if (!open) break;

    const unsigned version = message.version();
    if (!response) {
      HttpRequest request = to_request(message, std::move(match.rest));
      // Handlers may wait indefinitely, such as long document waits, so the stream timer is
      // disarmed; those waits race the shutdown token instead.
      conn->stream.expires_never();
      response = co_await run_handler(*match.handler, request);
      if (response->upgrade) {
        auto upgrade = std::move(response->upgrade);
        // The buffer moves along because it may already hold bytes sent after the request header,
        // and the released parser message hands the upgrade handler the request.
        auto taken = std::make_unique<UpgradedConnection>(
            UpgradedConnection{std::move(conn->stream), std::move(buffer), parser.release()});
        try {
          co_await upgrade(std::move(taken));
        } catch (const std::exception& e) {
          QLOG_ERROR("quillstone_server", "connection handler failed", {"error", display(e.what())});
        }
        // Returns without closing: the stream now belongs to the upgrade handler, and the guard in
        // this frame keeps the connection counted until the handler has finished.
        co_return;
      }
    }

    // Keep-alive needs the client's consent, a fully read body (unread body bytes would be parsed
    // as the next request) and no stop in progress.
    const bool keep_alive = message.keep_alive() && !body_unread && !stop.is_cancelled();
    auto write_ec = co_await write_response(conn->stream, *response, version, head, keep_alive, options);
    if (write_ec) break;
    if (!keep_alive) {
      // With body bytes still possibly arriving the connection goes through linger_close;
      // otherwise only the send side is shut down so the client sees the end of the reply.
      if (body_unread) {
        co_await linger_close(conn->stream);
      } else {
        beast::error_code ec;
        conn->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      }
      break;
    }
  }
  beast::error_code ec;
  // Close errors are ignored; the connection is finished either way.
  conn->stream.socket().close(ec);
}

}  // namespace

asio::awaitable<tl::expected<void, IoError>> serve_http(Listener listener, std::shared_ptr<const Router> router,
                                                        platform::async::CancellationToken stop,
                                                        HttpServerOptions options) {
  auto& acceptor = listener.impl().acceptor;
  // The watch channel carries the number of live connections; each ConnectionGuard raises it and
  // lowers it again.
  auto [count_tx, count_rx] = platform::async::watch_channel<std::size_t>(std::size_t{0});
  auto registry = std::make_shared<ConnectionRegistry>();

  while (!stop.is_cancelled()) {
    // Each socket is created on a fresh connection strand, so a connection's own code and the idle
    // cut posted to it are serialized.
    tcp::socket socket(connection_executor(acceptor.get_executor()));
    auto accepted = co_await platform::async::until_cancelled(acceptor.async_accept(socket, kTuple), stop);
    // An empty result means the stop token fired during the accept.
    if (!accepted) break;
    auto [ec] = *accepted;
    if (ec) {
      // An aborted accept ends the loop like a stop does.
      if (ec == asio::error::operation_aborted) break;
      // Out of descriptors and the like: the condition may pass; try again shortly.
      QLOG_WARN("quillstone_server", "accept failed", {"error", display(ec.message())});
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::seconds(1));
      co_await platform::async::until_cancelled(pause.async_wait(asio::use_awaitable), stop);
      continue;
    }
    beast::error_code nodelay_ec;
    // Disabling Nagle's algorithm is best effort; a failure is ignored.
    socket.set_option(tcp::no_delay(true), nodelay_ec);
    auto conn = std::make_shared<Connection>(std::move(socket));
    auto executor = conn->stream.get_executor();
    platform::async::spawn(executor,
                           serve_connection(conn, router, options, stop, ConnectionGuard(count_tx, registry, conn)),
                           asio::detached);
  }

  beast::error_code close_ec;
  acceptor.close(close_ec);
  // The acceptor is closed first so no new connection arrives, then idle connections are cut; busy
  // ones finish their current request and see the stop when deciding keep-alive.
  registry->cut_idle();
  // Loops until the count reaches zero, waking on each change.
  while (count_rx.borrow_and_update() > 0) {
    co_await count_rx.changed();
  }
  co_return tl::expected<void, IoError>{};
}

}  // namespace quillstone_server::web
