/*
 * Implements OwnedValue equality and the recursive conversion of Boost.JSON values into
 * OwnedValue, plus cloning through an optional pointer.
 */
#include "lumidex/schema/value.hpp"

#include <cmath>
#include <cstring>

#include <boost/json/value.hpp>

namespace lumidex::schema {

bool OwnedValue::operator==(const OwnedValue& other) const {
  // Values of different kinds are never equal. This check also ensures that the std::get on the
  // other value below cannot throw.
  if (data_.index() != other.data_.index()) return false;
  // Floats compare by their bits so that -0.0 and NaN compare as stored.
  if (const auto* a = std::get_if<double>(&data_)) {
    const double b = std::get<double>(other.data_);
    return std::memcmp(a, &b, sizeof b) == 0;
  }
  // For the other kinds, variant equality applies. Nested arrays and objects compare element by
  // element through this same operator, so doubles inside them are also compared by bits.
  return data_ == other.data_;
}

OwnedValue owned_value_from_json(const boost::json::value& json) {
  switch (json.kind()) {
    case boost::json::kind::null: return OwnedValue::null();
    case boost::json::kind::bool_: return OwnedValue::from_bool(json.get_bool());
    case boost::json::kind::int64: return OwnedValue::from_i64(json.get_int64());
    case boost::json::kind::uint64: {
      const std::uint64_t v = json.get_uint64();
      // A uint64 below 2^63 fits in I64, so the kind does not depend on which integer kind the
      // parser chose. For example, 5 becomes I64, and 9223372036854775808 becomes U64.
      if (v < (std::uint64_t{1} << 63)) return OwnedValue::from_i64(static_cast<std::int64_t>(v));
      return OwnedValue::from_u64(v);
    }
    case boost::json::kind::double_: return OwnedValue::from_f64(json.get_double());
    case boost::json::kind::string: {
      const auto& s = json.get_string();
      const std::string_view text(s.data(), s.size());
      // The leading-digit test keeps texts such as "abc" or "" from reaching the date parser.
      // "2021" passes the test, fails the parse, and falls through to Str.
      if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        if (auto date = parse_rfc3339(text)) return OwnedValue::from_date(*date);
      }
      return OwnedValue::from_str(text);
    }
    case boost::json::kind::array: {
      ValueArray out;
      out.reserve(json.get_array().size());
      for (const auto& element : json.get_array()) out.push_back(owned_value_from_json(element));
      return OwnedValue::from_array(std::move(out));
    }
    case boost::json::kind::object: {
      ValueObject out;
      for (const auto& member : json.get_object()) {
        // The map orders keys by bytes, and insert_or_assign lets a repeated key overwrite the
        // earlier one, e.g. {"a": 1, "a": 2} gives a = 2.
        out.insert_or_assign(std::string(member.key()), owned_value_from_json(member.value()));
      }
      return OwnedValue::from_object(std::move(out));
    }
  }
  // Reached only for a kind outside the cases above, which then converts to Null.
  return OwnedValue::null();
}

std::optional<OwnedValue> owned_value_clone(const OwnedValue* value) {
  if (value == nullptr) return std::nullopt;
  // Copying the variant copies the nested vectors and maps it holds, which makes this a deep copy.
  return *value;
}

}  // namespace lumidex::schema
