// GET and POST /api/search: the search text and an optional scope from the query string
// or from a JSON, form or multipart body; at most 256 hits, filtered by read access.
#include "platform/json/decode.hpp"
#include "platform/json/messages.hpp"
#include "quillstone-server/src/auth/auth.hpp"
#include "quillstone-server/src/web/content.hpp"
#include "quillstone-server/src/web/responses.hpp"
#include "quillstone-server/src/web/rest/extract.hpp"
#include "quillstone-server/src/web/rest/rest.hpp"
#include "quillstone-server/src/web/rest/views.hpp"
#include "quillstone/src/db/ops/resolve.hpp"
#include "quillstone/src/db/ops/search_hits.hpp"
#include "quillstone/src/resource_path.hpp"

namespace quillstone_server::web {
namespace {

using quillstone::StoreError;
using quillstone::StoreErrorKind;

// This is passed as the limit to search_hits. Access filtering happens afterwards, so a non-admin
// caller can get fewer than 256 hits even when more match.
constexpr std::uint64_t kSearchLimit = 256;

struct SearchPostBody {
  std::string q;
  std::optional<std::string> dir;
  // A JSON body refuses unknown fields and requires q. The urlencoded branch applies the same
  // rules by hand, while the multipart branch ignores extra fields.
  static const platform::json::RecordSpec<SearchPostBody>& json_record() {
    static const auto spec = platform::json::RecordSpec<SearchPostBody>("SearchPostBody")
                                 .deny_unknown_fields()
                                 .required("q", &SearchPostBody::q)
                                 .optional("dir", &SearchPostBody::dir);
    return spec;
  }
};

// The Content-Type picks the decoder: multipart, then urlencoded, otherwise JSON whatever type is
// declared, including none. Apart from the multipart reader's own errors, every refusal becomes
// InvalidInput rather than the 415/400/422 of extract_json_record.
RestResult<SearchPostBody> decode_search_body(std::string_view content_type, std::string_view body) {
  namespace json = platform::json;
  if (is_multipart(content_type)) {
    auto fields = read_multipart_form(content_type, body);
    if (!fields) return tl::unexpected(std::move(fields.error()));
    auto q = fields->find("q");
    if (q == fields->end()) return tl::unexpected(StoreError::invalid_input("multipart field q required"));
    SearchPostBody out{std::move(q->second), std::nullopt};
    // dir stays absent unless the form has a field of that name.
    if (auto dir = fields->find("dir"); dir != fields->end()) out.dir = std::move(dir->second);
    return out;
  }
  if (is_urlencoded(content_type)) {
    std::optional<std::string> q;
    std::optional<std::string> dir;
    for (auto& [key, value] : form_pairs(body)) {
      // A pointer to the matching slot lets one duplicate check serve both keys; any other key
      // yields a null slot.
      std::optional<std::string>* slot = key == "q" ? &q : key == "dir" ? &dir : nullptr;
      if (slot == nullptr) return tl::unexpected(StoreError::invalid_input(json::unknown_field(key, {"q", "dir"})));
      // A repeated key is refused even with equal values, e.g. "q=a&q=a".
      if (*slot) return tl::unexpected(StoreError::invalid_input(json::duplicate_field(key)));
      *slot = std::move(value);
    }
    if (!q) return tl::unexpected(StoreError::invalid_input(json::missing_field("q")));
    return SearchPostBody{std::move(*q), std::move(dir)};
  }
  // Syntax and data errors alike become InvalidInput carrying the decoder's text.
  auto decoded = json::decode_text<SearchPostBody>(body);
  if (!decoded) return tl::unexpected(StoreError::invalid_input(decoded.error().text()));
  return std::move(*decoded);
}

}  // namespace

// Trailing slashes are stripped: "/notes/" becomes "/notes", and "/" becomes empty and so means
// the whole tree.
boost::asio::awaitable<RestResult<SearchScope>> resolve_scope_path(quillstone::db::Db& db, std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) co_return SearchScope(WholeTree{});
  // The path is tried as a document first, so a path naming a document always scopes to that
  // document alone.
  auto file_id = co_await quillstone::db::ops::resolve_file_path(db, path);
  if (file_id) co_return SearchScope(SingleDocument{path, *file_id});
  // Only NotFound falls through to the directory lookup; any other error from the document lookup
  // ends the search.
  if (file_id.error().kind != StoreErrorKind::NotFound) co_return tl::unexpected(std::move(file_id.error()));
  auto dir_id = co_await quillstone::db::ops::resolve_directory_path(db, path);
  if (!dir_id) co_return tl::unexpected(std::move(dir_id.error()));
  // The directory id is only checked for existence; Subtree keeps the path, not the id.
  co_return SearchScope(Subtree{path});
}

