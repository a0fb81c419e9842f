// Strict decoding of records from JSON text or from a parsed value.
//
// A record is declared once, field by field, and decoded from either source:
//
//   struct GrepArg {
//     std::string path, pattern;
//     std::optional<std::uint64_t> max_matches;
//     bool invert = false;
//     static const json::RecordSpec<GrepArg>& json_record() {
//       static const auto spec = json::RecordSpec<GrepArg>("GrepArg")
//           .required("path", &GrepArg::path)
//           .required("pattern", &GrepArg::pattern)
//           .optional("max_matches", &GrepArg::max_matches)
//           .defaulted("invert_match", &GrepArg::invert);
//       return spec;
//     }
//   };
//   Result<GrepArg> a = json::decode_text<GrepArg>(R"({"path":"/a"})");
//   a.error().text()   // "missing field `pattern` at line 1 column 13"
//   Result<GrepArg> b = json::decode_value<GrepArg>(arguments);  // errors without a place
//
// Rules (the wording of every message is in messages.hpp):
//  - a record is an object, or an array of its fields in declaration order (positional
//    form; missing trailing fields take their default only when declared defaulted(),
//    else "invalid length N, expected struct X with M elements"; extra ones are
//    "trailing characters" in a text);
//  - members are read in the order of the source; the first fault met is reported; missing
//    required fields only after the whole object, the first in declaration order;
//  - a field's key (or alias) given twice: "duplicate field `key`";
//  - unknown keys are skipped, or refused with deny_unknown_fields();
//  - anything else than an object or array: "invalid type: ..., expected struct X".
// Field types: std::string, bool, integers ("u8".."u64", "i8".."i64"), double ("f64"),
// float ("f32"), std::optional<T> (null gives nullopt), std::vector<T> ("a sequence"),
// boost::json::value, Node, and records (a type with a static json_record()), or a
// decoder of one's own given as the last argument of required/optional/defaulted.
//
// A decoder of one's own returns the errors it builds as Error::data(...) without a place:
// the enclosing object or array places them after its closing bracket when that follows
// directly (as alternatives of an untagged value are reported); r.locate(e) places one
// right after the value just read instead (as a value out of range is reported).
// Text sources read as they go: a decoder cannot read a value twice; read_node() it and
// decode the Node (decode_node) as many times as needed.
//
// Thread-safety: a RecordSpec is immutable once built; decoding may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "platform/json/error.hpp"
#include "platform/json/messages.hpp"
#include "platform/json/node.hpp"
#include "platform/json/node_reader.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/text_reader.hpp"

namespace platform::json {

// Decode<T>::read(Reader&) -> Result<T>. Specialise it for types of one's own, or give the
// type a static json_record().
template <class T, class Enable = void>
struct Decode;

namespace detail {

// Unsigned and signed integers by their range; the expected text is Rust-style ("u32").
Result<std::uint64_t> read_unsigned(Reader& r, std::uint64_t max, std::string_view expected);
Result<std::int64_t> read_signed(Reader& r, std::int64_t min, std::int64_t max, std::string_view expected);
Result<double> read_float(Reader& r, std::string_view expected);

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class T, class = void>
struct has_json_record : std::false_type {};
template <class T>
struct has_json_record<T, std::void_t<decltype(T::json_record())>> : std::true_type {};

// The field table behind RecordSpec, free of the record type.
struct FieldDef {
  enum class Presence : std::uint8_t { Required, Optional, Defaulted };
  std::string key;
  std::vector<std::string> aliases;
  Presence presence = Presence::Required;
  std::function<Status(Reader&, void*)> read;   // decodes the value into the record
  std::function<void(void*)> fill;              // the value of an absent Optional/Defaulted field
};

struct RecordDef {
  std::string expecting;  // "struct X"
  bool deny_unknown = false;
  std::vector<FieldDef> fields;
};

Status read_record(Reader& r, const RecordDef& def, void* record);

}  // namespace detail

template <class T>
class RecordSpec {
 public:
  // name: the record's name in messages ("struct <name>").
  explicit RecordSpec(std::string_view name) { def_.expecting = "struct " + std::string(name); }

