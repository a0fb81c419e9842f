// Request content extraction: the text that a write route stores, taken from a multipart
// form, an HTML form or a JSON-or-raw body; plus the application/x-www-form-urlencoded
// pair reader that query strings and form bodies share.
//
// Every failure is StoreError InvalidInput with a text that reaches the client. Text
// results are always UTF-8: invalid sequences become U+FFFD, one per maximal subpart.
// Pure functions apart from the awaitables, which do not suspend: any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quillstone/src/store_error.hpp"

namespace quillstone_server::web {

// Whether the ASCII-lower-cased content type starts with "multipart/form-data" or
// "application/x-www-form-urlencoded".
bool is_multipart(std::string_view content_type);
bool is_urlencoded(std::string_view content_type);

// The value of a Content-Type header as the body readers take it: the header's text when
// every byte is a tab or 0x20..0x7E, else (or when absent) the empty text.
std::string readable_content_type(const std::string_view* header);

// application/x-www-form-urlencoded pairs in order: split at "&" (empty pieces skipped),
// key and value at the first "=", "+" read as a space, percent escapes decoded, bytes that
// are not UTF-8 replaced.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view text);

// Every field of a multipart body by name (a field without a name under ""); a later
// field of the same name replaces an earlier one.
tl::expected<std::map<std::string, std::string>, quillstone::StoreError> read_multipart_fields(
    std::string_view body, std::string_view boundary);
// The same, with the boundary taken from the request's multipart Content-Type.
tl::expected<std::map<std::string, std::string>, quillstone::StoreError> read_multipart_form(
    std::string_view content_type, std::string_view body);

// The text to write: the multipart field `content`, the form key `content`, or the body
// as JSON {"content": "..."} (or ["..."]) and otherwise verbatim. An empty JSON-or-raw
// body is the empty text when allow_empty, else InvalidInput "empty body".
tl::expected<std::string, quillstone::StoreError> read_content_field_now(std::string_view content_type,
                                                                         std::string_view body, bool allow_empty);
boost::asio::awaitable<tl::expected<std::string, quillstone::StoreError>> read_content_field(
    std::string_view content_type, std::string_view body, bool allow_empty);

}  // namespace quillstone_server::web
