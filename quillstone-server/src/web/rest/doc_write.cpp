// POST, PUT, PATCH and DELETE /api/doc/{*rest}: create a document in an existing
// directory, replace or append to a document (creating it and its parents), delete a
// document or a directory (recursively with ?recursive=true).
#include "platform/json/decode.hpp"
#include "platform/log/logger.hpp"
#include "quillstone-server/src/web/content.hpp"
#include "quillstone-server/src/web/responses.hpp"
#include "quillstone-server/src/web/rest/extract.hpp"
#include "quillstone-server/src/web/rest/rest.hpp"
#include "quillstone/src/db/ops/resolve.hpp"
#include "quillstone/src/db/ops/write_by_path.hpp"
#include "quillstone/src/resource_path.hpp"
#include "quillstone/src/subtree_access.hpp"

namespace quillstone_server::web {
namespace {

// Log target under which every write below is recorded.
constexpr std::string_view kApiTarget = "quillstone_server::api";

// Body of the POST create. Unknown members are refused and both fields are required, so
// {"name":"a.md"} alone fails to decode.
struct LegacyCreateDocumentBody {
  std::string name;
  std::string content;
  static const platform::json::RecordSpec<LegacyCreateDocumentBody>& json_record() {
    static const auto spec = platform::json::RecordSpec<LegacyCreateDocumentBody>("LegacyCreateDocumentBody")
                                 .deny_unknown_fields()
                                 .required("name", &LegacyCreateDocumentBody::name)
                                 .required("content", &LegacyCreateDocumentBody::content);
    return spec;
  }
};

std::string request_content_type(const HttpRequest& request) {
  const auto header = request.headers.get("Content-Type");
  // A missing header is passed as a null pointer to readable_content_type.
  return readable_content_type(header ? &*header : nullptr);
}

}  // namespace

// Text made only of CR and LF becomes empty: "\r\n" gives "", while "a\n" and "" are returned
// unchanged.
std::string blank_if_only_newlines(std::string text) {
  for (const char c : text) {
    if (c != '\r' && c != '\n') return text;
  }
  return {};
}

boost::asio::awaitable<HttpResponse> api_doc_post(const AppState& state, HttpRequest& request) {
  // An invalid body is rejected before the identity is resolved.
  auto body = extract_json_record<LegacyCreateDocumentBody>(request);
  if (!body) co_return std::move(body.error());
  auto identity = co_await rest_identity(state, request.headers);
  if (!identity) co_return error_response(std::move(identity.error()));
  const std::string dir = join_rest_path(request.rest);
  // The directory, then the name, then the joined path are validated separately, so an error
  // points at the part that failed.
  if (auto ok = quillstone::parse_resource_path(dir); !ok) co_return error_response(std::move(ok.error()));
  if (auto ok = quillstone::validate_entry_name(body->name); !ok) co_return error_response(std::move(ok.error()));
  // The root needs no extra slash: "/" with "a.md" gives "/a.md", while "/notes" gives
  // "/notes/a.md".
  const std::string path = dir == "/" ? "/" + body->name : dir + "/" + body->name;
  if (auto ok = quillstone::parse_resource_path(path); !ok) co_return error_response(std::move(ok.error()));
  if (*identity) {
    if (auto ok = quillstone::check_write(**identity, path); !ok) co_return error_response(std::move(ok.error()));
  }
  auto written = co_await quillstone::db::ops::create_document_at_path(*state.db, path, std::move(body->content), false,
                                                                       std::nullopt);
  if (!written) co_return error_response(std::move(written.error()));
  QLOG_INFO(kApiTarget, "REST legacy create document", {"path", path},
            {"document_id", static_cast<std::int64_t>(written->id)});
  HttpResponse response = HttpResponse::empty(201);
  // The leading slash is dropped before joining: "/notes/a.md" gives "/api/doc/notes/a.md".
  response.headers.set("Location", location_header_value("/api/doc/" + path.substr(1)));
  co_return response;
}

namespace {

// PUT and PATCH share every step but the reading of an empty body, the newline blanking
// and the write itself.
boost::asio::awaitable<HttpResponse> write_document(const AppState& state, HttpRequest& request, bool append) {
  // The identity is resolved before the body is read or decoded.
  auto identity = co_await rest_identity(state, request.headers);
  if (!identity) co_return error_response(std::move(identity.error()));
  // PUT passes true and PATCH passes false as the third argument.
  auto text = co_await read_content_field(request_content_type(request), request.body, !append);
  if (!text) co_return error_response(std::move(text.error()));
  // Only a replacement blanks newline-only text; an append keeps it, so a PATCH of "\n" adds a
  // line break.
  if (!append) *text = blank_if_only_newlines(std::move(*text));
  const std::string path = join_rest_path(request.rest);
  if (*identity) {
    if (auto ok = quillstone::check_write(**identity, path); !ok) co_return error_response(std::move(ok.error()));
  }
  // The length is taken before the text is moved into the store call, for the append log entry.
  const std::uint64_t length = text->size();
  if (append) {
    auto written = co_await quillstone::db::ops::append_document_by_path(*state.db, path, std::move(*text), true);
    if (!written) co_return error_response(std::move(written.error()));
    QLOG_INFO(kApiTarget, "REST append document", {"path", path}, {"append_len", length});
  } else {
    auto written =
        co_await quillstone::db::ops::put_document_by_path(*state.db, path, std::move(*text), true, std::nullopt);
    if (!written) co_return error_response(std::move(written.error()));
    QLOG_INFO(kApiTarget, "REST replace document", {"path", path});
  }
  co_return HttpResponse::empty(204);
}

}  // namespace

boost::asio::awaitable<HttpResponse> api_doc_put(const AppState& state, HttpRequest& request) {
  // Not itself a coroutine: it returns write_document's awaitable, which refers to state and
  // request until awaited. The same holds for api_doc_patch.
  return write_document(state, request, false);
}

boost::asio::awaitable<HttpResponse> api_doc_patch(const AppState& state, HttpRequest& request) {
  return write_document(state, request, true);
}

boost::asio::awaitable<HttpResponse> api_doc_delete(const AppState& state, HttpRequest& request) {
  // A bad query is answered before the identity lookup.
  auto query = extract_query(decode_delete_document_query(request.query));
  if (!query) co_return std::move(query.error());
  auto identity = co_await rest_identity(state, request.headers);
  if (!identity) co_return error_response(std::move(identity.error()));
  const std::string path = join_rest_path(request.rest);
  // This checks only the path itself; a recursive directory delete also checks its whole subtree
  // further down.
  if (*identity) {
    if (auto ok = quillstone::check_write(**identity, path); !ok) co_return error_response(std::move(ok.error()));
  }
  quillstone::db::Db& db = *state.db;
  // The path is tried as a file first; a NotFound outcome treats it as a directory.
  auto file_id = co_await quillstone::db::ops::resolve_existing_file_path(db, path);
  if (file_id) {
    if (auto done = co_await db.delete_document(*file_id); !done) co_return error_response(std::move(done.error()));
    QLOG_INFO(kApiTarget, "REST delete document", {"path", path},
              {"document_id", static_cast<std::int64_t>(*file_id)});
    co_return HttpResponse::empty(204);
  }
  // Any other resolution error ends the request here.
  if (file_id.error().kind != quillstone::StoreErrorKind::NotFound) co_return error_response(std::move(file_id.error()));
  if (query->recursive) {
    // Every entry inside the subtree must pass the caller's write check, not only its root.
    auto ok = co_await quillstone::check_subtree_write(*identity, db.storage, path, std::nullopt);
    if (!ok) co_return error_response(std::move(ok.error()));
    if (auto done = co_await db.delete_directory_recursive(path); !done) {
      co_return error_response(std::move(done.error()));
    }
  } else if (auto done = co_await db.delete_directory(path); !done) {
    co_return error_response(std::move(done.error()));
  }
  // Both directory branches answer 204 with no body, like a document delete.
  co_return HttpResponse::empty(204);
}

}  // namespace quillstone_server::web
