/*
 * Builds the two text forms of a StoreError and the conversions from I/O and search-engine
 * failures. The kind table is kept twice, once as a name for the log form and once as a prefix for
 * the text form.
 */
#include "quillstone/src/store_error.hpp"

#include "platform/text/debug_text.hpp"

namespace quillstone {

std::string_view kind_name(StoreErrorKind kind) {
  switch (kind) {
    case StoreErrorKind::NotFound: return "NotFound";
    case StoreErrorKind::Duplicate: return "Duplicate";
    case StoreErrorKind::RevisionMismatch: return "RevisionMismatch";
    case StoreErrorKind::NotEmpty: return "NotEmpty";
    case StoreErrorKind::Unauthorized: return "Unauthorized";
    case StoreErrorKind::Forbidden: return "Forbidden";
    case StoreErrorKind::InvalidInput: return "InvalidInput";
    case StoreErrorKind::Sql: return "Sql";
    case StoreErrorKind::Search: return "Search";
    case StoreErrorKind::Io: return "Io";
  }
  // Reached only by a value outside the listed enumerators, which then shares the Sql name.
  return "Sql";
}

std::string_view kind_prefix(StoreErrorKind kind) {
  switch (kind) {
    case StoreErrorKind::NotFound: return "not found: ";
    case StoreErrorKind::Duplicate: return "duplicate: ";
    case StoreErrorKind::RevisionMismatch: return "revision mismatch: ";
    case StoreErrorKind::NotEmpty: return "not empty: ";
    case StoreErrorKind::Unauthorized: return "unauthorized: ";
    case StoreErrorKind::Forbidden: return "forbidden: ";
    case StoreErrorKind::InvalidInput: return "invalid input: ";
    case StoreErrorKind::Sql: return "sql: ";
    case StoreErrorKind::Search: return "search index: ";
    case StoreErrorKind::Io: return "io: ";
  }
  // Same fallback as kind_name, so both forms agree on Sql for such a value.
  return "sql: ";
}

std::string StoreError::to_string() const {
  // NotFound with message "x" gives "not found: x".
  std::string out(kind_prefix(kind));
  out += message;
  return out;
}

std::string quote_debug(std::string_view text) { return platform::text::debug_quoted(text); }

std::string quote_debug_optional(const std::optional<std::string>& text) {
  return platform::text::debug_optional(text);
}

std::string StoreError::debug_string() const {
  // NotFound with message "x" gives NotFound("x"), with the message escaped by quote_debug.
  std::string out(kind_name(kind));
  out.push_back('(');
  out += quote_debug(message);
  out.push_back(')');
  return out;
}

StoreError error_from_io(const std::error_code& ec) {
  // Only the category's description of the code is kept, not the numeric value.
  return StoreError::io(ec.message());
}

StoreError error_from_search(std::string_view engine_error_text) {
  return StoreError::search(std::string(engine_error_text));
}

}  // namespace quillstone
