// Request authentication: turning the headers of a request into the caller's AclContext,
// and the small checks that handlers make around that context.
//
// Two credentials exist. With [oidc] configured and its assertion header present, the JWT
// assertion decides: it is verified, its group claim names ACLs, the stored ones are
// merged. Otherwise the access key in `X-Auth-Key` names one stored ACL. A bad assertion
// never falls back to the access key. Nothing is cached: every request reads the tables
// afresh, so a changed ACL or key takes effect on the next request. No message carries the
// presented key.
//
// An absent context means authentication is off and everything is allowed. All functions
// are safe to call concurrently; lookups run on the store's own threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone-server/src/web/http_message.hpp"
#include "quillstone/src/acl.hpp"
#include "quillstone/src/db/records.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone_server::auth {

using quillstone::AclContext;
using quillstone::StoreError;

inline constexpr std::string_view kAuthKeyHeader = "X-Auth-Key";

// With `authenticate` off: no context. Otherwise the assertion path or the access-key path.
boost::asio::awaitable<tl::expected<std::optional<AclContext>, StoreError>> resolve_identity(
    const jwt::AssertionVerifier* verifier, DbHandle& db, const web::HeaderMap& headers, bool authenticate);

// The trimmed `X-Auth-Key` value (the first when repeated), or Unauthorized "missing
// X-Auth-Key header", "invalid X-Auth-Key encoding" or "empty X-Auth-Key".
tl::expected<std::string, StoreError> read_auth_key_header(const web::HeaderMap& headers);

// Forbidden "ACL administration requires admin" for a context without the admin flag.
tl::expected<void, StoreError> require_admin(const std::optional<AclContext>& context);

// May the directory be used as a search scope? Forbidden "read denied" when not visible.
tl::expected<void, StoreError> check_read_filtered(const std::optional<AclContext>& context,
                                                   std::string_view dir_path);

// check_read as a yes or no; every error counts as no.
bool may_read(const std::optional<AclContext>& context, std::string_view path);

// The rows of a listing of `dir_path` that the caller may see, in their order.
std::vector<quillstone::db::DirectoryEntry> filter_rows_readable(const std::optional<AclContext>& context,
                                                                 std::string_view dir_path,
                                                                 std::vector<quillstone::db::DirectoryEntry> rows);

// acl_json of the context; without one {"acl":null,"admin":true,"permissions":{...empty}}.
boost::json::object whoami_json(const std::optional<AclContext>& context);

// A new access key: 44 characters drawn uniformly from A-Z, a-z and 0-9 with the operating
// system's random source.
std::string generate_psk();

// The same over an explicit source of 64-bit random values (for tests).
template <class Random>
std::string generate_psk(Random&& next_u64);

}  // namespace quillstone_server::auth

#include "quillstone-server/src/auth/generate_psk.inl"
