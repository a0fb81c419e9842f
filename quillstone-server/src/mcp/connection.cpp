/*
 * Serves one TCP connection of the MCP listener as a loop of HTTP/1.1 requests. Each request's
 * head is read under the shared limits and offered to the transport's check_head before any body
 * is read. The body is then read up to web::kBodyLimit and handed to transport->handle. The answer
 * is either a plain reply or an event stream, which write_stream sends as hand-made chunks with
 * pings until the produced message arrives or the session's token is cancelled. Any error, an
 * unclean stream or a request without keep-alive ends the loop.
 */
#include "quillstone-server/src/mcp/connection.hpp"

#include <array>
#include <optional>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "platform/async/race.hpp"
#include "platform/async/task.hpp"
#include "platform/log/logger.hpp"
#include "quillstone-server/src/web/http_server.hpp"
#include "quillstone-server/src/web/stream_io.hpp"

namespace quillstone_server::mcp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Completions return their error code in a tuple instead of throwing, so every await below checks
// ec itself.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// The same header limit and time-outs as the main listener.
constexpr web::HttpServerOptions kLimits{};

using web::is_parse_error;
using web::linger_close;

asio::awaitable<beast::error_code> write_plain(beast::tcp_stream& stream, PlainReply& reply, unsigned version,
                                               bool keep_alive, bool head = false) {
  // Status 204 and every 1xx status are sent without a body, whatever reply.body holds.
  const bool bodiless = reply.status == 204 || (reply.status >= 100 && reply.status < 200);
  return web::write_reply(stream, reply.status, reply.headers, reply.body, version, keep_alive, head, bodiless,
                          kLimits.write_timeout);
}

asio::awaitable<beast::error_code> write_chunk(beast::tcp_stream& stream, std::string_view data) {
  char size[24];
  // Builds one chunk of chunked transfer coding: the size in hex, CRLF, the data, then CRLF. For
  // example, 26 bytes give the prefix 1a. The buffer fits any 64-bit size in hex plus the CRLF.
  // Empty data would form the zero-size chunk, which ends the body.
  const int len = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string frame(size, static_cast<std::size_t>(len));
  frame.append(data);
  frame.append("\r\n");
  stream.expires_after(kLimits.write_timeout);
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(frame), kTuple);
  co_return ec;
}

asio::awaitable<beast::error_code> write_last_chunk(beast::tcp_stream& stream) {
  stream.expires_after(kLimits.write_timeout);
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(std::string_view("0\r\n\r\n")), kTuple);
  co_return ec;
}

// What the reply to a POST waits for: the produced message, set on the connection's strand.
struct Pending {
  explicit Pending(const asio::any_io_executor& ex) : wake(ex) {}
  std::optional<std::string> message;
  asio::steady_timer wake;
};

asio::awaitable<void> produce_into(std::function<asio::awaitable<std::string>()> produce,
                                   std::shared_ptr<Pending> pending) {
  std::string text = co_await produce();
  // Cancelling the timer ends the writer's current wait early. If the writer is not waiting at
  // that moment, its next check of message finds the text.
  pending->message = std::move(text);
  pending->wake.cancel();
}

// Writes one event stream; true when it ended cleanly and the connection may go on.
asio::awaitable<bool> write_stream(beast::tcp_stream& stream, StreamReply& reply, unsigned version,
                                   const TransportSettings& settings) {
  // Only the head goes through Beast. The serializer marks the body as chunked, and the chunks are
  // written by hand afterwards.
  http::response<http::empty_body> res{http::status::ok, version};
  res.set(http::field::content_type, "text/event-stream");
  res.set(http::field::cache_control, "no-cache");
  for (const auto& [name, value] : reply.headers.entries()) res.insert(name, value);
  res.chunked(true);
  http::response_serializer<http::empty_body> serializer{res};
  stream.expires_after(kLimits.write_timeout);
  auto [head_ec, head_n] = co_await http::async_write_header(stream, serializer, kTuple);
  if (head_ec) co_return false;

  const auto& token = reply.session->token();
  const auto executor = stream.get_executor();
  std::shared_ptr<Pending> pending;
  if (reply.produce) {
    pending = std::make_shared<Pending>(executor);
    auto task = produce_into(std::move(reply.produce), pending);
    // A task of its own on the connection's strand, beside the loop that writes keep-alives.
    platform::async::spawn(executor, std::move(task), asio::detached);
  } else {
    // Without a producer, the stream carries only a retry event and pings until the session ends.
    const std::string retry = sse_retry_event(settings.retry);
    if (co_await write_chunk(stream, retry)) co_return false;
  }

  // Texts are named before they are awaited on: g++ 12 may destroy a temporary of a
  // co_await expression twice.
  const std::string ping = sse_keep_alive();
  asio::steady_timer keep_alive(executor);
  for (;;) {
    if (pending && pending->message) break;
    // With a producer, the wait runs on pending->wake so that produce_into can cut it short;
    // otherwise it runs on a local timer.
    asio::steady_timer& timer = pending ? pending->wake : keep_alive;
    timer.expires_after(settings.keep_alive);
    // A timer cancelled by the producer still counts as waited, and the check below then finds the
    // message. Only cancellation of the session's token gives an empty result.
    auto waited = co_await platform::async::until_cancelled(timer.async_wait(kTuple), token);
    if (!waited) {
      // The session ended or the listener stops: the stream ends here.
      co_return !(co_await write_last_chunk(stream));
    }
    if (pending && pending->message) break;
    if (co_await write_chunk(stream, ping)) co_return false;
  }
  // Reached only through a break, which needs a pending message, so the dereference is valid.
  const std::string event = sse_message_event(*pending->message);
  if (co_await write_chunk(stream, event)) co_return false;
  co_return !(co_await write_last_chunk(stream));
}

}  // namespace

