/*
 * Parses typed text and builds JSON terms for lookups. The term's value bytes are path segments,
 * each followed by 0x01 until the last ends in 0x00, then a type byte and the value.
 * JsonTermWriter keeps a stack of path ends in value bytes, so segments can be pushed and a typed
 * value set after the last. term_from_json_path needs a header-only term and returns the writer.
 * json_term_for_typed_text then sets the first type the text parses as.
 */
#include "lumidex/schema/json_term.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "lumidex/schema/fatal.hpp"
#include "lumidex/schema/json_path.hpp"

namespace lumidex::schema {

namespace {

// Only the first argument is lowercased, so callers pass a lowercase b.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != b[i]) return false;
  }
  return true;
}

// Only a complete run of decimal digits that fits in 64 bits succeeds. Empty text, any other
// character or overflow gives none.
std::optional<std::uint64_t> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 10);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::int64_t> parse_i64_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  auto magnitude = parse_digits(text);
  if (!magnitude) return std::nullopt;
  // Negatives may reach 2^63 and positives must stay below it: "-9223372036854775808" gives the
  // minimum, "9223372036854775808" gives none.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  if (negative) {
    if (*magnitude > kLimit) return std::nullopt;
    // Negating in unsigned arithmetic turns 2^63 into the int64 minimum without signed overflow.
    return static_cast<std::int64_t>(0 - *magnitude);
  }
  if (*magnitude >= kLimit) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<std::uint64_t> parse_u64_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  return parse_digits(text);
}

std::optional<double> parse_f64_text(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // The words match in any letter case; the sign is ignored for NaN.
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Decimal syntax only: digits, an optional fraction and an optional exponent.
  if (body.empty()) return std::nullopt;
  for (char c : body) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) {
      return std::nullopt;
    }
  }
  if (body.front() != '.' && (body.front() < '0' || body.front() > '9')) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v,
                                   std::chars_format::general);
  if (ptr != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Out of range: infinity for large magnitudes, zero for tiny ones.
    const auto e = body.find_first_of("eE");
    // Example: "1e-400" reads as 0.0 and "1e400" as infinity, with the sign applied afterwards.
    const bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

JsonTermWriter::JsonTermWriter(Term& term, bool expand_dots)
    : term_(term), expand_dots_(expand_dots) {
  path_stack_.reserve(10);
  path_stack_.push_back(0);
}

// Cutting back to the last segment's end drops any typed value a set_* call wrote. The byte before
// the cut is reset to a separator because close_path_and_set_type may have made it 0x00. Pushing
// "a" then "b" gives "a",0x01,"b",0x01 and a stack of 0, 2, 4.
void JsonTermWriter::push_path_segment(std::string_view segment) {
  term_.truncate_value_bytes(path_stack_.back());
  auto& buffer = term_.buffer();
  if (path_stack_.size() > 1) buffer.back() = kJsonPathSegmentSep;
  const std::size_t start = buffer.size();
  buffer.insert(buffer.end(), segment.begin(), segment.end());
  if (expand_dots_) {
    for (std::size_t i = start; i < buffer.size(); ++i) {
      if (buffer[i] == '.') buffer[i] = kJsonPathSegmentSep;
    }
  }
  buffer.push_back(kJsonPathSegmentSep);
  path_stack_.push_back(buffer.size() - kTermHeaderLen);
}

// With that stack, set_u64 leaves "a",0x01,"b",0x00, the type byte and 8 value bytes. With no
// segment pushed, the 0x00 is appended because there is no separator to replace.
void JsonTermWriter::close_path_and_set_type(TermValueType type) {
  term_.truncate_value_bytes(path_stack_.back());
  auto& buffer = term_.buffer();
  if (path_stack_.size() > 1) {
    buffer.back() = kJsonEndOfPath;
  } else {
    buffer.push_back(kJsonEndOfPath);
  }
  buffer.push_back(static_cast<std::uint8_t>(type));
}

void JsonTermWriter::append_u64_be(std::uint64_t v) {
  auto& buffer = term_.buffer();
  for (int shift = 56; shift >= 0; shift -= 8) buffer.push_back(static_cast<std::uint8_t>(v >> shift));
}

void JsonTermWriter::set_u64(std::uint64_t v) {
  close_path_and_set_type(TermValueType::U64);
  append_u64_be(v);
}

void JsonTermWriter::set_i64(std::int64_t v) {
  close_path_and_set_type(TermValueType::I64);
  append_u64_be(i64_to_u64(v));
}

void JsonTermWriter::set_f64(double v) {
  close_path_and_set_type(TermValueType::F64);
  append_u64_be(f64_to_u64(v));
}

void JsonTermWriter::set_bool(bool v) {
  close_path_and_set_type(TermValueType::Bool);
  append_u64_be(v ? 1 : 0);
}

void JsonTermWriter::set_date(DateTime v) {
  close_path_and_set_type(TermValueType::Date);
  append_u64_be(i64_to_u64(v.truncate_to_seconds().nanos));
}

void JsonTermWriter::set_str(std::string_view text) {
  close_path_and_set_type(TermValueType::Str);
  auto& buffer = term_.buffer();
  buffer.insert(buffer.end(), text.begin(), text.end());
}

JsonTermWriter term_from_json_path(Field field, std::string_view path_text, bool expand_dots,
                                   Term& term) {
  // Stack offsets count from the end of the header, so a term already holding value bytes would
  // misplace every segment.
  if (term.len() != kTermHeaderLen) {
    fatal("assertion failed: the term of a JSON path holds only its header");
  }
  term.set_field_and_type(field, TermValueType::Json);
  JsonTermWriter writer(term, expand_dots);
  // An empty path text still yields one empty segment.
  for (const auto& segment : split_json_path(path_text)) writer.push_path_segment(segment);
  return writer;
}

std::optional<Term> json_term_for_typed_text(JsonTermWriter& writer, std::string_view text) {
  // The types are tried in order: "42" is i64, "18446744073709551615" only fits u64, "1.5" and
  // "nan" are f64. Only lowercase "true" and "false" are booleans. Anything else gives none and
  // leaves the term untouched.
  if (auto date = parse_rfc3339(text)) {
    writer.set_date(*date);
  } else if (auto i = parse_i64_text(text)) {
    writer.set_i64(*i);
  } else if (auto u = parse_u64_text(text)) {
    writer.set_u64(*u);
  } else if (auto f = parse_f64_text(text)) {
    writer.set_f64(*f);
  } else if (text == "true" || text == "false") {
    writer.set_bool(text == "true");
  } else {
    return std::nullopt;
  }
  return writer.term();
}

void json_term_append_token(std::size_t prefix_len, std::vector<std::pair<std::uint64_t, Term>>& out,
                            Term& term, const tokenizer::Token& token) {
  auto& buffer = term.buffer();
  // Each token replaces the previous token's bytes after the shared prefix; the stored pair holds
  // a copy of the term.
  if (buffer.size() > prefix_len) buffer.resize(prefix_len);
  buffer.insert(buffer.end(), token.text.begin(), token.text.end());
  out.emplace_back(token.position, term);
}

std::string json_fast_field_column_name(std::string_view field_name, std::string_view path_text,
                                        bool expand_dots) {
  JsonPathWriter writer;
  // Expand dots is set after the field name, so dots in the name stay literal. With field "a.b",
  // path "c\.d" and expand on, the result is "a.b",0x01,"c",0x01,"d".
  writer.push(field_name);
  writer.set_expand_dots(expand_dots);
  for (const auto& segment : split_json_path(path_text)) writer.push(segment);
  return writer.as_str();
}

}  // namespace lumidex::schema
