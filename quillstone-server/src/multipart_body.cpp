/*
 * Parses multipart/form-data request bodies that are already fully in memory.
 * boundary_from_content_type reads the boundary out of a Content-Type value, and parse_multipart
 * then uses it to split the body into parts. Both rely on the local header_params scanner for the
 * `; name=value` lists, which is used on Content-Type and again on each part's
 * Content-Disposition. The parser moves through the body once: delimiter, header lines, blank
 * line, then data up to the next CRLF-delimiter. A part's data never includes the CRLF that comes
 * before the next delimiter.
 */
#include "quillstone-server/src/multipart_body.hpp"

#include <algorithm>
#include <cctype>

#include "quillstone-server/src/web/http_message.hpp"

namespace quillstone_server::multipart {
namespace {

// These texts are returned as the error value, so callers receive them as written.
constexpr std::string_view kNoBoundary = "multipart boundary not found in Content-Type";
constexpr std::string_view kIncomplete = "incomplete multipart stream";

// Case-insensitive ASCII comparison of equal-length strings. Each char is cast to unsigned char
// before tolower so that bytes above 0x7F do not reach tolower as negative values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

using web::trim_ows;

// One parsed parameter. The value has quotes and escapes already removed.
struct Param {
  std::string name;
  std::string value;
};

// The `; name=value` parameters after a header's main value. Quoted values may hold
// semicolons and backslash escapes.
std::vector<Param> header_params(std::string_view value) {
  // With no ';' in the value, the result is empty. For example, `form-data; name="a;b";
  // filename=x.txt` gives name=a;b and filename=x.txt.
  std::vector<Param> out;
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    // On entry to each pass, i points at the ';' that begins the next parameter.
    ++i;  // past ';'
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const std::size_t name_start = i;
    while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
    Param p;
    // A parameter with no '=' keeps its name and gets an empty value.
    p.name = std::string(trim_ows(value.substr(name_start, i - name_start)));
    if (i < value.size() && value[i] == '=') {
      ++i;
      while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
      if (i < value.size() && value[i] == '"') {
        ++i;
        while (i < value.size() && value[i] != '"') {
          // A backslash is dropped and the character after it is kept literally, so `\"` gives `"`
          // and does not end the value.
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          p.value.push_back(value[i]);
          ++i;
        }
        // Any text between the closing quote and the next ';' is skipped and discarded.
        if (i < value.size()) ++i;  // closing quote
        while (i < value.size() && value[i] != ';') ++i;
      } else {
        const std::size_t v_start = i;
        while (i < value.size() && value[i] != ';') ++i;
        p.value = std::string(trim_ows(value.substr(v_start, i - v_start)));
      }
    }
    // Segments with an empty name, such as `;;`, are dropped.
    if (!p.name.empty()) out.push_back(std::move(p));
    if (i >= value.size()) break;
  }
  return out;
}

}  // namespace

// The parameter name is matched case-insensitively. The first boundary with a non-empty value is
// used, so `boundary=; boundary=x` gives x.
tl::expected<std::string, std::string> boundary_from_content_type(std::string_view content_type) {
  for (auto& p : header_params(content_type)) {
    if (iequals(p.name, "boundary") && !p.value.empty()) return std::move(p.value);
  }
  return tl::unexpected(std::string(kNoBoundary));
}

// Example with boundary B: `--B\r\nContent-Disposition: form-data; name="f"\r\n\r\nhi\r\n--B--`
// gives one part, name f, data "hi".
tl::expected<std::vector<Part>, std::string> parse_multipart(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  const std::string inner = "\r\n" + delimiter;
  // The first delimiter stands at the very start or after a line break of the preamble.
  std::size_t pos;
  // When the body does not start with a delimiter, the first one must come after a CRLF, so a
  // preamble line ending in `--B` is not treated as a delimiter.
  if (body.substr(0, delimiter.size()) == delimiter) {
    pos = delimiter.size();
  } else {
    const std::size_t at = body.find(inner);
    if (at == std::string_view::npos) return tl::unexpected(std::string(kIncomplete));
    pos = at + inner.size();
  }
  std::vector<Part> parts;
  for (;;) {
    // After a delimiter: "--" closes the body, else transport padding and a line break.
    if (body.substr(pos, 2) == "--") return parts;
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    // After any spaces and tabs, a CRLF must follow. Running out of input is reported as
    // incomplete; any other character means the delimiter line is invalid.
    if (body.substr(pos, 2) != "\r\n") {
      if (pos >= body.size()) return tl::unexpected(std::string(kIncomplete));
      return tl::unexpected(std::string("invalid multipart delimiter line"));
    }
    pos += 2;
    Part part;
    // Header lines up to the empty line.
    for (;;) {
      const std::size_t eol = body.find("\r\n", pos);
      if (eol == std::string_view::npos) return tl::unexpected(std::string(kIncomplete));
      const std::string_view line = body.substr(pos, eol - pos);
      pos = eol + 2;
      if (line.empty()) break;
      const std::size_t colon = line.find(':');
      // A header line with no colon, or one that begins with a colon, rejects the whole body.
      if (colon == std::string_view::npos || colon == 0) {
        return tl::unexpected(std::string("invalid multipart part header"));
      }
      const std::string_view name = trim_ows(line.substr(0, colon));
      const std::string_view value = trim_ows(line.substr(colon + 1));
      // Only Content-Disposition and Content-Type are kept, and other part headers are ignored. If
      // a header appears more than once, the later value overwrites the earlier one. A part with
      // no name parameter keeps name unset.
      if (iequals(name, "Content-Disposition")) {
        for (auto& p : header_params(value)) {
          if (iequals(p.name, "name")) part.name = std::move(p.value);
          else if (iequals(p.name, "filename")) part.file_name = std::move(p.value);
        }
      } else if (iequals(name, "Content-Type")) {
        part.content_type = std::string(value);
      }
    }
    // The data runs up to the next CRLF plus delimiter, so it may contain bare `--B` text that has
    // no CRLF in front of it.
    const std::size_t end = body.find(inner, pos);
    if (end == std::string_view::npos) return tl::unexpected(std::string(kIncomplete));
    part.data = std::string(body.substr(pos, end - pos));
    parts.push_back(std::move(part));
    // pos now sits just after the delimiter, where the outer loop looks for `--` or the CRLF.
    pos = end + inner.size();
  }
}

}  // namespace quillstone_server::multipart