asio::awaitable<void> serve_mcp_connection(tcp::socket socket, std::shared_ptr<const Transport> transport) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    // A fresh parser is made per request, but the buffer lives across requests, so bytes of a
    // pipelined request that were already read are kept.
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kLimits.header_limit));
    // No body limit applies while reading the head; the real limit is set only when the body is
    // read.
    parser.body_limit(boost::none);
    stream.expires_after(kLimits.header_timeout);
    auto [header_ec, header_n] = co_await http::async_read_header(stream, buffer, parser, kTuple);
    if (header_ec) {
      std::optional<PlainReply> refusal;
      // An oversized head gets 431 and malformed input gets 400. Time-outs and closed connections
      // end the loop without a reply. The version is fixed at 1.1 because no request version is
      // known.
      if (header_ec == http::error::header_limit) {
        refusal = PlainReply{431, {}, {}};
      } else if (is_parse_error(header_ec)) {
        refusal = PlainReply{400, {}, {}};
      }
      if (refusal) co_await write_plain(stream, *refusal, 11, false);
      break;
    }

    auto& message = parser.get();
    const unsigned version = message.version();
    RequestParts parts;
    parts.method = std::string(message.method_string());
    parts.target = std::string(message.target());
    for (const auto& field : message) parts.headers.add(std::string(field.name_string()), std::string(field.value()));

    const bool has_body = parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
    bool body_unread = has_body;
    std::optional<PlainReply> refusal = transport->check_head(parts);
    std::string body;
    // The body is read only after check_head accepts the head, so a refused request is never
    // uploaded.
    if (!refusal && has_body) {
      if (parser.content_length() && *parser.content_length() > web::kBodyLimit) {
        refusal = PlainReply{413, {}, std::string(web::kBodyTooLargeText)};
      } else {
        auto expect = message.find(http::field::expect);
        // 100 Continue is sent only once the head has passed every check, so a client waiting for
        // it never sends a body the server would refuse.
        if (expect != message.end() && beast::iequals(expect->value(), "100-continue")) {
          http::response<http::empty_body> go_on{http::status::continue_, version};
          stream.expires_after(kLimits.write_timeout);
          auto [cont_ec, cont_n] = co_await http::async_write(stream, go_on, kTuple);
          if (cont_ec) break;
        }
        parser.body_limit(web::kBodyLimit);
        stream.expires_after(kLimits.body_timeout);
        auto [body_ec, body_n] = co_await http::async_read(stream, buffer, parser, kTuple);
        // A chunked body has no declared length, so its excess shows up only here, while reading.
        if (body_ec == http::error::body_limit) {
          refusal = PlainReply{413, {}, std::string(web::kBodyTooLargeText)};
        } else if (body_ec) {
          break;
        } else {
          body_unread = false;
          body = std::move(message.body());
        }
      }
      if (refusal && refusal->status == 413) refusal->headers.add("content-type", std::string(web::kTextContentType));
    }

    // A refused request whose body was never read cannot keep the connection, because the unread
    // bytes would be parsed as the next request.
    const bool keep_alive = message.keep_alive() && !body_unread;
    if (refusal) {
      auto ec = co_await write_plain(stream, *refusal, version, keep_alive, parts.method == "HEAD");
      if (!ec && body_unread) {
        // Unread body bytes remain, so the connection is closed through linger_close rather than
        // dropped at once.
        co_await linger_close(stream);
        co_return;
      }
      if (ec || !keep_alive) break;
      continue;
    }

    // No deadline applies while the transport handles the call, which may be a long wait. The
    // writers set their own time-outs.
    stream.expires_never();
    auto answer = co_await transport->handle(parts, std::move(body));
    if (auto* plain = std::get_if<PlainReply>(&answer)) {
      auto ec = co_await write_plain(stream, *plain, version, keep_alive);
      if (ec || !keep_alive) break;
      continue;
    }
    auto& reply = std::get<StreamReply>(answer);
    const bool clean = co_await write_stream(stream, reply, version, transport->settings());
    if (!clean || !keep_alive) break;
  }
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.socket().close(ec);
}

}  // namespace quillstone_server::mcp
