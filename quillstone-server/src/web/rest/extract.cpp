/*
 * Decodes the query strings of the document and search routes into their records and builds the
 * plain-text refusals that the routes send for a bad query or body. The two flag decoders share
 * one key reader that walks form_pairs and refuses a repeated or non-boolean value. The search
 * decoder keeps q and dir and ignores every other key. Each decoder returns only the message,
 * which extract_query wraps into the 400 from query_refusal, while is_json_content_type and the
 * three body refusals serve extract_json_record.
 */
#include "quillstone-server/src/web/rest/extract.hpp"

#include "platform/json/messages.hpp"
#include "quillstone-server/src/web/content.hpp"

namespace quillstone_server::web {
namespace {

// One boolean key of a query record: absent gives false.
tl::expected<bool, std::string> decode_bool_key(std::string_view query, std::string_view key) {
  std::optional<bool> value;
  // Every pair is visited, so keys other than `key` are skipped and cannot cause a refusal.
  for (const auto& [k, v] : form_pairs(query)) {
    if (k != key) continue;
    // A second occurrence is refused even when both values agree, e.g. "wait=true&wait=true".
    if (value) return tl::unexpected(platform::json::duplicate_field(key));
    // The match is exact and case-sensitive: "True", "1" or an empty "wait=" all reach the
    // refusal.
    if (v == "true") value = true;
    else if (v == "false") value = false;
    else return tl::unexpected(std::string(key) + ": provided string was not `true` or `false`");
  }
  // A key that never appears gives false, the same as an explicit "false".
  return value.value_or(false);
}

}  // namespace

tl::expected<GetDocumentQuery, std::string> decode_get_document_query(std::string_view query) {
  auto wait = decode_bool_key(query, "wait");
  if (!wait) return tl::unexpected(std::move(wait.error()));
  return GetDocumentQuery{*wait};
}

tl::expected<DeleteDocumentQuery, std::string> decode_delete_document_query(std::string_view query) {
  auto recursive = decode_bool_key(query, "recursive");
  if (!recursive) return tl::unexpected(std::move(recursive.error()));
  return DeleteDocumentQuery{*recursive};
}

tl::expected<SearchQuery, std::string> decode_search_query(std::string_view query) {
  std::optional<std::string> q;
  std::optional<std::string> dir;
  // Pairs are bound by non-const reference so the values can be moved into the record, and keys
  // other than q and dir are ignored.
  for (auto& [k, v] : form_pairs(query)) {
    if (k == "q") {
      if (q) return tl::unexpected(platform::json::duplicate_field("q"));
      q = std::move(v);
    } else if (k == "dir") {
      if (dir) return tl::unexpected(platform::json::duplicate_field("dir"));
      dir = std::move(v);
    }
  }
  // Only q is required; an empty "q=" still counts as present, and dir stays absent when not
  // given.
  if (!q) return tl::unexpected(platform::json::missing_field("q"));
  return SearchQuery{std::move(*q), std::move(dir)};
}

HttpResponse query_refusal(std::string_view message) {
  return HttpResponse::text(400, "Failed to deserialize query string: " + std::string(message));
}

bool is_json_content_type(std::string_view content_type) {
  // Parameters after the first ';' are dropped before comparing. For example,
  // "Application/Vnd.Api+JSON; charset=utf-8" becomes "application/vnd.api+json" after trimming
  // and lowering, which is accepted.
  std::string_view media = content_type.substr(0, content_type.find(';'));
  const std::string lower = lower_ascii(trim_ows(media));
  const auto slash = lower.find('/');
  if (slash == std::string::npos) return false;
  const std::string_view type = std::string_view(lower).substr(0, slash);
  const std::string_view subtype = std::string_view(lower).substr(slash + 1);
  // "application/" with nothing after the slash, or any other top-level type such as "text/json",
  // is refused.
  if (type != "application" || subtype.empty()) return false;
  if (subtype == "json") return true;
  // The size must be above 5, so a subtype that is exactly "+json" is refused while "ld+json"
  // passes.
  return subtype.size() > 5 && subtype.substr(subtype.size() - 5) == "+json";
}

HttpResponse json_content_type_refusal() {
  return HttpResponse::text(415, "Expected request with `Content-Type: application/json`");
}

HttpResponse json_syntax_refusal(const platform::json::Error& e) {
  return HttpResponse::text(400, "Failed to parse the request body as JSON: " + e.text());
}

HttpResponse json_data_refusal(const platform::json::Error& e) {
  return HttpResponse::text(422, "Failed to deserialize the JSON body into the target type: " + e.text_with_path());
}

}  // namespace quillstone_server::web