  // Replaces the whole "struct X" text (e.g. "struct variant ClientMsg::Say").
  RecordSpec& expecting(std::string text) {
    def_.expecting = std::move(text);
    return *this;
  }
  RecordSpec& deny_unknown_fields() {
    def_.deny_unknown = true;
    return *this;
  }

  // Absent in either form: "missing field `key`". A decoder of one's own may be given as
  // the last argument: Result<M>(Reader&).
  template <class M>
  RecordSpec& required(std::string key, M T::*member) {
    return required(std::move(key), member, [](Reader& r) { return Decode<M>::read(r); });
  }
  template <class M, class F>
  RecordSpec& required(std::string key, M T::*member, F decoder) {
    add(std::move(key), member, detail::FieldDef::Presence::Required, nullptr, std::move(decoder));
    return *this;
  }
  // Absent from an object, or null: nullopt. Absent from the positional form: an error.
  // The decoder, if given, reads the value inside the optional.
  template <class M>
  RecordSpec& optional(std::string key, std::optional<M> T::*member) {
    return optional(std::move(key), member, [](Reader& r) { return Decode<M>::read(r); });
  }
  template <class M, class F>
  RecordSpec& optional(std::string key, std::optional<M> T::*member, F decoder) {
    auto read = [decoder = std::move(decoder)](Reader& r) -> Result<std::optional<M>> {
      auto kind = r.peek();
      if (kind && *kind == Kind::Null) {
        if (auto st = r.read_null("unit"); !st) return fail(std::move(st.error()));
        return std::optional<M>{};
      }
      auto v = decoder(r);
      if (!v) return fail(std::move(v.error()));
      return std::optional<M>(std::move(*v));
    };
    add(std::move(key), member, detail::FieldDef::Presence::Optional,
        [member](void* rec) { static_cast<T*>(rec)->*member = std::nullopt; }, std::move(read));
    return *this;
  }
  // Absent in either form: the given value.
  template <class M, class V = M>
  RecordSpec& defaulted(std::string key, M T::*member, V value = V{}) {
    return defaulted(std::move(key), member, std::move(value), [](Reader& r) { return Decode<M>::read(r); });
  }
  template <class M, class V, class F>
  RecordSpec& defaulted(std::string key, M T::*member, V value, F decoder) {
    M fallback(std::move(value));
    add(std::move(key), member, detail::FieldDef::Presence::Defaulted,
        [member, fallback](void* rec) { static_cast<T*>(rec)->*member = fallback; }, std::move(decoder));
    return *this;
  }
  // Another key for the last field; messages name the first key.
  RecordSpec& alias(std::string key) {
    def_.fields.back().aliases.push_back(std::move(key));
    return *this;
  }

  Result<T> read(Reader& r) const {
    T out{};
    auto st = detail::read_record(r, def_, &out);
    if (!st) return fail(std::move(st.error()));
    return out;
  }

  const std::string& expecting_text() const { return def_.expecting; }

 private:
  template <class M, class F>
  void add(std::string key, M T::*member, detail::FieldDef::Presence presence, std::function<void(void*)> fill,
           F decoder) {
    detail::FieldDef f;
    f.key = std::move(key);
    f.presence = presence;
    f.fill = std::move(fill);
    f.read = [member, decoder = std::move(decoder)](Reader& r, void* rec) -> Status {
      auto v = decoder(r);
      if (!v) return fail(std::move(v.error()));
      static_cast<T*>(rec)->*member = std::move(*v);
      return {};
    };
    def_.fields.push_back(std::move(f));
  }

