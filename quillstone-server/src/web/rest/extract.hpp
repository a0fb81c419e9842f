// What the REST routes take from a request before their own steps run: the query records
// (wait, recursive, q and dir) and JSON record bodies. A refusal is a ready plain-text
// reply (400 "Failed to deserialize query string: ...", 415, 400, 422 for bodies) that the
// route sends before it authenticates the caller. Pure functions: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/json/decode.hpp"
#include "quillstone-server/src/web/http_message.hpp"

namespace quillstone_server::web {

// A decoded query record or the reply that refuses the query string.
template <class T>
using Extracted = tl::expected<T, HttpResponse>;

struct GetDocumentQuery {
  bool wait = false;
};
struct DeleteDocumentQuery {
  bool recursive = false;
};
struct SearchQuery {
  std::string q;
  std::optional<std::string> dir;
};

// The decoder's message for a query string, without the reply around it.
tl::expected<GetDocumentQuery, std::string> decode_get_document_query(std::string_view query);
tl::expected<DeleteDocumentQuery, std::string> decode_delete_document_query(std::string_view query);
tl::expected<SearchQuery, std::string> decode_search_query(std::string_view query);

// 400 text/plain "Failed to deserialize query string: " + message.
HttpResponse query_refusal(std::string_view message);

template <class T>
Extracted<T> extract_query(tl::expected<T, std::string> decoded) {
  if (!decoded) return tl::unexpected(query_refusal(decoded.error()));
  return std::move(*decoded);
}

// Whether a Content-Type names JSON: application/json or application/*+json, parameters allowed.
bool is_json_content_type(std::string_view content_type);

// The body decoded as a JSON record the way the framework's JSON extractor does it:
// 415 without a JSON content type, 400 for text that is not one JSON value, 422 for a value
// that does not fit the record.
HttpResponse json_syntax_refusal(const platform::json::Error& e);
HttpResponse json_data_refusal(const platform::json::Error& e);
HttpResponse json_content_type_refusal();

template <class T>
Extracted<T> extract_json_record(const HttpRequest& request) {
  const auto content_type = request.headers.get("Content-Type");
  if (!content_type || !is_json_content_type(*content_type)) return tl::unexpected(json_content_type_refusal());
  // Well-formedness first: a text that is not JSON is a 400 even where its start would
  // already not fit the record.
  if (auto syntax = platform::json::decode_text<platform::json::Node>(request.body); !syntax) {
    return tl::unexpected(json_syntax_refusal(syntax.error()));
  }
  auto record = platform::json::decode_text<T>(request.body);
  if (!record) {
    if (record.error().category != platform::json::ErrorCategory::Data) {
      return tl::unexpected(json_syntax_refusal(record.error()));
    }
    return tl::unexpected(json_data_refusal(record.error()));
  }
  return std::move(*record);
}

}  // namespace quillstone_server::web
