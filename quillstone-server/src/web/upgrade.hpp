// What a handler that takes over a connection (a WebSocket upgrade) receives: the stream,
// the bytes already read past the request, and the request itself. Include only where the
// connection is actually taken over; it pulls in the HTTP library.
//
// The taker owns the connection from then on and must end it when the server's shutdown
// token (AppState::shutdown) is cancelled: the server's graceful stop waits for it.
// The stream's executor is the connection's strand; the taker runs on it.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "quillstone-server/src/web/http_message.hpp"

namespace quillstone_server::web {

struct UpgradedConnection {
  boost::beast::tcp_stream stream;
  boost::beast::flat_buffer buffer;
  boost::beast::http::request<boost::beast::http::string_body> request;
};

}  // namespace quillstone_server::web
