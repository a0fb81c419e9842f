/*
 * Builds and keeps current the key set used to verify JWT assertions. build_assertion_verifier
 * checks the [oidc] settings, creates the JWKS client and loads the key set once. Only after that
 * does it start refresh_jwk_set as a detached coroutine. Keys come from a URL through the client
 * or from a local file, each through run_blocking. The current set is a shared pointer behind a
 * mutex: key_set hands out snapshots and replace_key_set swaps in newer sets.
 */
#include "quillstone-server/src/jwt_assertion/assertion_verifier.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "platform/async/blocking.hpp"
#include "platform/async/task.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/trim.hpp"
#include "quillstone-server/src/config/text_file.hpp"

namespace quillstone_server::jwt {
namespace {

namespace asio = boost::asio;
using platform::log::display;
using quillstone::StoreError;

bool is_url(std::string_view source) {
  return source.starts_with("http://") || source.starts_with("https://");
}

tl::expected<std::string, StoreError> read_key_file(const std::string& path) {
  auto text = config::read_utf8_file(path);
  // A read failure becomes an Io error naming the path, for example "JWKS read keys.json: No such
  // file or directory (os error 2)".
  if (!text) return tl::unexpected(StoreError::io("JWKS read " + path + ": " + text.error()));
  return std::move(*text);
}

std::chrono::seconds at_least_one_second(std::uint64_t seconds) {
  // Zero becomes one second and anything above about a hundred years is capped, so the cast to a
  // signed count stays in range. For example, 0 gives 1s and 3600 gives 3600s.
  const std::uint64_t capped = std::clamp<std::uint64_t>(seconds, 1, 100ULL * 365 * 24 * 3600);
  return std::chrono::seconds(static_cast<std::int64_t>(capped));
}

}  // namespace

// Accepts a non-empty name made only of ASCII letters, digits and the listed punctuation. Spaces,
// colons and non-ASCII bytes are refused: "X-JWT-Assertion" passes, "X JWT" does not.
bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kTokenPunctuation.find(c) != std::string_view::npos;
  });
}

AssertionVerifier::AssertionVerifier(config::OidcSection settings, JwksClient client, std::string header_name,
                                     std::shared_ptr<const JwkSet> keys)
    : settings_(std::move(settings)),
      client_(std::move(client)),
      header_name_(std::move(header_name)),
      keys_(std::move(keys)) {}

std::shared_ptr<const JwkSet> AssertionVerifier::key_set() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

void AssertionVerifier::replace_key_set(std::shared_ptr<const JwkSet> keys) {
  std::shared_ptr<const JwkSet> old;
  {
    std::lock_guard lock(mutex_);
    // exchange installs the new set and returns the previous one in one locked step, so a reader
    // sees either the old set or the new one.
    old = std::exchange(keys_, std::move(keys));
  }
  // `old` is released here, outside the lock (the last snapshot holder may free it later).
}

asio::awaitable<tl::expected<std::shared_ptr<const JwkSet>, StoreError>> load_jwk_set(const JwksClient& client,
                                                                                      std::string source) {
  tl::expected<std::string, StoreError> text;
  if (is_url(source)) {
    text = co_await platform::async::run_blocking([&] { return client.fetch(source); });
  } else {
    text = co_await platform::async::run_blocking([&] { return read_key_file(source); });
  }
  // Whichever source was used, a failure passes through unchanged.
  if (!text) co_return tl::unexpected(text.error());
  co_return parse_jwk_set(source, *text);
}

asio::awaitable<void> refresh_jwk_set(std::shared_ptr<AssertionVerifier> verifier) {
  const auto& settings = verifier->oidc_settings();
  // Zero refresh or retry settings become one second, so neither wait can be zero.
  const auto period = at_least_one_second(settings.refresh);
  const auto pause = at_least_one_second(settings.retry);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // The first tick is due at once, so the loop reloads immediately even though the builder has
  // just loaded a set.
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    if (due > std::chrono::steady_clock::now()) {
      timer.expires_at(due);
      co_await timer.async_wait(asio::use_awaitable);
    }
    // A tick that comes late fires at once; the next one is due a full period after it.
    due = std::max(due, std::chrono::steady_clock::now()) + period;
    // Failures retry every pause seconds until a load succeeds, and the old set stays in use
    // meanwhile. The next period was fixed before this loop, so it counts from the tick, not from
    // the success.
    for (;;) {
      auto keys = co_await load_jwk_set(verifier->http_client(), settings.key);
      if (keys) {
        verifier->replace_key_set(std::move(*keys));
        QLOG_DEBUG("quillstone_server::oidc", "JWKS refreshed", {"path", settings.key});
        break;
      }
      QLOG_ERROR("quillstone_server::oidc", "JWKS refresh failed", {"path", settings.key},
                 {"err", display(keys.error().debug_string())});
      timer.expires_after(pause);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
}

asio::awaitable<tl::expected<std::shared_ptr<AssertionVerifier>, StoreError>> build_assertion_verifier(
    config::OidcSection settings) {
  // A blank or whitespace-only key is refused before any file or network access.
  if (platform::text::trim(settings.key).empty()) {
    co_return tl::unexpected(
        StoreError::invalid_input("[oidc].key must be set when the [oidc] section is present"));
  }
  // The trimmed name is what gets checked and stored. The settings moved into the verifier keep
  // the untrimmed value.
  const std::string header(platform::text::trim(settings.header));
  if (!is_header_name(header)) {
    co_return tl::unexpected(
        StoreError::invalid_input("invalid [oidc].header value " + quillstone::quote_debug(header)));
  }
  auto client = JwksClient::create(std::chrono::seconds(at_least_one_second(settings.timeout)));
  if (!client) co_return tl::unexpected(client.error());
  auto keys = co_await load_jwk_set(*client, settings.key);
  // A failed first load fails the whole build, so no verifier is made without an initial key set.
  if (!keys) co_return tl::unexpected(keys.error());
  auto verifier = std::make_shared<AssertionVerifier>(std::move(settings), std::move(*client), header,
                                                      std::move(*keys));
  // The refresh coroutine holds a shared_ptr to the verifier, and its loop has no exit, so the
  // verifier lives as long as that coroutine runs.
  platform::async::spawn(co_await asio::this_coro::executor, refresh_jwk_set(verifier), asio::detached);
  co_return verifier;
}

}  // namespace quillstone_server::jwt
