// Socket-level pieces shared by the HTTP connection loops (the web server and the MCP
// listener): recognising a malformed request, writing one plain reply, and closing a
// connection gently after a refused body. Pulls in the HTTP library: include it only from
// the connection loops' .cpp files. Each call works on one stream from that stream's strand.
#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "quillstone-server/src/web/http_message.hpp"

namespace quillstone_server::web {

// True when a failed header read means the client sent something that is not HTTP (a 400),
// rather than the connection having ended.
bool is_parse_error(const boost::beast::error_code& ec);

// After a refused body the rest of it is read and dropped for a while (up to 64 MiB, at most
// five seconds) before the socket is closed, so that the client sees the reply rather than a
// reset connection.
boost::asio::awaitable<void> linger_close(boost::beast::tcp_stream& stream);

// Writes one reply. A `bodiless` reply carries neither body nor length; a reply to HEAD
// carries the length of its body but not the body itself. The body is moved out.
boost::asio::awaitable<boost::beast::error_code> write_reply(boost::beast::tcp_stream& stream, unsigned status,
                                                             const HeaderMap& headers, std::string& body,
                                                             unsigned version, bool keep_alive, bool head,
                                                             bool bodiless, std::chrono::steady_clock::duration timeout);

}  // namespace quillstone_server::web
