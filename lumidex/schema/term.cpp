/*
 * Builds and inspects index terms: byte vectors holding a big-endian field number, one type-code
 * byte, then the value's bytes. Numbers, bools and dates become eight big-endian bytes, with
 * floats first mapped by f64_to_u64 so that unsigned order follows numeric order. Text, bytes and
 * IP addresses are copied as they are. Each set_* call first cuts the term back to its header, so
 * the field and type must be set before the value. term_value_debug renders a type and its value
 * bytes as readable text, recursing into a JSON term's inner value.
 */
#include "lumidex/schema/term.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "lumidex-common/debug_text.hpp"
#include "lumidex/schema/fatal.hpp"
#include "platform/text/utf8.hpp"

namespace lumidex::schema {

namespace {

// Big-endian reader used to decode numeric values for debug output; p must point at 8 readable
// bytes.
std::uint64_t load_u64_be(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

std::string_view as_sv(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

bool is_utf8(std::span<const std::uint8_t> b) { return platform::text::is_valid_utf8(as_sv(b)); }

}  // namespace

// Maps a type-code character back to its type. Any other byte gives nullopt, which typ() and
// json_value_type() turn into a fatal error.
std::optional<TermValueType> term_value_type_from_code(std::uint8_t code) {
  switch (code) {
    case 's': return TermValueType::Str;
    case 'u': return TermValueType::U64;
    case 'i': return TermValueType::I64;
    case 'f': return TermValueType::F64;
    case 'o': return TermValueType::Bool;
    case 'd': return TermValueType::Date;
    case 'h': return TermValueType::Facet;
    case 'b': return TermValueType::Bytes;
    case 'j': return TermValueType::Json;
    case 'p': return TermValueType::IpAddr;
    default: return std::nullopt;
  }
}

// Indexes this table by kind's ordinal, so FieldTypeKind's order must match these ten entries and
// kind must be below 10.
TermValueType term_value_type_of(FieldTypeKind kind) {
  static constexpr TermValueType kTypes[] = {
      TermValueType::Str,   TermValueType::U64,   TermValueType::I64,  TermValueType::F64,
      TermValueType::Bool,  TermValueType::Date,  TermValueType::Facet, TermValueType::Bytes,
      TermValueType::Json,  TermValueType::IpAddr};
  return kTypes[static_cast<std::size_t>(kind)];
}

const char* term_value_type_name(TermValueType type) {
  switch (type) {
    case TermValueType::Str: return "Str";
    case TermValueType::U64: return "U64";
    case TermValueType::I64: return "I64";
    case TermValueType::F64: return "F64";
    case TermValueType::Bool: return "Bool";
    case TermValueType::Date: return "Date";
    case TermValueType::Facet: return "Facet";
    case TermValueType::Bytes: return "Bytes";
    case TermValueType::Json: return "Json";
    case TermValueType::IpAddr: return "IpAddr";
  }
  return "";
}

// Non-negative values get the sign bit set and negative values have all bits inverted. For
// example, 1.0 (0x3FF0000000000000) becomes 0xBFF0000000000000, -1.0 becomes 0x400FFFFFFFFFFFFF,
// and -0.0 maps to 0x7FFFFFFFFFFFFFFF, just below +0.0 at 0x8000000000000000.
std::uint64_t f64_to_u64(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return (bits & kSign) == 0 ? bits | kSign : ~bits;
}

// Inverse of f64_to_u64: a set top bit means the source was non-negative, so that bit is cleared;
// otherwise all bits are inverted back.
double u64_to_f64(std::uint64_t v) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return std::bit_cast<double>((v & kSign) != 0 ? v & ~kSign : ~v);
}

// The header bytes are zeroed, and room is reserved for n value bytes beyond them.
Term Term::with_capacity(std::size_t n) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kTermHeaderLen + n);
  bytes.resize(kTermHeaderLen, 0);
  return Term(std::move(bytes));
}

// Shorter input ends the process through fatal rather than returning an error.
Term Term::wrap(std::vector<std::uint8_t> bytes) {
  if (bytes.size() < kTermHeaderLen) fatal("assertion failed: a term holds at least 5 bytes");
  return Term(std::move(bytes));
}

