/*
 * Binds a TCP listening socket from "host:port" text. Listener::bind first tries parse_literal,
 * which accepts only a numeric IPv4 host or a bracketed IPv6 host and needs no name lookup. Any
 * other text goes to resolve, which runs getaddrinfo on the blocking pool and copies each result
 * into an endpoint. The endpoints are passed to bind_one in order; the first acceptor that opens,
 * binds and listens is wrapped in Impl. If every attempt fails, only the last Boost error becomes
 * the IoError.
 */
#include "quillstone-server/src/web/listener.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "platform/async/blocking.hpp"
#include "quillstone-server/src/web/listener_impl.hpp"

namespace quillstone_server::web {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Reinterprets the Boost error value as a system-category errno, so that from_code can name its
// kind.
IoError from_boost(const boost::system::error_code& ec) {
  return IoError::from_code(std::error_code(ec.value(), std::system_category()));
}

// Rejects empty text, trailing characters and values from_chars cannot fit in 16 bits. For
// example, "8080x" and "70000" both give nullopt, while "0" is accepted and lets the system choose
// a port.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return port;
}

// "a.b.c.d:port" or "[v6]:port" as a socket address.
std::optional<tcp::endpoint> parse_literal(std::string_view listen) {
  // rfind keeps IPv6 colons in the host: "[::1]:8080" splits at its last colon into "[::1]" and
  // "8080".
  const auto colon = listen.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = listen.substr(0, colon);
  auto port = parse_port(listen.substr(colon + 1));
  if (!port) return std::nullopt;
  boost::system::error_code ec;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto v6 = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    if (ec) return std::nullopt;
    return tcp::endpoint(v6, *port);
  }
  // Text that is neither bracketed IPv6 nor dotted IPv4, such as a host name, fails here and is
  // left for resolve.
  auto v4 = asio::ip::make_address_v4(std::string(host), ec);
  if (ec) return std::nullopt;
  return tcp::endpoint(v4, *port);
}

// Resolves "host:port" (blocking; runs on the blocking pool).
tl::expected<std::vector<tcp::endpoint>, IoError> resolve(const std::string& listen) {
  // Uses the same split as parse_literal, but each failure gets its own InvalidInput message
  // instead of nullopt.
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos) {
    return tl::unexpected(IoError::custom("InvalidInput", "invalid socket address"));
  }
  std::string host = listen.substr(0, colon);
  auto port = parse_port(std::string_view(listen).substr(colon + 1));
  if (!port) return tl::unexpected(IoError::custom("InvalidInput", "invalid port value"));
  // The brackets are stripped so getaddrinfo sees a bare IPv6 address.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* result = nullptr;
  // No service is given, so the port is set on each endpoint afterwards. SOCK_STREAM keeps stream
  // results only, and AF_UNSPEC allows both address families.
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (rc != 0) {
    // getaddrinfo failure codes are not errno values, so the text goes into a custom Uncategorized
    // error rather than through from_code.
    const char* text = ::gai_strerror(rc);
    return tl::unexpected(IoError::custom(
        "Uncategorized", std::string("failed to lookup address information: ") + text));
  }
  std::vector<tcp::endpoint> endpoints;
  for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
    tcp::endpoint endpoint;
    // An address larger than the endpoint's storage is skipped rather than truncated.
    if (ai->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), ai->ai_addr, ai->ai_addrlen);
    endpoint.resize(ai->ai_addrlen);
    endpoint.port(*port);
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(result);
  return endpoints;
}

tl::expected<tcp::acceptor, boost::system::error_code> bind_one(asio::any_io_executor executor,
                                                                const tcp::endpoint& endpoint) {
  tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded. The first error stops the chain, and the
  // acceptor closes when it goes out of scope. SO_REUSEADDR lets a restart bind a port still in
  // TIME_WAIT, and 1024 is the listen backlog.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(1024, ec);
  if (ec) return tl::unexpected(ec);
  return acceptor;
}

}  // namespace

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() = default;

std::uint16_t Listener::port() const {
  boost::system::error_code ec;
  // The error from local_endpoint is discarded; only the port of the returned endpoint is read.
  return impl_->acceptor.local_endpoint(ec).port();
}

asio::awaitable<tl::expected<Listener, IoError>> Listener::bind(asio::any_io_executor executor,
                                                                std::string listen) {
  std::vector<tcp::endpoint> endpoints;
  if (auto literal = parse_literal(listen)) {
    endpoints.push_back(*literal);
  } else {
    // getaddrinfo can block, so it runs off the executor. The lambda captures listen by reference;
    // listen lives in the coroutine frame across the await.
    auto resolved = co_await platform::async::run_blocking([&] { return resolve(listen); });
    if (!resolved) co_return tl::unexpected(resolved.error());
    endpoints = std::move(*resolved);
  }
  // The list is empty when the lookup returned nothing or every result was skipped for size.
  if (endpoints.empty()) {
    co_return tl::unexpected(IoError::custom("InvalidInput", "could not resolve to any address"));
  }
  // Holds only the most recent failure; earlier attempts' errors are overwritten.
  boost::system::error_code last;
  for (const auto& endpoint : endpoints) {
    auto acceptor = bind_one(executor, endpoint);
    if (acceptor) co_return Listener(std::make_unique<Impl>(std::move(*acceptor)));
    last = acceptor.error();
  }
  co_return tl::unexpected(from_boost(last));
}

}  // namespace quillstone_server::web
