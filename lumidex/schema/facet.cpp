/*
 * Converts facets between their slash-written text and the encoded path of segments joined by
 * 0x00, and builds the facet term from the encoded bytes. Text written by to_string parses back to
 * the same facet: "/a\/b/c" encodes as "a/b", 0x00, "c" and prints back unchanged.
 */
#include "lumidex/schema/facet.hpp"

namespace lumidex::schema {

tl::expected<Facet, FacetSyntaxError> Facet::from_text(std::string_view text) {
  // The text must start with a slash, so "" and "a/b" are errors, while "/" gives the root.
  if (text.empty() || text.front() != '/') {
    return tl::unexpected(FacetSyntaxError{std::string(text)});
  }
  std::string encoded;
  encoded.reserve(text.size());
  bool escaped = false;
  for (char c : text.substr(1)) {
    if (escaped) {
      encoded.push_back(c);
      escaped = false;
    } else if (c == '/') {
      encoded.push_back('\0');
    } else if (c == '\\') {
      // A trailing backslash has nothing to escape and is dropped.
      escaped = true;
    } else {
      encoded.push_back(c);
    }
  }
  return from_encoded(std::move(encoded));
}

std::string Facet::to_string() const {
  std::string out;
  out.reserve(encoded_.size() + 2);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = encoded_.find('\0', start);
    const std::string_view segment =
        std::string_view(encoded_).substr(start, end == std::string::npos ? std::string::npos
                                                                          : end - start);
    // Every segment gets its slash, even the single empty segment of the root, which is why the
    // root prints as "/".
    out.push_back('/');
    for (char c : segment) {
      if (c == '\\' || c == '/') out.push_back('\\');
      out.push_back(c);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

Term term_from_facet(Field field, const Facet& facet) {
  const auto& e = facet.encoded_str();
  return Term::from_field_and_value_bytes(
      field, TermValueType::Facet, {reinterpret_cast<const std::uint8_t*>(e.data()), e.size()});
}

}  // namespace lumidex::schema
