// Test support: running coroutines to completion from plain test code, and a loopback HTTP
// server (the server's own HTTP core on its own thread) for peers such as a JWKS endpoint.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/async/cancellation_token.hpp"
#include "platform/async/task.hpp"
#include "quillstone-server/src/web/http_server.hpp"
#include "quillstone-server/src/web/listener.hpp"
#include "quillstone-server/src/web/router.hpp"

namespace quillstone_server::testing {

// Runs the awaitable on a fresh io_context on this thread and returns its result.
template <class T>
T run_sync(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> result;
  std::exception_ptr error;
  auto store = [](boost::asio::awaitable<T> inner, std::optional<T>* out) -> boost::asio::awaitable<void> {
    out->emplace(co_await std::move(inner));
  };
  boost::asio::co_spawn(io.get_executor(), store(std::move(task), &result), [&](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// One route table served on 127.0.0.1 by a thread of its own until the value dies.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::shared_ptr<const web::Router> router) {
    auto listener = run_sync(web::Listener::bind(io_.get_executor(), "127.0.0.1:0"));
    if (!listener) throw std::runtime_error("bind failed: " + listener.error().to_string());
    port_ = listener->port();
    boost::asio::co_spawn(io_.get_executor(), serve(std::move(*listener), std::move(router), stop_),
                          [](std::exception_ptr) {});
    thread_ = std::thread([this] { io_.run(); });
  }
  ~LoopbackHttpServer() {
    stop_.cancel();
    thread_.join();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

 private:
  static boost::asio::awaitable<void> serve(web::Listener listener, std::shared_ptr<const web::Router> router,
                                            platform::async::CancellationToken stop) {
    co_await web::serve_http(std::move(listener), std::move(router), std::move(stop));
  }

  boost::asio::io_context io_;
  platform::async::CancellationToken stop_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A document whose body and status a test may change while it is served.
class MutableDocument {
 public:
  void set(unsigned status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  std::pair<unsigned, std::string> get() const {
    std::lock_guard lock(mutex_);
    return {status_, body_};
  }
  // A GET handler serving the current status and body as JSON.
  web::Handler handler() {
    return [this](web::HttpRequest&) -> boost::asio::awaitable<web::HttpResponse> {
      auto [status, body] = get();
      co_return web::HttpResponse::json(status, std::move(body));
    };
  }

 private:
  mutable std::mutex mutex_;
  unsigned status_ = 200;
  std::string body_;
};

}  // namespace quillstone_server::testing
