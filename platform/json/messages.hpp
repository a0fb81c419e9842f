// Message texts of the decoder family, shared by the JSON decoder and by other readers
// that report in the same words (the TOML configuration loader, form decoders).
//
//   invalid_type(Found::floating(2.5), "u64") == "invalid type: floating point `2.5`, expected u64"
//   unknown_field("a", {"content"})            == "unknown field `a`, expected `content`"
//   one_of({"a", "b", "c"})                    == "one of `a`, `b`, `c`"
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::json {

// What was met where something else was expected.
struct Found {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Sequence, Map, Unit, Other };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string text;  // the string met, or the whole description for Other

  static Found null() { return {}; }
  static Found boolean_value(bool b);
  static Found unsigned_integer(std::uint64_t v);
  static Found signed_integer(std::int64_t v);
  static Found floating(double v);
  static Found string(std::string_view s);
  static Found sequence();
  static Found map();
  static Found unit();  // "unit value"
  static Found other(std::string_view description);

  // "null", "boolean `true`", "integer `-1`", "floating point `2.5`", "string \"x\"",
  // "sequence", "map".
  std::string describe() const;
};

// The shortest decimal text that reads back as v, laid out as this system's JSON writer
// writes numbers: "1.0", "2.5", "0.001", "1e-7", "1.5e300", "1e16"; "NaN", "inf", "-inf"
// for the non-finite values (the writer itself turns those into null).
std::string format_double(double v);

// s between double quotes, with quotes, backslashes and control characters escaped by a
// backslash ("\n", "\t", "\r", "\0", other ones as "\u{1b}").
std::string quote_debug(std::string_view s);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`" (empty list: "").
std::string one_of(std::span<const std::string_view> names);
std::string one_of(std::initializer_list<std::string_view> names);

std::string invalid_type(const Found& found, std::string_view expected);
std::string invalid_value(const Found& found, std::string_view expected);
std::string invalid_length(std::uint64_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown field `x`, expected `a` or `b`"; with no names: "unknown field `x`, there are no fields".
std::string unknown_field(std::string_view name, std::span<const std::string_view> expected);
std::string unknown_field(std::string_view name, std::initializer_list<std::string_view> expected);
// "unknown variant `x`, expected one of ..."; with no names: ", there are no variants".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected);
std::string unknown_variant(std::string_view name, std::initializer_list<std::string_view> expected);
// "data did not match any variant of untagged enum X"
std::string untagged_no_match(std::string_view enum_name);
// "struct X with 3 elements" / "struct X with 1 element"
std::string with_elements(std::string_view expecting, std::uint64_t count);

}  // namespace platform::json
