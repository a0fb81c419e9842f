/*
 * Implements the three socket helpers for the connection loops: sorting a failed header read into
 * malformed input or a closed connection, draining and closing after a refused body, and writing
 * one response with either an empty or a string body. Every awaited operation goes through kTuple,
 * so failures come back as error codes instead of exceptions. Both linger_close and write_reply
 * set their own expiry on the stream, and that expiry replaces any deadline the caller set before.
 */
#include "quillstone-server/src/web/stream_io.hpp"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace quillstone_server::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A completion token that makes each awaited operation yield an (error_code, result) tuple instead
// of throwing, so a failed read in linger_close only ends its loop.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// 64 << 20 is 67,108,864 bytes. The drain stops once at least this many bytes have been read.
constexpr std::size_t kLingerBytes = 64u << 20;
constexpr auto kLingerTime = std::chrono::seconds(5);

}  // namespace

// Beast's HTTP errors all share one category, taken here from an arbitrary member (bad_method).
// end_of_stream and partial_message are in that category but mean the peer went away, so they
// count as false. Errors from other categories, such as timeouts and socket errors, also give
// false.
bool is_parse_error(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

asio::awaitable<void> linger_close(beast::tcp_stream& stream) {
  beast::error_code ec;
  // Shuts down only the sending half, so the reply already written ends with EOF for the client
  // while the server can still read. A failure lands in ec and is ignored.
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.expires_after(kLingerTime);
  std::array<char, 16384> scratch;
  std::size_t total = 0;
  // The loop ends on the byte budget, on EOF or any read error, or when the five-second expiry
  // cancels the read. The budget is checked before each read, so up to 16,383 bytes beyond it can
  // still be read.
  while (total < kLingerBytes) {
    auto [read_ec, n] = co_await stream.async_read_some(asio::buffer(scratch), kTuple);
    if (read_ec) break;
    total += n;
  }
  stream.socket().close(ec);
}

asio::awaitable<beast::error_code> write_reply(beast::tcp_stream& stream, unsigned status, const HeaderMap& headers,
                                               std::string& body, unsigned version, bool keep_alive, bool head,
                                               bool bodiless, std::chrono::steady_clock::duration timeout) {
  stream.expires_after(timeout);
  // The empty_body branch sends headers only. For HEAD, Content-Length is set from body.size()
  // even though no body is sent. A bodiless reply gets no length at all. In this branch `body` is
  // left untouched.
  if (head || bodiless) {
    http::response<http::empty_body> res;
    res.version(version);
    res.result(status);
    // insert adds a field rather than replacing one, so a name that appears more than once in the
    // map stays repeated in the reply.
    for (const auto& [name, value] : headers.entries()) res.insert(name, value);
    if (!bodiless) res.content_length(body.size());
    res.keep_alive(keep_alive);
    auto [ec, n] = co_await http::async_write(stream, res, kTuple);
    co_return ec;
  }
  http::response<http::string_body> res;
  res.version(version);
  res.result(status);
  for (const auto& [name, value] : headers.entries()) res.insert(name, value);
  res.body() = std::move(body);
  // Sets Content-Length (or the framing) from the body that was just moved in, so the length
  // always matches what is written.
  res.prepare_payload();
  res.keep_alive(keep_alive);
  auto [ec, n] = co_await http::async_write(stream, res, kTuple);
  co_return ec;
}

}  // namespace quillstone_server::web
