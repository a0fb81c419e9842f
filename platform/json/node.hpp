// A buffered JSON value that keeps what boost::json::value cannot: object members in the
// order met, repeated keys included, and integers apart from floats exactly as read.
// Decoders that must look at a value more than once (alternatives of one value, members
// held until a tag is known) read it into a Node first and decode again from the Node.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

namespace platform::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// A JSON number as read: a non-negative integer (Unsigned), a negative one (Signed) or any
// other number (Float: a fraction, an exponent, -0, or an integer beyond 64 bits).
struct Number {
  enum class Type : std::uint8_t { Unsigned, Signed, Float };
  Type type = Type::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  static Number from_unsigned(std::uint64_t v) { return {Type::Unsigned, v, 0, 0}; }
  static Number from_signed(std::int64_t v) { return {Type::Signed, 0, v, 0}; }
  static Number from_float(double v) { return {Type::Float, 0, 0, v}; }
  double as_double() const;
};

struct Member;

struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  Number number;
  std::string string;
  std::vector<Node> items;      // Array
  std::vector<Member> members;  // Object, in the order met

  static Node null() { return {}; }
  static Node from_bool(bool b);
  static Node from_number(Number n);
  static Node from_string(std::string s);
  static Node array(std::vector<Node> items);
  static Node object(std::vector<Member> members);
};

struct Member {
  std::string key;
  Node value;
};

// Object members in ascending byte order of their keys (as a map-backed JSON value is
// traversed); numbers keep their type (int64 >= 0 and uint64 become Unsigned).
Node node_from_value(const boost::json::value& v);
// Repeated keys: the last value wins, at the place of the first.
boost::json::value value_from_node(const Node& n);

}  // namespace platform::json
