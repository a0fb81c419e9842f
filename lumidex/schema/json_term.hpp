// JSON terms: a Json term whose value bytes are the path (segments each followed by 0x01,
// the last one by 0x00), a type byte and the typed value; the query-side readings of text
// as typed values; and the column names of JSON fast fields.
// A JsonTermWriter borrows one term and is used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumidex/schema/field.hpp"
#include "lumidex/schema/term.hpp"
#include "lumidex/tokenizer/token_stream.hpp"

namespace lumidex::schema {

class JsonTermWriter {
 public:
  // The term must already carry its header (field and Json type).
  JsonTermWriter(Term& term, bool expand_dots);

  // Adds one segment to the path; restores the separator a close turned into 0x00.
  void push_path_segment(std::string_view segment);
  // Cuts the term to its path, ends the path with 0x00 and appends the type byte.
  void close_path_and_set_type(TermValueType type);
  // Closes the path with the type and appends the value's 8 bytes.
  void set_u64(std::uint64_t v);
  void set_i64(std::int64_t v);
  void set_f64(double v);
  void set_bool(bool v);
  void set_date(DateTime v);
  // Closes the path with Str and appends the text.
  void set_str(std::string_view text);

  Term& term() { return term_; }
  const Term& term() const { return term_; }
  // Length of the value bytes up to and including the separator after the last segment.
  std::size_t path_len() const { return path_stack_.back(); }

 private:
  void append_u64_be(std::uint64_t v);
  Term& term_;
  std::vector<std::size_t> path_stack_;
  bool expand_dots_;
};

// Sets the term (which must hold only its 5-byte header) to field + Json and pushes every
// segment of the dotted path text. A longer term stops the engine.
JsonTermWriter term_from_json_path(Field field, std::string_view path_text, bool expand_dots,
                                   Term& term);

// The first typed reading of the whole text: RFC 3339 date-time (UTC, whole seconds), i64,
// u64, f64 (also inf, infinity, nan in any case), exactly true or false. The writer's term
// keeps that value and a copy is returned; none leaves the term unchanged.
std::optional<Term> json_term_for_typed_text(JsonTermWriter& writer, std::string_view text);

// Cuts the term back to prefix_len bytes (header included), appends the token text and
// collects (token position, copy of the term).
void json_term_append_token(std::size_t prefix_len, std::vector<std::pair<std::uint64_t, Term>>& out,
                            Term& term, const tokenizer::Token& token);

// The field name, then 0x01 and each segment of the dotted path; dots in the field name
// are never expanded, dots in the path only with expand_dots.
std::string json_fast_field_column_name(std::string_view field_name, std::string_view path_text,
                                        bool expand_dots);

// Whole-text number readings used by the typed readings above.
std::optional<std::int64_t> parse_i64_text(std::string_view text);
std::optional<std::uint64_t> parse_u64_text(std::string_view text);
std::optional<double> parse_f64_text(std::string_view text);

}  // namespace lumidex::schema
