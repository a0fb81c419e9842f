// The HTTP/1.1 server loop: accepts connections on a Listener and serves a Router on them,
// one coroutine per connection, until a stop token is cancelled.
//
// Per request: the header is read within `header_timeout` (an idle keep-alive connection
// or a slow client is closed when it passes), the route is matched, then a body is read
// within `body_limit` bytes ("100 Continue" is sent first when the client asks for it). A
// longer body is refused with 413 "Failed to buffer the request body: length limit
// exceeded"; HEAD is answered from the GET handler without a body; 405 carries `Allow`.
//
// Graceful stop: once `stop` is cancelled the listener accepts no more connections and is
// closed, connections waiting for a request are closed, requests in progress are answered
// and their connections then closed; `serve_http` returns when the last connection (taken
// over ones included) has ended. No time limit applies to that wait.
//
// Connections run on strands of the executor's execution context; handlers may run on any
// of its threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "platform/async/cancellation_token.hpp"
#include "quillstone-server/src/web/io_error.hpp"
#include "quillstone-server/src/web/listener.hpp"
#include "quillstone-server/src/web/router.hpp"

namespace quillstone_server::web {

inline constexpr std::size_t kBodyLimit = 33'554'432;

struct HttpServerOptions {
  std::size_t body_limit = kBodyLimit;
  std::size_t header_limit = 64 * 1024;
  std::chrono::steady_clock::duration header_timeout = std::chrono::seconds(30);
  std::chrono::steady_clock::duration body_timeout = std::chrono::minutes(5);
  std::chrono::steady_clock::duration write_timeout = std::chrono::minutes(5);
};

boost::asio::awaitable<tl::expected<void, IoError>> serve_http(Listener listener,
                                                               std::shared_ptr<const Router> router,
                                                               platform::async::CancellationToken stop,
                                                               HttpServerOptions options = {});

// The text of the 413 reply.
inline constexpr std::string_view kBodyTooLargeText = "Failed to buffer the request body: length limit exceeded";

}  // namespace quillstone_server::web
