/*
 * Turns store outcomes and server facts into HTTP replies for the REST handlers. error_response
 * picks its status through status_for and builds its body with json_response, whose sorted-key
 * writer gives every reply a fixed member order. rest_identity and join_rest_path prepare the
 * caller and the path that handlers check before touching the store.
 */
#include "quillstone-server/src/web/responses.hpp"

#include <limits>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "platform/json/writer.hpp"
#include "platform/text/trim.hpp"
#include "quillstone-server/src/auth/auth.hpp"

namespace quillstone_server::web {

using quillstone::StoreError;
using quillstone::StoreErrorKind;

unsigned status_for(StoreErrorKind kind) {
  switch (kind) {
    case StoreErrorKind::NotFound: return 404;
    case StoreErrorKind::Duplicate:
    case StoreErrorKind::RevisionMismatch:
    case StoreErrorKind::NotEmpty: return 409;
    case StoreErrorKind::Unauthorized: return 401;
    case StoreErrorKind::Forbidden: return 403;
    case StoreErrorKind::InvalidInput: return 400;
    case StoreErrorKind::Sql:
    case StoreErrorKind::Search:
    case StoreErrorKind::Io: return 500;
  }
  // Reached only for a value outside the listed enumerators, which falls back to 500.
  return 500;
}

HttpResponse error_response(StoreError error) {
  const unsigned status = status_for(error.kind);
  boost::json::object body;
  // Only 500 replies use to_string; every other status shows the bare message. For example,
  // NotFound answers 404 with just its message.
  body["error"] = status == 500 ? error.to_string() : std::move(error.message);
  return json_response(body, status);
}

HttpResponse json_response(const boost::json::value& value, unsigned status) {
  return HttpResponse::json(status, platform::json::serialize_sorted(value));
}

boost::json::object server_info_json(std::chrono::steady_clock::time_point started_at, bool authenticate,
                                     bool oidc_enabled) {
  const auto elapsed = std::chrono::steady_clock::now() - started_at;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  // The monotonic clock never runs backwards; a negative span can only come from a start
  // instant in the future and counts as zero.
  const std::uint64_t uptime = nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
  boost::json::object info;
  info["authenticate_api"] = authenticate;
  info["oidc_enabled"] = oidc_enabled;
  info["product_name"] = "quillstone";
  info["product_version"] = QUILL_VERSION;
  info["uptime"] = uptime;
  return info;
}

boost::asio::awaitable<tl::expected<std::optional<quillstone::AclContext>, StoreError>> rest_identity(
    const AppState& state, const HeaderMap& headers) {
  // With authentication off, no identity is returned; the document handlers then skip their
  // check_read and check_write calls.
  if (!state.authenticate) co_return std::optional<quillstone::AclContext>();
  co_return co_await auth::resolve_identity(state.jwt.get(), *state.db, headers, true);
}

std::string join_rest_path(std::string_view tail) {
  // Example: "//a/b" gives "/a/b" and an empty tail gives "/". Trailing slashes are kept, so "a/"
  // gives "/a/".
  std::string_view rest = platform::text::trim(tail);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return "/" + std::string(rest);
}

}  // namespace quillstone_server::web
