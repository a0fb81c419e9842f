// One HTTP/1.1 connection of the MCP listener: reads requests one after the other, lets
// the transport refuse or answer them, and writes plain replies and event streams (chunked
// "text/event-stream" bodies). Request heads are limited to 64 KiB and bodies to the main
// listener's 33,554,432 bytes (413 "Failed to buffer the request body: length limit
// exceeded"). Included only by the listener.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "quillstone-server/src/mcp/transport.hpp"

namespace quillstone_server::mcp {

boost::asio::awaitable<void> serve_mcp_connection(boost::asio::ip::tcp::socket socket,
                                                  std::shared_ptr<const Transport> transport);

}  // namespace quillstone_server::mcp
