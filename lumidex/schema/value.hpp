// Document values: one of thirteen kinds, owning its payload, with arrays and objects of
// further values; the conversion from parsed JSON; and the borrowed view through which
// consumers walk a value without copying. Plain values; one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/fwd.hpp>

#include "lumidex/schema/date_time.hpp"
#include "lumidex/schema/facet.hpp"
#include "lumidex/schema/term.hpp"
#include "lumidex/tokenizer/pre_tokenized.hpp"

namespace lumidex::schema {

enum class ValueKind : std::uint8_t {
  Null,
  Str,
  PreTokStr,
  U64,
  I64,
  F64,
  Bool,
  Date,
  Facet,
  Bytes,
  Array,
  Object,
  IpAddr,
};

class OwnedValue;
using ValueArray = std::vector<OwnedValue>;
// Keys in ascending byte order, one value per key.
using ValueObject = std::map<std::string, OwnedValue>;

struct NullValue {
  bool operator==(const NullValue&) const = default;
};
struct BytesValue {
  std::vector<std::uint8_t> bytes;
  bool operator==(const BytesValue&) const = default;
};
struct IpAddrValue {
  Ipv6Addr addr{};
  bool operator==(const IpAddrValue&) const = default;
};

class OwnedValue {
 public:
  OwnedValue() = default;  // Null
  static OwnedValue null() { return {}; }
  static OwnedValue from_str(std::string_view text) { return OwnedValue(std::in_place, std::string(text)); }
  static OwnedValue from_string(std::string text) { return OwnedValue(std::in_place, std::move(text)); }
  static OwnedValue from_pre_tokenized(tokenizer::PreTokenizedString v) {
    return OwnedValue(std::in_place, std::move(v));
  }
  static OwnedValue from_u64(std::uint64_t v) { return OwnedValue(std::in_place, v); }
  static OwnedValue from_i64(std::int64_t v) { return OwnedValue(std::in_place, v); }
  static OwnedValue from_f64(double v) { return OwnedValue(std::in_place, v); }
  static OwnedValue from_bool(bool v) { return OwnedValue(std::in_place, v); }
  static OwnedValue from_date(DateTime v) { return OwnedValue(std::in_place, v); }
  static OwnedValue from_facet(Facet v) { return OwnedValue(std::in_place, std::move(v)); }
  static OwnedValue from_bytes(std::vector<std::uint8_t> v) {
    return OwnedValue(std::in_place, BytesValue{std::move(v)});
  }
  static OwnedValue from_array(ValueArray v) { return OwnedValue(std::in_place, std::move(v)); }
  static OwnedValue from_object(ValueObject v) { return OwnedValue(std::in_place, std::move(v)); }
  static OwnedValue from_ip_addr(const Ipv6Addr& v) { return OwnedValue(std::in_place, IpAddrValue{v}); }

  ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }

  // Payload access; null when the value is of another kind.
  const std::string* as_str() const { return std::get_if<std::string>(&data_); }
  const tokenizer::PreTokenizedString* as_pre_tokenized() const {
    return std::get_if<tokenizer::PreTokenizedString>(&data_);
  }
  std::optional<std::uint64_t> as_u64() const { return get<std::uint64_t>(); }
  std::optional<std::int64_t> as_i64() const { return get<std::int64_t>(); }
  std::optional<double> as_f64() const { return get<double>(); }
  std::optional<bool> as_bool() const { return get<bool>(); }
  std::optional<DateTime> as_date() const { return get<DateTime>(); }
  const Facet* as_facet() const { return std::get_if<Facet>(&data_); }
  const std::vector<std::uint8_t>* as_bytes() const {
    const auto* b = std::get_if<BytesValue>(&data_);
    return b ? &b->bytes : nullptr;
  }
  const ValueArray* as_array() const { return std::get_if<ValueArray>(&data_); }
  const ValueObject* as_object() const { return std::get_if<ValueObject>(&data_); }
  std::optional<Ipv6Addr> as_ip_addr() const {
    const auto* ip = std::get_if<IpAddrValue>(&data_);
    return ip ? std::optional<Ipv6Addr>(ip->addr) : std::nullopt;
  }

  bool operator==(const OwnedValue& other) const;

 private:
  using Data = std::variant<NullValue, std::string, tokenizer::PreTokenizedString, std::uint64_t,
                            std::int64_t, double, bool, DateTime, Facet, BytesValue, ValueArray,
                            ValueObject, IpAddrValue>;
  template <typename T>
  OwnedValue(std::in_place_t, T v) : data_(std::in_place_type<T>, std::move(v)) {}
  template <typename T>
  std::optional<T> get() const {
    const auto* p = std::get_if<T>(&data_);
    return p ? std::optional<T>(*p) : std::nullopt;
  }
  Data data_;
};

// A copy of the text as a Str value.
inline OwnedValue owned_value_from_str(std::string_view text) { return OwnedValue::from_str(text); }

// null -> Null; booleans -> Bool; integers below 2^63 and negative ones -> I64, larger ones
// -> U64; other numbers -> F64; a text starting with an ASCII digit that reads as an
// RFC 3339 date-time -> Date (UTC nanoseconds), other texts -> Str; arrays and objects
// element by element (a repeated key keeps the later value).
OwnedValue owned_value_from_json(const boost::json::value& json);

// A deep copy; none stays none.
std::optional<OwnedValue> owned_value_clone(const OwnedValue* value);

// The borrowed view of a value: a leaf, an array over its elements or an object whose
// entries come one at a time, in key order.
class ValueView {
 public:
  enum class Shape : std::uint8_t { Leaf, Array, Object };

  class ObjectIter {
   public:
    explicit ObjectIter(const ValueObject& object) : it_(object.begin()), end_(object.end()) {}
    // The next (key, value) entry, or none when the entries are used up.
    std::optional<std::pair<std::string_view, const OwnedValue*>> next() {
      if (it_ == end_) return std::nullopt;
      auto entry = std::make_pair(std::string_view(it_->first), &it_->second);
      ++it_;
      return entry;
    }

   private:
    ValueObject::const_iterator it_;
    ValueObject::const_iterator end_;
  };

  explicit ValueView(const OwnedValue& value) : value_(&value) {}
  Shape shape() const {
    switch (value_->kind()) {
      case ValueKind::Array: return Shape::Array;
      case ValueKind::Object: return Shape::Object;
      default: return Shape::Leaf;
    }
  }
  // The leaf itself (its kind and payload).
  const OwnedValue& leaf() const { return *value_; }
  const ValueArray& elements() const { return *value_->as_array(); }
  ObjectIter entries() const { return ObjectIter(*value_->as_object()); }

 private:
  const OwnedValue* value_;
};

inline ValueView owned_value_as_value(const OwnedValue& value) { return ValueView(value); }

}  // namespace lumidex::schema
