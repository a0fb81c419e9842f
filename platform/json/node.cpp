/*
 * Converts between boost::json::value and Node in both directions, recursing through arrays and
 * objects. Reading sorts object members by key and splits integers into Unsigned or Signed by
 * sign. Writing maps Unsigned back to int64 where it fits, so a value that is read and written
 * again keeps its integer kinds.
 */
#include "platform/json/node.hpp"

#include <algorithm>
#include <limits>

#include <boost/json/value.hpp>

namespace platform::json {

double Number::as_double() const {
  switch (type) {
    // Integers above 2^53 may round to the nearest double.
    case Type::Unsigned: return static_cast<double>(u);
    case Type::Signed: return static_cast<double>(i);
    case Type::Float: return f;
  }
  return f;
}

Node Node::from_bool(bool b) {
  Node n;
  n.kind = Kind::Bool;
  n.boolean = b;
  return n;
}

Node Node::from_number(Number num) {
  Node n;
  n.kind = Kind::Number;
  n.number = num;
  return n;
}

Node Node::from_string(std::string s) {
  Node n;
  n.kind = Kind::String;
  n.string = std::move(s);
  return n;
}

Node Node::array(std::vector<Node> items) {
  Node n;
  n.kind = Kind::Array;
  n.items = std::move(items);
  return n;
}

Node Node::object(std::vector<Member> members) {
  Node n;
  n.kind = Kind::Object;
  n.members = std::move(members);
  return n;
}

Node node_from_value(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return Node::null();
    case boost::json::kind::bool_: return Node::from_bool(v.get_bool());
    case boost::json::kind::int64: {
      const std::int64_t i = v.get_int64();
      // Non-negative int64 values are stored as Unsigned, keeping the rule that Signed holds only
      // negative integers: 5 becomes Unsigned 5, and -5 becomes Signed -5.
      return Node::from_number(i >= 0 ? Number::from_unsigned(static_cast<std::uint64_t>(i)) : Number::from_signed(i));
    }
    case boost::json::kind::uint64: return Node::from_number(Number::from_unsigned(v.get_uint64()));
    case boost::json::kind::double_: return Node::from_number(Number::from_float(v.get_double()));
    case boost::json::kind::string: return Node::from_string(std::string(v.get_string()));
    case boost::json::kind::array: {
      std::vector<Node> items;
      items.reserve(v.get_array().size());
      for (const auto& e : v.get_array()) items.push_back(node_from_value(e));
      return Node::array(std::move(items));
    }
    case boost::json::kind::object: {
      std::vector<Member> members;
      members.reserve(v.get_object().size());
      for (const auto& kv : v.get_object()) members.push_back(Member{std::string(kv.key()), node_from_value(kv.value())});
      // stable_sort orders members by key bytes, and members with equal keys keep their relative
      // order from the iteration.
      std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
      return Node::object(std::move(members));
    }
  }
  return Node::null();
}

boost::json::value value_from_node(const Node& n) {
  switch (n.kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return n.boolean;
    case Kind::Number:
      switch (n.number.type) {
        case Number::Type::Unsigned:
          // Unsigned values up to 9223372036854775807 go out as int64 and larger ones as uint64;
          // node_from_value reads both back as Unsigned.
          if (n.number.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(n.number.u);
          return n.number.u;
        case Number::Type::Signed: return n.number.i;
        case Number::Type::Float: return n.number.f;
      }
      return nullptr;
    case Kind::String: return boost::json::string(n.string);
    case Kind::Array: {
      boost::json::array a;
      a.reserve(n.items.size());
      for (const auto& e : n.items) a.push_back(value_from_node(e));
      return a;
    }
    case Kind::Object: {
      boost::json::object o;
      o.reserve(n.members.size());
      // insert_or_assign keeps a key at its first position and overwrites its value, so members
      // a:1 then a:2 give a:2.
      for (const auto& m : n.members) o.insert_or_assign(m.key, value_from_node(m.value));
      return o;
    }
  }
  return nullptr;
}

}  // namespace platform::json
