// Terms: a field number and one value encoded as bytes whose bytewise order is the order
// of the values; the keys of the inverted index. Layout: field (u32 big-endian), type byte,
// value bytes. Plain values owned by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumidex/schema/date_time.hpp"
#include "lumidex/schema/field.hpp"
#include "lumidex/schema/field_type.hpp"

namespace lumidex::schema {

enum class TermValueType : std::uint8_t {
  Str = 's',
  U64 = 'u',
  I64 = 'i',
  F64 = 'f',
  Bool = 'o',
  Date = 'd',
  Facet = 'h',
  Bytes = 'b',
  Json = 'j',
  IpAddr = 'p',
};

// The term type of a field type (the ten types in the same order).
TermValueType term_value_type_of(FieldTypeKind kind);

// The type of a type byte, or none for a byte that is none of the ten codes.
std::optional<TermValueType> term_value_type_from_code(std::uint8_t code);
// "Str", "U64", ... "IpAddr".
const char* term_value_type_name(TermValueType type);

using Ipv6Addr = std::array<std::uint8_t, 16>;

// Order-preserving 64-bit forms of the value encodings.
constexpr std::uint64_t i64_to_u64(std::int64_t v) {
  return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
}
constexpr std::int64_t u64_to_i64(std::uint64_t v) {
  return static_cast<std::int64_t>(v ^ (std::uint64_t{1} << 63));
}
std::uint64_t f64_to_u64(double v);
double u64_to_f64(std::uint64_t v);

inline constexpr std::size_t kTermHeaderLen = 5;

class Term {
 public:
  // Five zero bytes: field 0 with a zero type byte, to be set before use.
  Term() : bytes_(kTermHeaderLen, 0) {}
  // Five zero bytes with room for n more.
  static Term with_capacity(std::size_t n);
  static Term from_field_u64(Field field, std::uint64_t v);
  static Term from_field_i64(Field field, std::int64_t v);
  static Term from_field_f64(Field field, double v);
  static Term from_field_bool(Field field, bool v);
  static Term from_field_date(Field field, DateTime v);
  static Term from_field_ip_addr(Field field, const Ipv6Addr& v);
  static Term from_field_text(Field field, std::string_view text);
  static Term from_field_bytes(Field field, std::span<const std::uint8_t> bytes);
  // A term of the given type whose value bytes are given as they stand.
  static Term from_field_and_value_bytes(Field field, TermValueType type,
                                         std::span<const std::uint8_t> value);
  // A term over raw bytes (header included); stops the engine when shorter than 5 bytes.
  static Term wrap(std::vector<std::uint8_t> bytes);

  // Cuts the term back to its header and writes field and type byte.
  void set_field_and_type(Field field, TermValueType type);
  void set_u64(std::uint64_t v);
  void set_i64(std::int64_t v);
  void set_f64(double v);
  void set_bool(bool v);
  void set_date(DateTime v);
  void set_ip_addr(const Ipv6Addr& v);
  void set_bytes(std::span<const std::uint8_t> bytes);
  void set_text(std::string_view text);
  // Cuts the value bytes after the first n; keeps the header.
  void truncate_value_bytes(std::size_t n);
  void append_bytes(std::span<const std::uint8_t> bytes);
  // The whole buffer, header included, writable (JSON term builders rewrite it).
  std::vector<std::uint8_t>& buffer() { return bytes_; }

  Field field() const;
  std::uint8_t type_code() const { return bytes_[4]; }
  // Stops the engine with "The term has an invalid type code" for an unknown byte.
  TermValueType typ() const;
  std::span<const std::uint8_t> value_bytes() const {
    return std::span<const std::uint8_t>(bytes_).subspan(kTermHeaderLen);
  }
  std::span<const std::uint8_t> serialized() const { return bytes_; }
  std::size_t len() const { return bytes_.size(); }

  // None for any type but Json, and for a JSON term without an end of path; otherwise the
  // type byte after the path.
  std::optional<TermValueType> json_value_type() const;

  // "Term(field=2, type=U64, 7)"; none when a JSON path is not valid UTF-8.
  std::optional<std::string> debug() const;

  auto operator<=>(const Term&) const = default;
  bool operator==(const Term&) const = default;

 private:
  explicit Term(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void cut_to_header();
  void append_u64_be(std::uint64_t v);
  std::vector<std::uint8_t> bytes_;
};

// The value text of a type byte and value bytes: "type=U64, 7"; none when a JSON path
// inside is not valid UTF-8.
std::optional<std::string> term_value_debug(TermValueType type,
                                            std::span<const std::uint8_t> value);

// A range bound.
template <typename T>
struct Bound {
  enum class Kind { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  T value{};

  static Bound included(T v) { return {Kind::Included, std::move(v)}; }
  static Bound excluded(T v) { return {Kind::Excluded, std::move(v)}; }
  static Bound unbounded() { return {}; }
  bool operator==(const Bound&) const = default;
};

// The same bound over a copy of the term's value bytes.
Bound<std::vector<std::uint8_t>> term_value_bytes_to_vec(const Bound<Term>& bound);

// The standard text form of an IPv6 address ("::1", "::ffff:1.2.3.4", "2001:db8::1").
std::string ipv6_to_string(const Ipv6Addr& addr);

// The Rust-style decimal text of a double: shortest round-trip digits without exponent,
// "1" for 1.0, "inf", "-inf", "NaN".
std::string f64_display(double v);

}  // namespace lumidex::schema
