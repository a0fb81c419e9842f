/*
 * Builds the decoder message texts. Found records the kind of value that was met, and describe()
 * turns it into words, using format_double for floats and quote_debug for strings. The invalid_*,
 * field and variant helpers put that description, or a name list from one_of, into fixed
 * sentences. Each function returns a new string and keeps no state between calls.
 */
#include "platform/json/messages.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text/utf8.hpp"

namespace platform::json {

// Each factory sets kind plus only the field that describe() reads for that kind; the other fields
// keep their defaults.
Found Found::boolean_value(bool b) {
  Found f;
  f.kind = Kind::Bool;
  f.boolean = b;
  return f;
}
Found Found::unsigned_integer(std::uint64_t v) {
  Found f;
  f.kind = Kind::Unsigned;
  f.unsigned_value = v;
  return f;
}
Found Found::signed_integer(std::int64_t v) {
  Found f;
  f.kind = Kind::Signed;
  f.signed_value = v;
  return f;
}
Found Found::floating(double v) {
  Found f;
  f.kind = Kind::Float;
  f.float_value = v;
  return f;
}
Found Found::string(std::string_view s) {
  Found f;
  f.kind = Kind::String;
  f.text = std::string(s);
  return f;
}
Found Found::sequence() {
  Found f;
  f.kind = Kind::Sequence;
  return f;
}
Found Found::map() {
  Found f;
  f.kind = Kind::Map;
  return f;
}
Found Found::unit() {
  Found f;
  f.kind = Kind::Unit;
  return f;
}
Found Found::other(std::string_view description) {
  Found f;
  f.kind = Kind::Other;
  f.text = std::string(description);
  return f;
}

// Strings go through quote_debug, so a string holding a line feed is described with the line feed
// shown as \n between double quotes.
std::string Found::describe() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(unsigned_value) + "`";
    case Kind::Signed: return "integer `" + std::to_string(signed_value) + "`";
    case Kind::Float: return "floating point `" + format_double(float_value) + "`";
    case Kind::String: return "string " + quote_debug(text);
    case Kind::Sequence: return "sequence";
    case Kind::Map: return "map";
    case Kind::Unit: return "unit value";
    case Kind::Other: return text;
  }
  return text;
}

std::string format_double(double v) {
  // Non-finite values and zero are handled first because the digit layout below assumes a finite
  // nonzero value; zero keeps its sign, as in -0.0.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]x.
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back to v, for example
  // 2.5e+00 for 2.5 and 1e-03 for 0.001; 64 bytes hold any such double.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // The mantissa digits without the point become digits, and the exponent after 'e' becomes exp10;
  // a leading '+' is skipped because from_chars does not accept it.
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);

  // The layout: kk is the place of the decimal point counted from the first digit.
  const int length = static_cast<int>(digits.size());
  // kk is where the point falls after the first digit, and k is how many zeros pad the digits to
  // reach it; for 2.5, digits is 25, exp10 is 0, kk is 1 and k is -1.
  const int kk = exp10 + 1;
  const int k = kk - length;
  // Whole numbers with up to 16 integer digits: 1 gives 1.0 and 1500 gives 1500.0, while 1e16 has
  // kk 17 and falls to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

namespace {

// Characters that a debug quote writes as \u{..}: controls, format characters, separators
// other than the space, private use and non-characters, and the common combining marks
// (which would join the quote). Unassigned code points are written as they are.
bool needs_unicode_escape(char32_t c) {
  // C0 controls, DEL, the C1 controls and the no-break space are escaped; the next test then lets
  // everything else below U+00AD through unescaped.
  if (c < 0x20 || (c >= 0x7f && c <= 0xa0)) return true;
  if (c < 0xad) return false;
  // Inclusive code point ranges in ascending order; the loop depends on that order to stop at the
  // first range that starts above c.
  static constexpr char32_t ranges[][2] = {
      {0x00ad, 0x00ad},   {0x0300, 0x036f},   {0x0483, 0x0489},   {0x0591, 0x05bd},   {0x0600, 0x0605},
      {0x0610, 0x061a},   {0x061c, 0x061c},   {0x064b, 0x065f},   {0x0670, 0x0670},   {0x06d6, 0x06dd},
      {0x06df, 0x06e4},   {0x070f, 0x070f},   {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x1680, 0x1680},
      {0x180e, 0x180e},   {0x1ab0, 0x1aff},   {0x1dc0, 0x1dff},   {0x2000, 0x200f},   {0x2028, 0x202f},
      {0x205f, 0x2064},   {0x2066, 0x206f},   {0x20d0, 0x20f0},   {0x3000, 0x3000},   {0xd800, 0xf8ff},
      {0xfe00, 0xfe0f},   {0xfe20, 0xfe2f},   {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0xfffe, 0xffff},
      {0x110bd, 0x110bd}, {0x110cd, 0x110cd}, {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
      {0xe0001, 0xe0001}, {0xe0020, 0xe007f}, {0xe0100, 0xe01ef}, {0xf0000, 0x10ffff}};
  for (const auto& r : ranges) {
    if (c < r[0]) return false;
    if (c <= r[1]) return true;
  }
  return false;
}

}  // namespace

std::string quote_debug(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const text::DecodedChar d = text::decode_char(s, i);
    if (!d.valid) {  // not UTF-8: each byte shown as the replacement character
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const char32_t c = d.scalar;
    const std::size_t len = d.length;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (needs_unicode_escape(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          // Printable characters are copied as their original bytes from s, not re-encoded from
          // the scalar.
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

// A list of one or two names gets no "one of" prefix; three or more are all listed, separated by
// commas, with no "or" before the last.
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.empty()) return out;
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

std::string one_of(std::initializer_list<std::string_view> names) {
  return one_of(std::span<const std::string_view>(names.begin(), names.size()));
}

std::string invalid_type(const Found& found, std::string_view expected) {
  return "invalid type: " + found.describe() + ", expected " + std::string(expected);
}

std::string invalid_value(const Found& found, std::string_view expected) {
  return "invalid value: " + found.describe() + ", expected " + std::string(expected);
}

std::string invalid_length(std::uint64_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

// An empty list is reported as "there are no fields" and not as "expected" followed by the empty
// one_of text.
std::string unknown_field(std::string_view name, std::span<const std::string_view> expected) {
  std::string out = "unknown field `" + std::string(name) + "`, ";
  if (expected.empty()) return out + "there are no fields";
  return out + "expected " + one_of(expected);
}

std::string unknown_field(std::string_view name, std::initializer_list<std::string_view> expected) {
  return unknown_field(name, std::span<const std::string_view>(expected.begin(), expected.size()));
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  std::string out = "unknown variant `" + std::string(name) + "`, ";
  if (expected.empty()) return out + "there are no variants";
  return out + "expected " + one_of(expected);
}

std::string unknown_variant(std::string_view name, std::initializer_list<std::string_view> expected) {
  return unknown_variant(name, std::span<const std::string_view>(expected.begin(), expected.size()));
}

std::string untagged_no_match(std::string_view enum_name) {
  return "data did not match any variant of untagged enum " + std::string(enum_name);
}

// A count of 1 takes the singular: with_elements("tuple", 1) gives "tuple with 1 element", while 0
// takes the plural.
std::string with_elements(std::string_view expecting, std::uint64_t count) {
  return std::string(expecting) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

}  // namespace platform::json
