// The socket inside a Listener; included only by the translation units that accept on it.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "quillstone-server/src/web/listener.hpp"

namespace quillstone_server::web {

struct Listener::Impl {
  explicit Impl(boost::asio::ip::tcp::acceptor a) : acceptor(std::move(a)) {}
  boost::asio::ip::tcp::acceptor acceptor;
};

}  // namespace quillstone_server::web
