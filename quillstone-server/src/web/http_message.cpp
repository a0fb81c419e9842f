/*
 * Implements the header lookup and response builders for the handler-facing request and response
 * types: HeaderMap keeps name/value pairs in a vector, so every lookup is a linear
 * case-insensitive scan, and the response factories fill in status, content type and body.
 */
#include "quillstone-server/src/web/http_message.hpp"

#include <algorithm>
#include <cctype>

namespace quillstone_server::web {

// Lowers A to Z by hand rather than with std::tolower, so the result never depends on the locale;
// a length mismatch fails first.
bool header_name_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void HeaderMap::set(std::string name, std::string value) {
  // Removing every match before appending puts the single new header at the end of arrival order.
  std::erase_if(entries_, [&](const auto& entry) { return header_name_equals(entry.first, name); });
  add(std::move(name), std::move(value));
}

std::optional<std::string_view> HeaderMap::get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    // The view points into the stored value and stays valid only until the map is next changed.
    if (header_name_equals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

namespace {

HttpResponse with_body(unsigned status, std::string_view content_type, std::string body) {
  HttpResponse response;
  response.status = status;
  // Added, not set, so a handler that adds another content-type ends up with two; set replaces it.
  response.headers.add("content-type", std::string(content_type));
  response.body = std::move(body);
  return response;
}

}  // namespace

HttpResponse HttpResponse::json(unsigned status, std::string body) {
  return with_body(status, kJsonContentType, std::move(body));
}

HttpResponse HttpResponse::text(unsigned status, std::string body) {
  return with_body(status, kTextContentType, std::move(body));
}

// Carries no content-type header and an empty body.
HttpResponse HttpResponse::empty(unsigned status) {
  HttpResponse response;
  response.status = status;
  return response;
}

}  // namespace quillstone_server::web