Term Term::from_field_u64(Field field, std::uint64_t v) {
  Term t = with_capacity(8);
  t.set_field_and_type(field, TermValueType::U64);
  t.set_u64(v);
  return t;
}

Term Term::from_field_i64(Field field, std::int64_t v) {
  Term t = with_capacity(8);
  t.set_field_and_type(field, TermValueType::I64);
  t.set_i64(v);
  return t;
}

Term Term::from_field_f64(Field field, double v) {
  Term t = with_capacity(8);
  t.set_field_and_type(field, TermValueType::F64);
  t.set_f64(v);
  return t;
}

// A bool takes a full 8-byte value, 0 or 1, like the other numeric types.
Term Term::from_field_bool(Field field, bool v) {
  Term t = with_capacity(8);
  t.set_field_and_type(field, TermValueType::Bool);
  t.set_bool(v);
  return t;
}

Term Term::from_field_date(Field field, DateTime v) {
  Term t = with_capacity(8);
  t.set_field_and_type(field, TermValueType::Date);
  t.set_date(v);
  return t;
}

Term Term::from_field_ip_addr(Field field, const Ipv6Addr& v) {
  Term t = with_capacity(16);
  t.set_field_and_type(field, TermValueType::IpAddr);
  t.set_ip_addr(v);
  return t;
}

Term Term::from_field_text(Field field, std::string_view text) {
  Term t = with_capacity(text.size());
  t.set_field_and_type(field, TermValueType::Str);
  t.set_text(text);
  return t;
}

Term Term::from_field_bytes(Field field, std::span<const std::uint8_t> bytes) {
  Term t = with_capacity(bytes.size());
  t.set_field_and_type(field, TermValueType::Bytes);
  t.set_bytes(bytes);
  return t;
}

// The value bytes are copied as given, so the caller must supply them already in the encoding that
// type expects.
Term Term::from_field_and_value_bytes(Field field, TermValueType type,
                                      std::span<const std::uint8_t> value) {
  Term t = with_capacity(value.size());
  t.set_field_and_type(field, type);
  t.set_bytes(value);
  return t;
}

// Every setter calls this first and drops any previous value, so setting a value replaces it. A
// term shorter than the header is fatal.
void Term::cut_to_header() {
  if (bytes_.size() < kTermHeaderLen) fatal("assertion failed: a term holds at least 5 bytes");
  bytes_.resize(kTermHeaderLen);
}

// Because this cuts to the header, calling it after a value was set discards the value. The
// enumerator's value is written as the code byte, so for typ() to read it back, each enumerator
// must equal the code that term_value_type_from_code maps to it.
void Term::set_field_and_type(Field field, TermValueType type) {
  cut_to_header();
  bytes_[0] = static_cast<std::uint8_t>(field.id >> 24);
  bytes_[1] = static_cast<std::uint8_t>(field.id >> 16);
  bytes_[2] = static_cast<std::uint8_t>(field.id >> 8);
  bytes_[3] = static_cast<std::uint8_t>(field.id);
  bytes_[4] = static_cast<std::uint8_t>(type);
}

