/*
 * Walks an already parsed Node tree as a Reader. A stack of frames, one per open object or array,
 * records each container, the next index to hand out, and the pending value chosen by the last
 * next_key or next_element. current() gives the root until it is consumed, and after that the top
 * frame's pending value. Every read consumes that value, so each value is delivered once, and a
 * container's children become reachable only after begin_object or begin_array followed by a next
 * call. Value sources visit object members in ascending key order. Buffered sources keep the
 * stored order and also accept variant indexes and empty-object units.
 */
#include "platform/json/node_reader.hpp"

#include <algorithm>
#include <numeric>

#include <boost/json/value.hpp>

#include "platform/json/messages.hpp"

namespace platform::json {

namespace {

// Builds the Found description used in type-mismatch messages; arrays and objects are described
// without their contents. The final return covers a number type the inner switch does not handle.
Found found_of(const Node& n) {
  switch (n.kind) {
    case Kind::Null: return Found::null();
    case Kind::Bool: return Found::boolean_value(n.boolean);
    case Kind::Number:
      switch (n.number.type) {
        case Number::Type::Unsigned: return Found::unsigned_integer(n.number.u);
        case Number::Type::Signed: return Found::signed_integer(n.number.i);
        case Number::Type::Float: return Found::floating(n.number.f);
      }
      break;
    case Kind::String: return Found::string(n.string);
    case Kind::Array: return Found::sequence();
    case Kind::Object: return Found::map();
  }
  return Found::null();
}

}  // namespace

NodeReader::NodeReader(const Node& root, Source source) : root_(root), source_(source) {}

// True only once the root has been consumed and every container opened since has been closed
// again.
bool NodeReader::done() const { return root_read_ && frames_.empty(); }

Error NodeReader::data(std::string message) const { return Error::data(std::move(message)); }

// Null means nothing is left at this level: the root after it was read, or a frame whose pending
// key or element was already read or whose container is exhausted.
const Node* NodeReader::current() {
  if (frames_.empty()) return root_read_ ? nullptr : &root_;
  return frames_.back().pending;
}

// Clearing pending after a read makes a second read of the same member hit the EOF branch instead
// of delivering the value again.
void NodeReader::consume() {
  if (frames_.empty())
    root_read_ = true;
  else
    frames_.back().pending = nullptr;
}

Result<Kind> NodeReader::peek() {
  const Node* n = current();
  if (n == nullptr) return fail(data("EOF while parsing a value"));
  return n->kind;
}

// The offending value is consumed before the message is built from its Found description; with
// nothing left, the error is EOF instead.
Error NodeReader::invalid_type(std::string_view expected) {
  const Node* n = current();
  if (n == nullptr) return data("EOF while parsing a value");
  consume();
  return data(json::invalid_type(found_of(*n), expected));
}

// Values carry no position, so there is nothing to add to the error.
Error NodeReader::locate(Error e) { return e; }

Result<std::string> NodeReader::read_string(std::string_view expected) {
  const Node* n = current();
  // An absent value and a wrong kind both go through invalid_type, which reports EOF for the
  // absent case.
  if (n == nullptr || n->kind != Kind::String) return fail(invalid_type(expected));
  consume();
  return n->string;
}

Result<bool> NodeReader::read_bool(std::string_view expected) {
  const Node* n = current();
  if (n == nullptr || n->kind != Kind::Bool) return fail(invalid_type(expected));
  consume();
  return n->boolean;
}

Result<Number> NodeReader::read_number(std::string_view expected) {
  const Node* n = current();
  if (n == nullptr || n->kind != Kind::Number) return fail(invalid_type(expected));
  consume();
  return n->number;
}

Status NodeReader::read_null(std::string_view expected) {
  const Node* n = current();
  if (n == nullptr || n->kind != Kind::Null) return fail(invalid_type(expected));
  consume();
  return {};
}

Result<Node> NodeReader::read_node() {
  const Node* n = current();
  if (n == nullptr) return fail(data("EOF while parsing a value"));
  consume();
  // Returns the node by value; the reader itself holds only pointers into root_.
  return *n;
}

Result<boost::json::value> NodeReader::read_value() {
  const Node* n = current();
  if (n == nullptr) return fail(data("EOF while parsing a value"));
  consume();
  return value_from_node(*n);
}

Status NodeReader::skip() {
  if (current() == nullptr) return fail(data("EOF while parsing a value"));
  consume();
  return {};
}

// The value is consumed before it is inspected, so every failure below still leaves the reader
// past it. by_name returns the first matching name. With three names, by_index(3) fails with
// "variant index 0 <= i < 3".
Result<std::size_t> NodeReader::read_variant(std::span<const std::string_view> names) {
  const Node* n = current();
  if (n == nullptr) return fail(data("EOF while parsing a value"));
  consume();
  auto by_name = [&](const std::string& name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return fail(data(unknown_variant(name, names)));
  };
  auto by_index = [&](std::uint64_t index) -> Result<std::size_t> {
    if (index < names.size()) return static_cast<std::size_t>(index);
    return fail(data(invalid_value(Found::unsigned_integer(index),
                                   "variant index 0 <= i < " + std::to_string(names.size()))));
  };
  const bool buffered = source_ == Source::Buffered;
  if (n->kind == Kind::String) return by_name(n->string);
  // Indexes are accepted only from Buffered sources and only as unsigned numbers; a signed or
  // float number falls through to the final "string or map" error.
  if (buffered && n->kind == Kind::Number && n->number.type == Number::Type::Unsigned) return by_index(n->number.u);
  if (n->kind == Kind::Object) {
    // Both {} and {"a":null,"b":null} fail here, before any key is looked up.
    if (n->members.size() != 1) return fail(data(invalid_value(Found::map(), "map with a single key")));
    const Member& m = n->members.front();
    auto index = by_name(m.key);
    // An unknown key fails before its value is examined.
    if (!index) return index;
    const Node& unit = m.value;
    // A unit is null, or, for Buffered sources only, an empty object such as {"freq":{}}.
    const bool is_unit = unit.kind == Kind::Null || (buffered && unit.kind == Kind::Object && unit.members.empty());
    if (!is_unit) return fail(data(json::invalid_type(found_of(unit), "unit")));
    return index;
  }
  return fail(data(json::invalid_type(found_of(*n), "string or map")));
}

Status NodeReader::begin_object() {
  const Node* n = current();
  if (n == nullptr || n->kind != Kind::Object) return fail(invalid_type("a map"));
  consume();
  Frame f;
  f.container = n;
  auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
  // For Value sources, members stored as path, content get order [1,0], so content is visited
  // first. The is_sorted check leaves order empty when the stored order already matches.
  // stable_sort keeps repeated keys in their stored order.
  if (source_ == Source::Value && !std::is_sorted(n->members.begin(), n->members.end(), by_key)) {
    f.order.resize(n->members.size());
    std::iota(f.order.begin(), f.order.end(), std::size_t{0});
    std::stable_sort(f.order.begin(), f.order.end(),
                     [n](std::size_t a, std::size_t b) { return n->members[a].key < n->members[b].key; });
  }
  // pending stays null until next_key selects a member.
  frames_.push_back(std::move(f));
  return {};
}

// Requires an open frame from begin_object. At the end, pending is cleared, so reading a value
// without a key fails with EOF.
Result<std::optional<std::string>> NodeReader::next_key() {
  Frame& f = frames_.back();
  if (f.next >= f.container->members.size()) {
    f.pending = nullptr;
    return std::optional<std::string>{};
  }
  // An empty order vector means the stored order is the visiting order.
  const std::size_t at = f.order.empty() ? f.next : f.order[f.next];
  ++f.next;
  const Member& m = f.container->members[at];
  f.pending = &m.value;
  return std::optional<std::string>(m.key);
}

Status NodeReader::end_object() {
  // Members never visited are not checked; popping simply drops the frame.
  frames_.pop_back();
  return {};
}

// The error is returned unchanged, since values have no place to attach.
Error NodeReader::close_object_after_error(Error e) {
  frames_.pop_back();
  return e;
}

Status NodeReader::begin_array() {
  const Node* n = current();
  if (n == nullptr || n->kind != Kind::Array) return fail(invalid_type("a sequence"));
  consume();
  Frame f;
  f.container = n;
  frames_.push_back(f);
  return {};
}

// Hands out items in stored order; arrays never get an order vector.
Result<bool> NodeReader::next_element() {
  Frame& f = frames_.back();
  if (f.next >= f.container->items.size()) {
    f.pending = nullptr;
    return false;
  }
  f.pending = &f.container->items[f.next++];
  return true;
}

// For [1,2,3] read into a two-field record, next is 2 and len is 3. A Buffered source then fails
// with "invalid length 3, expected 2 elements in sequence", and a Value source with "expected
// fewer elements in array".
Status NodeReader::end_array() {
  const std::size_t len = frames_.back().container->items.size();
  const std::size_t next = frames_.back().next;
  frames_.pop_back();
  // A decoder that stopped early leaves elements behind (a record given more values
  // than it has fields).
  const std::size_t taken = next;
  // Every element was handed out, so the array was consumed in full.
  if (taken >= len) return {};
  if (source_ == Source::Value) return fail(data(invalid_length(len, "fewer elements in array")));
  return fail(data(invalid_length(len, std::to_string(taken) + (taken == 1 ? " element" : " elements") + " in sequence")));
}

Error NodeReader::close_array_after_error(Error e) {
  frames_.pop_back();
  return e;
}

}  // namespace platform::json
