// The REST document and search routes: GET and POST /api/doc (root listing, directory
// creation), GET, POST, PUT, PATCH and DELETE /api/doc/{*rest} (read or wait, create,
// replace, append, delete) and GET and POST /api/search, with the helpers they share with
// the JSON-RPC methods (rest_list_directory, resolve_scope_path, blank_if_only_newlines).
//
// Each handler takes the shared state and the request (its body already buffered within
// the body limit, the route tail percent-decoded) and answers one response; it decodes the
// query or body first, then authenticates, checks access, runs one operation of the
// database facade or of the path operations and answers. Handlers keep no state between
// requests and run concurrently on any worker thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone-server/src/web/http_message.hpp"
#include "quillstone/src/acl.hpp"
#include "quillstone/src/db/mod/db.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone_server::web {

template <class T>
using RestResult = tl::expected<T, quillstone::StoreError>;

// Root directory routes.
boost::asio::awaitable<HttpResponse> api_doc_root_get(const AppState& state, HttpRequest& request);
boost::asio::awaitable<HttpResponse> api_doc_root_post(const AppState& state, HttpRequest& request);

// Document routes on /api/doc/{*rest}.
boost::asio::awaitable<HttpResponse> api_doc_get(const AppState& state, HttpRequest& request);
boost::asio::awaitable<HttpResponse> api_doc_post(const AppState& state, HttpRequest& request);
boost::asio::awaitable<HttpResponse> api_doc_put(const AppState& state, HttpRequest& request);
boost::asio::awaitable<HttpResponse> api_doc_patch(const AppState& state, HttpRequest& request);
boost::asio::awaitable<HttpResponse> api_doc_delete(const AppState& state, HttpRequest& request);

// Search.
boost::asio::awaitable<HttpResponse> api_search_get(const AppState& state, HttpRequest& request);
boost::asio::awaitable<HttpResponse> api_search_post(const AppState& state, HttpRequest& request);

// The listing of a directory as ListingRow objects, reduced to the rows the caller may see
// (no filter without a context or for an admin). Never refused for lack of read access.
boost::asio::awaitable<RestResult<boost::json::array>> rest_list_directory(
    quillstone::db::Db& db, std::string path, const std::optional<quillstone::AclContext>& identity);

// CreateDirectoryBody: `path` wins over `name`; parents false when absent.
struct CreateDirectoryBody {
  std::optional<std::string> path;
  std::optional<std::string> name;
  std::optional<std::string> description;
  bool parents = false;
};
// The absolute path of the directory to create, or InvalidInput.
RestResult<std::string> validate_create_directory_body(const CreateDirectoryBody& body);

// A Location value: control bytes (0x00..0x08, 0x0A..0x1F, 0x7F), which no header value
// may carry, percent-encoded; everything else as it is.
std::string location_header_value(std::string_view text);

// The text unless it consists of carriage returns and line feeds only; then "".
std::string blank_if_only_newlines(std::string text);

// Where a search runs.
struct WholeTree {};
struct Subtree {
  std::string path;
};
struct SingleDocument {
  std::string path;
  quillstone::db::EntryId id = 0;
};
using SearchScope = std::variant<WholeTree, Subtree, SingleDocument>;

// Trailing "/" removed: nothing left is the whole tree; a document there is that document;
// otherwise the directory there (NotFound when there is none).
boost::asio::awaitable<RestResult<SearchScope>> resolve_scope_path(quillstone::db::Db& db, std::string path);

// The hits (at most 256, then filtered by read access) of a search as a JSON array.
boost::asio::awaitable<RestResult<boost::json::array>> run_search(
    std::optional<std::string> dir, std::string q, quillstone::db::Db& db,
    const std::optional<quillstone::AclContext>& identity);

}  // namespace quillstone_server::web
