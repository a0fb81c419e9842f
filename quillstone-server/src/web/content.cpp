/*
 * Extracts the text a write route stores from a request body, choosing the reader by Content-Type:
 * a multipart form goes through the multipart parser, an urlencoded form through form_pairs, and
 * anything else is tried as a PutDocumentBody JSON record before being kept as raw text. Every
 * decoded byte string passes through to_utf8_lossy before it is returned, and every rejection is
 * wrapped as StoreError invalid_input.
 */
#include "quillstone-server/src/web/content.hpp"

#include <cctype>

#include "platform/json/decode.hpp"
#include "platform/json/messages.hpp"
#include "platform/text/utf8.hpp"
#include "quillstone-server/src/multipart_body.hpp"

namespace quillstone_server::web {
namespace {

using quillstone::StoreError;

// Only the text is lowered, so the prefix must already be lower case; "Multipart/Form-Data;
// boundary=x" matches "multipart/form-data".
bool starts_with_lower(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Returns -1 for any non-hex character, which form_decode uses to leave a malformed escape as
// literal text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one key or value after the split, so an escaped "%26" or "%3D" stays inside it;
// "a%20b+c" gives "a b c", while "%zz" or a trailing "%4" is copied unchanged.
std::string form_decode(std::string_view piece) {
  std::string bytes;
  bytes.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < piece.size() && hex_value(piece[i + 1]) >= 0 && hex_value(piece[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(piece[i + 1]) * 16 + hex_value(piece[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Escapes can form bytes that are not UTF-8, such as "%FF"; those become U+FFFD here.
  return platform::text::to_utf8_lossy(bytes);
}

// PutDocumentBody read from JSON: {"content": string} with no other member, or ["..."].
struct PutDocumentBody {
  std::string content;
  static const platform::json::RecordSpec<PutDocumentBody>& json_record() {
    static const auto spec = platform::json::RecordSpec<PutDocumentBody>("PutDocumentBody")
                                 .deny_unknown_fields()
                                 .required("content", &PutDocumentBody::content);
    return spec;
  }
};

}  // namespace

bool is_multipart(std::string_view content_type) { return starts_with_lower(content_type, "multipart/form-data"); }

bool is_urlencoded(std::string_view content_type) {
  return starts_with_lower(content_type, "application/x-www-form-urlencoded");
}

// A null header, or one containing any control byte other than tab or any byte of 0x7F and above,
// yields the empty text, so the body is then read as JSON or raw text.
std::string readable_content_type(const std::string_view* header) {
  if (header == nullptr) return {};
  for (const char c : *header) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return {};
  }
  return std::string(*header);
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // The <= bound lets the last piece after the final "&" (or the whole text without one) be read;
  // "a=1&&b" skips the empty middle piece and gives (a,"1") and (b,""), and empty text gives no
  // pairs.
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    if (amp == std::string_view::npos) amp = text.size();
    const std::string_view piece = text.substr(start, amp - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(form_decode(piece), std::string());
      } else {
        out.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
      }
    }
    start = amp + 1;
  }
  return out;
}

tl::expected<std::map<std::string, std::string>, StoreError> read_multipart_fields(std::string_view body,
                                                                                  std::string_view boundary) {
  auto parts = multipart::parse_multipart(body, boundary);
  // The multipart parser's error text becomes the client-facing message.
  if (!parts) return tl::unexpected(StoreError::invalid_input(std::move(parts.error())));
  std::map<std::string, std::string> fields;
  for (auto& part : *parts) {
    fields[part.name.value_or(std::string())] = platform::text::to_utf8_lossy(part.data);
  }
  return fields;
}

tl::expected<std::map<std::string, std::string>, StoreError> read_multipart_form(std::string_view content_type,
                                                                                std::string_view body) {
  auto boundary = multipart::boundary_from_content_type(content_type);
  if (!boundary) return tl::unexpected(StoreError::invalid_input(std::move(boundary.error())));
  return read_multipart_fields(body, *boundary);
}

tl::expected<std::string, StoreError> read_content_field_now(std::string_view content_type, std::string_view body,
                                                              bool allow_empty) {
  namespace json = platform::json;
  if (is_multipart(content_type)) {
    auto fields = read_multipart_form(content_type, body);
    if (!fields) return tl::unexpected(std::move(fields.error()));
    auto it = fields->find("content");
    // Other multipart fields are ignored; only a missing content field fails.
    if (it == fields->end()) return tl::unexpected(StoreError::invalid_input("multipart field content required"));
    return std::move(it->second);
  }
  if (is_urlencoded(content_type)) {
    std::optional<std::string> content;
    // Unlike multipart, the form must hold exactly one key, content: any other key or a second
    // content fails, and an empty form body reports the missing field, since allow_empty applies
    // only to the JSON-or-raw case.
    for (auto& [key, value] : form_pairs(body)) {
      if (key != "content") return tl::unexpected(StoreError::invalid_input(json::unknown_field(key, {"content"})));
      if (content) return tl::unexpected(StoreError::invalid_input(json::duplicate_field("content")));
      content = std::move(value);
    }
    if (!content) return tl::unexpected(StoreError::invalid_input(json::missing_field("content")));
    return std::move(*content);
  }
  if (body.empty()) {
    if (allow_empty) return std::string();
    return tl::unexpected(StoreError::invalid_input("empty body"));
  }
  // Any decode failure falls through to the raw body, so {"content":"x","extra":1} is stored
  // verbatim as text rather than rejected.
  if (auto record = json::decode_text<PutDocumentBody>(body)) return std::move(record->content);
  return platform::text::to_utf8_lossy(body);
}

boost::asio::awaitable<tl::expected<std::string, StoreError>> read_content_field(std::string_view content_type,
                                                                                std::string_view body,
                                                                                bool allow_empty) {
  // Completes without suspending, but the views are held in the coroutine frame, so the header and
  // body text must outlive the co_await on this awaitable.
  co_return read_content_field_now(content_type, body, allow_empty);
}

}  // namespace quillstone_server::web
