// What every REST handler shares: error replies, JSON replies, the server information
// object, the caller's identity and the absolute path of a document route's tail.
// Pure functions apart from rest_identity (which reads the store); any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone-server/src/web/http_message.hpp"
#include "quillstone/src/acl.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone_server::web {

// The status of an error kind: NotFound 404, Duplicate/RevisionMismatch/NotEmpty 409,
// Unauthorized 401, Forbidden 403, InvalidInput 400, Sql/Search/Io 500.
unsigned status_for(quillstone::StoreErrorKind kind);

// {"error": text}: the bare message, or the text form with its prefix for Sql, Search, Io.
HttpResponse error_response(quillstone::StoreError error);

// A 200 (or `status`) reply with the value written compactly, keys in ascending order.
HttpResponse json_response(const boost::json::value& value, unsigned status = 200);

// {"authenticate_api", "oidc_enabled", "product_name", "product_version", "uptime"};
// uptime in nanoseconds since `started_at` on the monotonic clock, saturating.
boost::json::object server_info_json(std::chrono::steady_clock::time_point started_at, bool authenticate,
                                     bool oidc_enabled);

// No identity when the state's `authenticate` is off, else resolve_identity's outcome.
boost::asio::awaitable<tl::expected<std::optional<quillstone::AclContext>, quillstone::StoreError>> rest_identity(
    const AppState& state, const HeaderMap& headers);

// The tail trimmed, its leading slashes dropped, "/" put in front ("/" when nothing is left).
std::string join_rest_path(std::string_view tail);

}  // namespace quillstone_server::web
