// Listener: a bound TCP listening socket for one of the server's HTTP listeners.
//
// `bind` takes the configured address text, host and port joined by a colon: a literal
// socket address ("127.0.0.1:8080", "[::1]:8080") is bound directly; otherwise the host is
// resolved on the blocking pool and the addresses are tried in the order received, the
// first that binds being kept. Errors: the last attempt's operating-system error, or
// InvalidInput "could not resolve to any address" when the name yields none.
//
// A Listener is owned by one task; moving it hands the socket over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/web/io_error.hpp"

namespace quillstone_server::web {

class Listener {
 public:
  static boost::asio::awaitable<tl::expected<Listener, IoError>> bind(boost::asio::any_io_executor executor,
                                                                      std::string listen);

  Listener(Listener&&) noexcept;
  Listener& operator=(Listener&&) noexcept;
  ~Listener();

  // The port actually bound (the configured one, or the system's choice for port 0).
  std::uint16_t port() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillstone_server::web
