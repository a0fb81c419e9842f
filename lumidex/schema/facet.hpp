// Facets: hierarchical category values ("/electronics/phones"), kept as their encoded
// path (segments joined by 0x00). Plain values.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lumidex/schema/field.hpp"
#include "lumidex/schema/term.hpp"

namespace lumidex::schema {

struct FacetSyntaxError {
  std::string text;
  // "Failed to parse the facet string: '<text>'".
  std::string display() const { return "Failed to parse the facet string: '" + text + "'"; }
};

class Facet {
 public:
  // The root facet (empty encoded path).
  Facet() = default;
  static Facet root() { return Facet(); }
  // The facet written by "/a/b"; a backslash escapes the next byte.
  static tl::expected<Facet, FacetSyntaxError> from_text(std::string_view text);
  // Takes an encoded path as it stands.
  static Facet from_encoded(std::string encoded) {
    Facet f;
    f.encoded_ = std::move(encoded);
    return f;
  }

  const std::string& encoded_str() const { return encoded_; }
  bool is_root() const { return encoded_.empty(); }

  // "/a/b" with "\" and "/" inside segments escaped by a backslash; the root reads "/".
  std::string to_string() const;
  // "Facet(/a/b)".
  std::string debug() const { return "Facet(" + to_string() + ")"; }

  auto operator<=>(const Facet&) const = default;

 private:
  std::string encoded_;
};

// The Facet term ('h') whose value bytes are the encoded path.
Term term_from_facet(Field field, const Facet& facet);

}  // namespace lumidex::schema