  detail::RecordDef def_;
};

// ---- Decoders of the common types ----

template <>
struct Decode<std::string> {
  static Result<std::string> read(Reader& r) { return r.read_string("a string"); }
};
template <>
struct Decode<bool> {
  static Result<bool> read(Reader& r) { return r.read_bool("a boolean"); }
};
template <class T>
struct Decode<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Result<T> read(Reader& r) {
    if constexpr (std::is_signed_v<T>) {
      auto v = detail::read_signed(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                   detail::integer_name<T>());
      if (!v) return fail(std::move(v.error()));
      return static_cast<T>(*v);
    } else {
      auto v = detail::read_unsigned(r, std::numeric_limits<T>::max(), detail::integer_name<T>());
      if (!v) return fail(std::move(v.error()));
      return static_cast<T>(*v);
    }
  }
};
template <>
struct Decode<double> {
  static Result<double> read(Reader& r) { return detail::read_float(r, "f64"); }
};
template <>
struct Decode<float> {
  static Result<float> read(Reader& r) {
    auto v = detail::read_float(r, "f32");
    if (!v) return fail(std::move(v.error()));
    // Beyond the range of a float the value saturates to an infinity.
    if (*v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (*v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(*v);
  }
};
template <>
struct Decode<boost::json::value> {
  static Result<boost::json::value> read(Reader& r) { return r.read_value(); }
};
template <>
struct Decode<Node> {
  static Result<Node> read(Reader& r) { return r.read_node(); }
};
template <class T>
struct Decode<std::optional<T>> {
  static Result<std::optional<T>> read(Reader& r) {
    auto k = r.peek();
    if (k && *k == Kind::Null) {
      auto st = r.read_null("unit");
      if (!st) return fail(std::move(st.error()));
      return std::optional<T>{};
    }
    auto v = Decode<T>::read(r);
    if (!v) return fail(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
};

// Reads an array element by element: each(reader, index) reads one element. Anything but
// an array fails with invalid_type(expected).
Status read_array(Reader& r, std::string_view expected, const std::function<Status(Reader&, std::size_t)>& each);
// Reads an object member by member: each(reader, key) must read the member's value (or
// r.skip() it); after the closing brace, at_end() runs (its errors are placed after the
// object in a text). Anything but an object fails with invalid_type(expected).
Status read_object(Reader& r, std::string_view expected,
                   const std::function<Status(Reader&, const std::string&)>& each,
                   const std::function<Status()>& at_end = {});

template <class T>
struct Decode<std::vector<T>> {
  static Result<std::vector<T>> read(Reader& r) {
    std::vector<T> out;
    auto st = read_array(r, "a sequence", [&out](Reader& rr, std::size_t) -> Status {
      auto v = Decode<T>::read(rr);
      if (!v) return fail(std::move(v.error()));
      out.push_back(std::move(*v));
      return {};
    });
    if (!st) return fail(std::move(st.error()));
    return out;
  }
};
template <class T>
struct Decode<T, std::enable_if_t<detail::has_json_record<T>::value>> {
  static Result<T> read(Reader& r) { return T::json_record().read(r); }
};

// ---- Entry points ----

// Decodes a whole text: the value, then only white space ("trailing characters").
template <class T, class F>
Result<T> decode_text_with(std::string_view text, F&& read) {
  TextReader r(text);
  Result<T> v = read(r);
  if (!v) return v;
  auto end = r.finish();
  if (!end) return fail(std::move(end.error()));
  return v;
}
template <class T>
Result<T> decode_text(std::string_view text) {
  return decode_text_with<T>(text, [](Reader& r) { return Decode<T>::read(r); });
}
template <class T>
Result<T> decode_text(std::string_view text, const RecordSpec<T>& spec) {
  return decode_text_with<T>(text, [&spec](Reader& r) { return spec.read(r); });
}

// Decodes a parsed value (object members in ascending key order, no places).
template <class T, class F>
Result<T> decode_value_with(const boost::json::value& v, F&& read) {
  Node root = node_from_value(v);
  NodeReader r(root, NodeReader::Source::Value);
  return read(r);
}
template <class T>
Result<T> decode_value(const boost::json::value& v) {
  return decode_value_with<T>(v, [](Reader& r) { return Decode<T>::read(r); });
}
template <class T>
Result<T> decode_value(const boost::json::value& v, const RecordSpec<T>& spec) {
  return decode_value_with<T>(v, [&spec](Reader& r) { return spec.read(r); });
}

// Decodes a buffered Node (as read by Reader::read_node) with the buffered-value rules.
template <class T, class F>
Result<T> decode_node_with(const Node& n, F&& read) {
  NodeReader r(n, NodeReader::Source::Buffered);
  return read(r);
}
template <class T>
Result<T> decode_node(const Node& n) {
  return decode_node_with<T>(n, [](Reader& r) { return Decode<T>::read(r); });
}

}  // namespace platform::json
