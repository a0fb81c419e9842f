/*
 * Turns request headers into an optional AclContext and answers permission questions about it.
 * resolve_identity takes one of two paths. In the first, a JWT assertion is checked by the
 * verifier and its group claims name stored ACLs that are looked up and merged. In the second, the
 * X-Auth-Key value names a single stored ACL. Both paths read rows through db.storage, parse
 * bodies with parse_acl_body and return any store or parse error unchanged. The checks below treat
 * an absent context, or one with the admin flag, as allowed everywhere.
 */
#include "quillstone-server/src/auth/auth.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include <boost/json/array.hpp>

#include "platform/text/trim.hpp"
#include "quillstone-server/src/jwt_assertion/assertion_verifier.hpp"
#include "quillstone-server/src/jwt_assertion/verify.hpp"
#include "quillstone/src/resource_path.hpp"

namespace quillstone_server::auth {
namespace {

namespace asio = boost::asio;

// Accepts tab and printable ASCII 0x20 to 0x7E only; any byte of 0x80 or more and every other
// control character, CR and LF included, make the value fail.
bool visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

// The returned view points into *value, so the optional string must outlive it; an absent setting
// and an all-whitespace one both become nullopt.
std::optional<std::string_view> trimmed_setting(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto trimmed = platform::text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

asio::awaitable<tl::expected<std::optional<AclContext>, StoreError>> assertion_identity(
    const jwt::AssertionVerifier& verifier, DbHandle& db, std::string_view header_value) {
  // The byte check runs before trimming, so a value with control bytes is refused rather than
  // trimmed.
  if (!visible_ascii(header_value) || platform::text::trim(header_value).empty()) {
    co_return tl::unexpected(StoreError::unauthorized("assertion header present but empty or not valid UTF-8"));
  }
  auto claims = jwt::verify_jwt_assertion(verifier, platform::text::trim(header_value));
  if (!claims) co_return tl::unexpected(claims.error());
  const auto& settings = verifier.oidc_settings();
  auto names = jwt::jwt_groups_to_acl_names(*claims, platform::text::trim(settings.groups_field),
                                            trimmed_setting(settings.group_name_prefix));
  if (!names) co_return tl::unexpected(names.error());

  std::vector<AclContext> found;
  // Names without a stored ACL are skipped, but any lookup or parse error fails the whole request;
  // found keeps the order of names.
  for (const auto& name : *names) {
    auto row = co_await db.storage.sqlite_auth_lookup_acl_named(name);
    if (!row) co_return tl::unexpected(row.error());
    if (!*row) continue;
    auto body = quillstone::parse_acl_body((*row)->body_json);
    if (!body) co_return tl::unexpected(body.error());
    found.push_back(quillstone::acl_context_from_body((*row)->name, std::move(*body)));
  }
  // Empty when every name was unknown, and also when the name list itself is empty.
  if (found.empty()) {
    co_return tl::unexpected(StoreError::unauthorized("no ACL matched JWT groups after prefix filtering"));
  }
  co_return quillstone::merge_acl_contexts(std::move(found));
}

asio::awaitable<tl::expected<std::optional<AclContext>, StoreError>> access_key_identity(
    DbHandle& db, const web::HeaderMap& headers) {
  auto key = read_auth_key_header(headers);
  if (!key) co_return tl::unexpected(key.error());
  auto row = co_await db.storage.sqlite_auth_lookup_key(std::move(*key));
  if (!row) co_return tl::unexpected(row.error());
  // A key that matches no row is Unauthorized, unlike the assertion path where unknown names are
  // skipped.
  if (!*row) co_return tl::unexpected(StoreError::unauthorized("unknown X-Auth-Key"));
  auto body = quillstone::parse_acl_body((*row)->body_json);
  if (!body) co_return tl::unexpected(body.error());
  co_return quillstone::acl_context_from_body((*row)->name, std::move(*body));
}

// getrandom may fill fewer bytes than asked or be interrupted by a signal, so it loops until all
// eight bytes are written, retrying on EINTR and throwing on any other failure.
std::uint64_t os_random_u64() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t n = ::getrandom(out + filled, sizeof value - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the operating system's random source failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  return value;
}

}  // namespace

tl::expected<std::string, StoreError> read_auth_key_header(const web::HeaderMap& headers) {
  auto value = headers.get(kAuthKeyHeader);
  if (!value) return tl::unexpected(StoreError::unauthorized("missing X-Auth-Key header"));
  // Checked before trimming, so surrounding tabs and spaces are removed but no other control bytes
  // are accepted.
  if (!visible_ascii(*value)) return tl::unexpected(StoreError::unauthorized("invalid X-Auth-Key encoding"));
  const auto trimmed = platform::text::trim(*value);
  if (trimmed.empty()) return tl::unexpected(StoreError::unauthorized("empty X-Auth-Key"));
  // Copied into a string because the trimmed view points into the header map.
  return std::string(trimmed);
}

asio::awaitable<tl::expected<std::optional<AclContext>, StoreError>> resolve_identity(
    const jwt::AssertionVerifier* verifier, DbHandle& db, const web::HeaderMap& headers, bool authenticate) {
  if (!authenticate) co_return std::optional<AclContext>();
  if (verifier != nullptr) {
    if (auto assertion = headers.get(verifier->header_name())) {
      // Returning here means X-Auth-Key is not read at all once the assertion header is present.
      co_return co_await assertion_identity(*verifier, db, *assertion);
    }
  }
  co_return co_await access_key_identity(db, headers);
}

tl::expected<void, StoreError> require_admin(const std::optional<AclContext>& context) {
  if (!context || context->admin) return {};
  return tl::unexpected(StoreError::forbidden("ACL administration requires admin"));
}

tl::expected<void, StoreError> check_read_filtered(const std::optional<AclContext>& context,
                                                   std::string_view dir_path) {
  if (!context || context->admin) return {};
  // The false argument asks about the path as a directory; an error from the check is returned
  // unchanged.
  auto visible = quillstone::acl_dir_visible(*context, dir_path, false);
  if (!visible) return tl::unexpected(visible.error());
  if (!*visible) return tl::unexpected(StoreError::forbidden("read denied"));
  return {};
}

bool may_read(const std::optional<AclContext>& context, std::string_view path) {
  if (!context || context->admin) return true;
  return quillstone::check_read(*context, path).has_value();
}

std::vector<quillstone::db::DirectoryEntry> filter_rows_readable(const std::optional<AclContext>& context,
                                                                 std::string_view dir_path,
                                                                 std::vector<quillstone::db::DirectoryEntry> rows) {
  if (!context || context->admin) return rows;
  std::erase_if(rows, [&](const quillstone::db::DirectoryEntry& row) {
    const auto child = quillstone::join_child_path(dir_path, row.name);
    // Each child is checked under its full path, and as a file when its kind is File; rows whose
    // check errors are dropped like denied ones.
    auto visible = quillstone::acl_dir_visible(*context, child, row.kind == quillstone::db::EntryKind::File);
    return !visible || !*visible;
  });
  return rows;
}

// Without a context it reports admin true with empty read and write lists under allow and deny,
// matching the allow-everything meaning of an absent context.
boost::json::object whoami_json(const std::optional<AclContext>& context) {
  if (context) return quillstone::acl_json(*context);
  auto empty_side = [] {
    boost::json::object side;
    side["read"] = boost::json::array();
    side["write"] = boost::json::array();
    return side;
  };
  boost::json::object permissions;
  permissions["allow"] = empty_side();
  permissions["deny"] = empty_side();
  boost::json::object out;
  out["acl"] = nullptr;
  out["admin"] = true;
  out["permissions"] = std::move(permissions);
  return out;
}

std::string generate_psk() { return generate_psk(os_random_u64); }

}  // namespace quillstone_server::auth