void Term::append_u64_be(std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) {
    bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

void Term::set_u64(std::uint64_t v) {
  cut_to_header();
  append_u64_be(v);
}

void Term::set_i64(std::int64_t v) { set_u64(i64_to_u64(v)); }
void Term::set_f64(double v) { set_u64(f64_to_u64(v)); }
void Term::set_bool(bool v) { set_u64(v ? 1 : 0); }
// The nanoseconds of the date's truncate_to_seconds() result are encoded as an i64.
void Term::set_date(DateTime v) { set_i64(v.truncate_to_seconds().nanos); }

void Term::set_ip_addr(const Ipv6Addr& v) {
  cut_to_header();
  bytes_.insert(bytes_.end(), v.begin(), v.end());
}

void Term::set_bytes(std::span<const std::uint8_t> bytes) {
  cut_to_header();
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void Term::set_text(std::string_view text) {
  set_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Keeps at most n value bytes; a term that is already that short is left as it is.
void Term::truncate_value_bytes(std::size_t n) {
  if (bytes_.size() > kTermHeaderLen + n) bytes_.resize(kTermHeaderLen + n);
}

// Unlike set_bytes, this appends after any existing value without cutting back to the header.
void Term::append_bytes(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

// Reads the four header bytes big-endian, mirroring set_field_and_type.
Field Term::field() const {
  return Field((std::uint32_t{bytes_[0]} << 24) | (std::uint32_t{bytes_[1]} << 16) |
               (std::uint32_t{bytes_[2]} << 8) | std::uint32_t{bytes_[3]});
}

TermValueType Term::typ() const {
  auto t = term_value_type_from_code(type_code());
  if (!t) fatal("The term has an invalid type code");
  return *t;
}

// JSON value bytes are a path, a 0 byte, an inner type code, then the inner value. No 0 byte gives
// nullopt, and a 0 byte with nothing after it is fatal. For example, path "a", 0, 'u' and 8 bytes
// gives U64.
std::optional<TermValueType> Term::json_value_type() const {
  if (typ() != TermValueType::Json) return std::nullopt;
  const auto value = value_bytes();
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(value.data(), 0, value.size()));
  if (end == nullptr) return std::nullopt;
  const std::size_t at = static_cast<std::size_t>(end - value.data()) + 1;
  if (at >= value.size()) fatal("The term has an invalid type code");
  auto t = term_value_type_from_code(value[at]);
  if (!t) fatal("The term has an invalid type code");
  return t;
}

// NaN and the infinities get fixed words. Other values use fixed notation with no exponent, so
// 1e20 prints as 100000000000000000000.
std::string f64_display(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Segments are big-endian byte pairs. An address whose first 80 bits are zero and whose next 16
// are FFFF prints in dotted IPv4 form after ::ffff:.
std::string ipv6_to_string(const Ipv6Addr& a) {
  std::uint16_t seg[8];
  for (int i = 0; i < 8; ++i) seg[i] = static_cast<std::uint16_t>((a[2 * i] << 8) | a[2 * i + 1]);
  const bool mapped = seg[0] == 0 && seg[1] == 0 && seg[2] == 0 && seg[3] == 0 &&
                      seg[4] == 0 && seg[5] == 0xFFFF;
  if (mapped) {
    return "::ffff:" + std::to_string(a[12]) + "." + std::to_string(a[13]) + "." +
           std::to_string(a[14]) + "." + std::to_string(a[15]);
  }
  // Finds the longest run of zero segments; the strict comparison keeps the first of several
  // equally long runs.
  int best_start = 0, best_len = 0, cur_start = 0, cur_len = 0;
  for (int i = 0; i < 8; ++i) {
    if (seg[i] == 0) {
      if (cur_len == 0) cur_start = i;
      ++cur_len;
      if (cur_len > best_len) {
        best_len = cur_len;
        best_start = cur_start;
      }
    } else {
      cur_len = 0;
    }
  }
  // Lowercase hex without leading zeros, so 0x0DB8 prints as db8.
  auto hex = [](std::uint16_t v) {
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    return std::string(buf, r.ptr);
  };
  auto join = [&](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) {
      if (i > from) s += ':';
      s += hex(seg[i]);
    }
    return s;
  };
  // Only runs of two or more segments are shortened to ::. For example, 2001:db8:0:0:1:0:0:1 has
  // two runs of length 2 and becomes 2001:db8::1:0:0:1; an all-zero address becomes ::.
  if (best_len > 1) return join(0, best_start) + "::" + join(best_start + best_len, 8);
  return join(0, 8);
}

// Returns nullopt only when a JSON path, at any nesting depth, is not UTF-8. For other types, a
// value of the wrong size or invalid text appends nothing after "type=<name>, ", and the text is
// still returned.
std::optional<std::string> term_value_debug(TermValueType type,
                                            std::span<const std::uint8_t> value) {
  std::string out = "type=";
  out += term_value_type_name(type);
  out += ", ";
  switch (type) {
    case TermValueType::Str:
      if (is_utf8(value)) out += common::debug_quoted(as_sv(value));
      break;
    case TermValueType::U64:
      if (value.size() == 8) out += std::to_string(load_u64_be(value.data()));
      break;
    case TermValueType::I64:
      if (value.size() == 8) out += std::to_string(u64_to_i64(load_u64_be(value.data())));
      break;
    case TermValueType::F64:
      if (value.size() == 8) out += f64_display(u64_to_f64(load_u64_be(value.data())));
      break;
    case TermValueType::Bool:
      if (value.size() == 8) out += load_u64_be(value.data()) != 0 ? "true" : "false";
      break;
    case TermValueType::Date:
      if (value.size() == 8) {
        out += format_rfc3339(DateTime{u64_to_i64(load_u64_be(value.data()))});
      }
      break;
    case TermValueType::IpAddr:
      if (value.size() == 16) {
        Ipv6Addr a;
        std::memcpy(a.data(), value.data(), 16);
        out += ipv6_to_string(a);
      }
      break;
    case TermValueType::Bytes: {
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(value[i]);
      }
      out += ']';
      break;
    }
    case TermValueType::Facet:
      // Facet segments are separated by 0 bytes. Each segment is printed after a '/', with any
      // backslash or '/' inside it escaped by a backslash, so the bytes a, 0, b/c give
      // Facet(/a/b\/c).
      if (is_utf8(value)) {
        out += "Facet(";
        std::string_view path = as_sv(value);
        std::size_t start = 0;
        while (true) {
          const std::size_t end = path.find('\0', start);
          const std::string_view segment =
              path.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                               : end - start);
          out += '/';
          for (char c : segment) {
            if (c == '\\' || c == '/') out += '\\';
            out += c;
          }
          if (end == std::string_view::npos) break;
          start = end + 1;
        }
        out += ')';
      }
      break;
    case TermValueType::Json: {
      const auto* end =
          static_cast<const std::uint8_t*>(std::memchr(value.data(), 0, value.size()));
      // A JSON value with no 0 byte keeps only the type prefix.
      if (end == nullptr) break;
      const std::size_t path_len = static_cast<std::size_t>(end - value.data());
      const auto path = value.first(path_len);
      if (!is_utf8(path)) return std::nullopt;
      out += "path=";
      // Path segments separated by the byte 0x01 are shown joined with dots.
      for (char c : as_sv(path)) out += c == '\x01' ? '.' : c;
      out += ", ";
      const auto rest = value.subspan(path_len + 1);
      // A path with no type code after its terminator is fatal, as in json_value_type().
      if (rest.empty()) fatal("The term has an invalid type code");
      auto inner_type = term_value_type_from_code(rest[0]);
      if (!inner_type) fatal("The term has an invalid type code");
      auto inner = term_value_debug(*inner_type, rest.subspan(1));
      if (!inner) return std::nullopt;
      out += *inner;
      break;
    }
  }
  return out;
}

// Gives text such as "Term(field=3, type=U64, 7)", or nullopt whenever term_value_debug does.
std::optional<std::string> Term::debug() const {
  auto value = term_value_debug(typ(), value_bytes());
  if (!value) return std::nullopt;
  return "Term(field=" + std::to_string(field().id) + ", " + *value + ")";
}

// Copies only the value bytes, dropping the header, and keeps the bound's kind; an unbounded bound
// copies nothing.
Bound<std::vector<std::uint8_t>> term_value_bytes_to_vec(const Bound<Term>& bound) {
  using B = Bound<std::vector<std::uint8_t>>;
  auto copy = [&] {
    const auto v = bound.value.value_bytes();
    return std::vector<std::uint8_t>(v.begin(), v.end());
  };
  switch (bound.kind) {
    case Bound<Term>::Kind::Included: return B::included(copy());
    case Bound<Term>::Kind::Excluded: return B::excluded(copy());
    case Bound<Term>::Kind::Unbounded: break;
  }
  return B::unbounded();
}

}  // namespace lumidex::schema
