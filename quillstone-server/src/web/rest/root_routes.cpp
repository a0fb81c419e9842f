// GET /api/doc (the root listing), POST /api/doc (create a directory) and the listing and
// Location helpers that the document routes share.
#include <boost/json/object.hpp>

#include "platform/json/decode.hpp"
#include "platform/text/trim.hpp"
#include "quillstone-server/src/web/responses.hpp"
#include "quillstone-server/src/web/rest/extract.hpp"
#include "quillstone-server/src/web/rest/rest.hpp"
#include "quillstone-server/src/web/rest/views.hpp"
#include "quillstone/src/resource_path.hpp"

namespace quillstone_server::web {
namespace {

using quillstone::StoreError;

// Holds the decoding spec for CreateDirectoryBody; the Decode specialization below hands the JSON
// reader to it.
struct CreateDirectoryRecord {
  static const platform::json::RecordSpec<CreateDirectoryBody>& spec() {
    // This is a function-local static, so the spec is built once on first use. Unlike
    // SearchPostBody, it sets no deny_unknown_fields. The fields path, name and description may be
    // absent, and parents defaults to false.
    static const auto s = platform::json::RecordSpec<CreateDirectoryBody>("CreateDirectoryBody")
                              .optional("path", &CreateDirectoryBody::path)
                              .optional("name", &CreateDirectoryBody::name)
                              .optional("description", &CreateDirectoryBody::description)
                              .defaulted("parents", &CreateDirectoryBody::parents, false);
    return s;
  }
};

}  // namespace
}  // namespace quillstone_server::web

namespace platform::json {
// The specialization lets decode_text<CreateDirectoryBody>, as called by extract_json_record, read
// the body through the spec above.
template <>
struct Decode<quillstone_server::web::CreateDirectoryBody> {
  static Result<quillstone_server::web::CreateDirectoryBody> read(Reader& r) {
    return quillstone_server::web::CreateDirectoryRecord::spec().read(r);
  }
};
}  // namespace platform::json

namespace quillstone_server::web {

std::string location_header_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Tab is kept. Every other byte below 0x20, and DEL, becomes "%XX" with uppercase hex. Bytes
    // 0x80 and above pass unchanged, so UTF-8 sequences stay intact.
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      out.push_back('%');
      // The high nibble comes first, then the low one: byte 0x1B is written as "%1B".
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

boost::asio::awaitable<RestResult<boost::json::array>> rest_list_directory(
    quillstone::db::Db& db, std::string path, const std::optional<quillstone::AclContext>& identity) {
  auto rows = co_await db.list_directory(path);
  if (!rows) co_return tl::unexpected(std::move(rows.error()));
  // The filter needs the listed directory's path to build each child's full path. Without a
  // context, or for an admin, every row is kept.
  if (identity && !identity->admin) *rows = retain_visible_rows(std::move(*rows), path, *identity);
  co_return listing_rows_json(std::move(*rows));
}

RestResult<std::string> validate_create_directory_body(const CreateDirectoryBody& body) {
  // When path is given, name is never looked at.
  if (body.path) {
    const std::string_view trimmed = quillstone::trim_unicode_whitespace(*body.path);
    // The check runs on the trimmed text before normalize_client_path sees it, so "/a//b" is
    // refused instead of being normalized.
    if (trimmed.find("//") != std::string_view::npos) {
      return tl::unexpected(StoreError::invalid_input("path must not contain empty segment (//)"));
    }
    return quillstone::normalize_client_path(trimmed);
  }
  // Neither path nor name present is InvalidInput.
  if (!body.name) return tl::unexpected(StoreError::invalid_input("missing path or name"));
  const std::string_view name = quillstone::trim_unicode_whitespace(*body.name);
  if (name.empty()) return tl::unexpected(StoreError::invalid_input("name must not be empty"));
  // A backslash is refused too, although the message only mentions '/'.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return tl::unexpected(StoreError::invalid_input("name must not contain '/'"));
  }
  if (auto ok = quillstone::validate_entry_name(name); !ok) return tl::unexpected(std::move(ok.error()));
  // A bare name always creates a child of the root: name " docs " gives "/docs".
  return "/" + std::string(name);
}

// The root listing takes no query or body, so authentication is the first step.
boost::asio::awaitable<HttpResponse> api_doc_root_get(const AppState& state, HttpRequest& request) {
  auto identity = co_await rest_identity(state, request.headers);
  if (!identity) co_return error_response(std::move(identity.error()));
  auto listing = co_await rest_list_directory(*state.db, "/", *identity);
  if (!listing) co_return error_response(std::move(listing.error()));
  co_return json_response(*listing);
}

// The body is decoded before authentication, so a malformed body gets its 415, 400 or 422 even
// from an unauthenticated caller.
boost::asio::awaitable<HttpResponse> api_doc_root_post(const AppState& state, HttpRequest& request) {
  auto body = extract_json_record<CreateDirectoryBody>(request);
  if (!body) co_return std::move(body.error());
  auto identity = co_await rest_identity(state, request.headers);
  if (!identity) co_return error_response(std::move(identity.error()));
  auto path = validate_create_directory_body(*body);
  if (!path) co_return error_response(std::move(path.error()));
  // parse_resource_path runs only for its refusal; its parsed value is discarded.
  if (auto parsed = quillstone::parse_resource_path(*path); !parsed) co_return error_response(std::move(parsed.error()));
  // The write check runs only when a context exists; with none, no access check is made.
  if (*identity) {
    if (auto ok = quillstone::check_write(**identity, *path); !ok) co_return error_response(std::move(ok.error()));
  }
  auto id = co_await state.db->create_directory(*path, body->description, body->parents);
  if (!id) co_return error_response(std::move(id.error()));
  boost::json::object reply;
  // The id is written as a signed 64-bit integer, matching the listing views.
  reply["id"] = static_cast<std::int64_t>(*id);
  reply["path"] = *path;
  HttpResponse response = json_response(reply, 201);
  // Location is built from the validated path and not from the raw body text, with control bytes
  // percent-encoded.
  response.headers.set("Location", location_header_value("/api/doc" + *path));
  co_return response;
}

}  // namespace quillstone_server::web