boost::asio::awaitable<RestResult<boost::json::array>> run_search(std::optional<std::string> dir, std::string q,
                                                                  quillstone::db::Db& db,
                                                                  const std::optional<quillstone::AclContext>& identity) {
  // With no dir, the scope stays the whole tree, which has no scope-level access check.
  SearchScope scope = WholeTree{};
  if (dir) {
    // dir is normalized before resolving, and a normalization error is returned as is.
    auto normalized = quillstone::normalize_client_path(*dir);
    if (!normalized) co_return tl::unexpected(std::move(normalized.error()));
    auto resolved = co_await resolve_scope_path(db, std::move(*normalized));
    if (!resolved) co_return tl::unexpected(std::move(resolved.error()));
    scope = std::move(*resolved);
  }
  std::optional<std::string> directory;
  std::optional<quillstone::db::EntryId> document;
  // A subtree is checked with check_read_filtered on the optional identity, while a single
  // document uses check_read.
  if (const auto* sub = std::get_if<Subtree>(&scope)) {
    if (identity) {
      if (auto ok = auth::check_read_filtered(identity, sub->path); !ok) co_return tl::unexpected(std::move(ok.error()));
    }
    directory = sub->path;
  } else if (const auto* doc = std::get_if<SingleDocument>(&scope)) {
    if (identity) {
      if (auto ok = quillstone::check_read(*identity, doc->path); !ok) co_return tl::unexpected(std::move(ok.error()));
    }
    document = doc->id;
  }
  // At most one of directory and document is set, depending on the scope branch taken above.
  auto hits = co_await quillstone::db::ops::search_hits(db, std::move(q), std::move(directory), document, kSearchLimit);
  if (!hits) co_return tl::unexpected(std::move(hits.error()));
  // Admins skip the per-hit filter; surviving hits keep the order search_hits gave.
  if (identity && !identity->admin) *hits = retain_readable_hits(std::move(*hits), *identity);
  co_return search_hits_json(std::move(*hits));
}

boost::asio::awaitable<HttpResponse> api_search_get(const AppState& state, HttpRequest& request) {
  // GET decodes its query before authenticating, whereas POST authenticates first. An
  // unauthenticated POST with a bad body therefore gets the authentication error.
  auto query = extract_query(decode_search_query(request.query));
  if (!query) co_return std::move(query.error());
  auto identity = co_await rest_identity(state, request.headers);
  if (!identity) co_return error_response(std::move(identity.error()));
  auto hits = co_await run_search(std::move(query->dir), std::move(query->q), *state.db, *identity);
  if (!hits) co_return error_response(std::move(hits.error()));
  co_return json_response(*hits);
}

boost::asio::awaitable<HttpResponse> api_search_post(const AppState& state, HttpRequest& request) {
  auto identity = co_await rest_identity(state, request.headers);
  if (!identity) co_return error_response(std::move(identity.error()));
  const auto header = request.headers.get("Content-Type");
  // A missing header is passed on as a null pointer to readable_content_type.
  auto body = decode_search_body(readable_content_type(header ? &*header : nullptr), request.body);
  if (!body) co_return error_response(std::move(body.error()));
  auto hits = co_await run_search(std::move(body->dir), std::move(body->q), *state.db, *identity);
  if (!hits) co_return error_response(std::move(hits.error()));
  co_return json_response(*hits);
}

}  // namespace quillstone_server::web
