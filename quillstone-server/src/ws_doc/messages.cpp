/*
 * Decodes client frames given in either of two JSON shapes and writes the server's answer frames.
 * An object names its kind in an "op" key, which may appear anywhere, and gives the other fields
 * by name. An array gives the kind as its first element and the fields by position, in the kind's
 * declaration order. Both shapes collect raw nodes and pass them to build, which rejects missing
 * fields and converts each field to a string, except subscribe's line selector. Errors are located
 * at the reader's position, and frames are serialized with sorted keys.
 */
#include "quillstone-server/src/ws_doc/messages.hpp"

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include <boost/json/object.hpp>

#include "platform/json/decode.hpp"
#include "platform/json/messages.hpp"
#include "platform/json/text_reader.hpp"
#include "platform/json/writer.hpp"
#include "quillstone/src/db/ops/line_text.hpp"

namespace quillstone_server::ws_doc {
namespace {

namespace json = platform::json;
using json::Error;
using json::Kind;
using json::Node;
using json::Member;

// An op word's index is the kind number used everywhere: it selects the field list in fields_of,
// the name in kVariantNames and the case in build. These tables must stay in the same order.
constexpr std::array<std::string_view, 4> kOps = {"subscribe", "unsubscribe", "append", "say"};
constexpr std::array<std::string_view, 4> kVariantNames = {
    "struct variant ClientMsg::Subscribe", "struct variant ClientMsg::Unsubscribe",
    "struct variant ClientMsg::Append", "struct variant ClientMsg::Say"};
constexpr std::string_view kEnumExpecting = "internally tagged enum ClientMsg";

// Field names of each kind in declaration order.
const std::vector<std::string_view>& fields_of(std::size_t op) {
  static const std::array<std::vector<std::string_view>, 4> fields = {
      std::vector<std::string_view>{"path", "lines"}, std::vector<std::string_view>{"path"},
      std::vector<std::string_view>{"path", "data"}, std::vector<std::string_view>{"path", "from_id", "data"}};
  return fields[op];
}

json::Result<std::string> string_field(const Node& n) { return json::decode_node<std::string>(n); }

json::Result<LinesWire> lines_field(const Node& n) {
  // A non-negative integer selects mode 0 (the last n lines). A value above 4294967295 is refused,
  // not truncated.
  if (n.kind == Kind::Number && n.number.type == json::Number::Type::Unsigned) {
    if (n.number.u > std::numeric_limits<std::uint32_t>::max()) return json::fail(Error::data("lines: number out of range"));
    return LinesWire{0, static_cast<std::uint32_t>(n.number.u)};
  }
  // A string is parsed as a line spec and always gives mode 1, keeping only the parsed n.
  if (n.kind == Kind::String) {
    auto v = quillstone::db::ops::parse_lines_spec(n.string);
    if (!v) return json::fail(Error::data(std::move(v.error())));
    return LinesWire{1, v->n};
  }
  // Any other node, including a number that is not an unsigned integer, fails with the untagged
  // message.
  return json::fail(Error::data(json::untagged_no_match("LinesWire")));
}

// The kind's record from its fields, given by name (object form) or by position.
json::Result<ClientMsg> build(std::size_t op, const std::vector<std::optional<Node>>& values) {
  const auto& names = fields_of(op);
  // Every field is required, and the first missing one in declaration order is reported.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!values[i]) return json::fail(Error::data(json::missing_field(names[i])));
  }
  std::vector<std::string> texts(names.size());
  LinesWire lines;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Only subscribe's second field is the line selector; every other field must be a string.
    if (op == 0 && i == 1) {
      auto l = lines_field(*values[i]);
      if (!l) return json::fail(std::move(l.error()));
      lines = *l;
    } else {
      auto s = string_field(*values[i]);
      if (!s) return json::fail(Error::data(s.error().message));
      texts[i] = std::move(*s);
    }
  }
  switch (op) {
    case 0: return ClientMsg(Subscribe{std::move(texts[0]), lines});
    case 1: return ClientMsg(Unsubscribe{std::move(texts[0])});
    case 2: return ClientMsg(Append{std::move(texts[0]), std::move(texts[1])});
    // Op 3 (say) lands here. read_op only returns indices of kOps, so op never exceeds 3.
    default: return ClientMsg(Say{std::move(texts[0]), std::move(texts[1]), std::move(texts[2])});
  }
}

// The "op" word at the reader's position.
json::Result<std::size_t> read_op(json::Reader& r) {
  auto kind = r.peek();
  if (!kind) return json::fail(std::move(kind.error()));
  // A non-string op is refused with a type error before any text is read.
  if (*kind != Kind::String) return json::fail(r.invalid_type("variant identifier"));
  auto word = r.read_string("variant identifier");
  if (!word) return json::fail(std::move(word.error()));
  for (std::size_t i = 0; i < kOps.size(); ++i) {
    if (*word == kOps[i]) return i;
  }
  // An unknown word is reported along with the four accepted words.
  return json::fail(r.locate(Error::data(json::unknown_variant(*word, std::span<const std::string_view>(kOps)))));
}

json::Result<ClientMsg> read_object_form(json::Reader& r) {
  if (auto st = r.begin_object(); !st) return json::fail(std::move(st.error()));
  std::optional<std::size_t> op;
  // Members are kept as raw nodes until op is known, because the field list depends on the kind
  // and "op" may come last.
  std::vector<Member> rest;
  for (;;) {
    auto key = r.next_key();
    if (!key) return json::fail(std::move(key.error()));
    if (!*key) break;
    if (**key == "op") {
      // A second "op" key is an error.
      if (op) return json::fail(r.close_object_after_error(r.locate(Error::data(json::duplicate_field("op")))));
      auto o = read_op(r);
      if (!o) return json::fail(std::move(o.error()));
      op = *o;
    } else {
      auto node = r.read_node();
      if (!node) return json::fail(std::move(node.error()));
      rest.push_back(json::Member{std::move(**key), std::move(*node)});
    }
  }
  if (auto st = r.end_object(); !st) return json::fail(std::move(st.error()));
  if (!op) return json::fail(r.locate(Error::data(json::missing_field("op"))));
  const auto& names = fields_of(*op);
  std::vector<std::optional<Node>> values(names.size());
  // Keys that match no field of the kind are ignored, while a field given twice is an error.
  for (auto& m : rest) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (m.key != names[i]) continue;
      if (values[i]) return json::fail(r.locate(Error::data(json::duplicate_field(names[i]))));
      values[i] = std::move(m.value);
    }
  }
  auto msg = build(*op, values);
  if (!msg) return json::fail(r.locate(std::move(msg.error())));
  return msg;
}

json::Result<ClientMsg> read_array_form(json::Reader& r) {
  if (auto st = r.begin_array(); !st) return json::fail(std::move(st.error()));
  auto first = r.next_element();
  if (!first) return json::fail(std::move(first.error()));
  // An empty array has no kind, so it fails as length 0.
  if (!*first) {
    if (auto st = r.end_array(); !st) return json::fail(std::move(st.error()));
    return json::fail(r.locate(Error::data(json::invalid_length(0, kEnumExpecting))));
  }
  auto op = read_op(r);
  if (!op) return json::fail(std::move(op.error()));
  std::vector<Node> items;
  for (;;) {
    auto more = r.next_element();
    if (!more) return json::fail(std::move(more.error()));
    if (!*more) break;
    auto node = r.read_node();
    if (!node) return json::fail(std::move(node.error()));
    items.push_back(std::move(*node));
  }
  if (auto st = r.end_array(); !st) return json::fail(std::move(st.error()));
  const std::size_t want = fields_of(*op).size();
  // Too few and too many elements get different messages. For example, ["say","p","x"] has 2
  // fields against 3 wanted, and its error names the say variant.
  if (items.size() < want) {
    return json::fail(
        r.locate(Error::data(json::invalid_length(items.size(), json::with_elements(kVariantNames[*op], want)))));
  }
  if (items.size() > want) {
    return json::fail(r.locate(Error::data(json::invalid_length(
        items.size(), std::to_string(want) + (want == 1 ? " element in sequence" : " elements in sequence")))));
  }
  std::vector<std::optional<Node>> values;
  for (auto& n : items) values.emplace_back(std::move(n));
  auto msg = build(*op, values);
  if (!msg) return json::fail(r.locate(std::move(msg.error())));
  return msg;
}



// Sorted keys make each frame's text independent of the order the members were built in.
std::string frame(boost::json::object o) { return json::serialize_sorted(o); }

}  // namespace

// Chooses the shape by the first token's kind; a scalar at the top is refused as not an enum.
tl::expected<ClientMsg, Error> decode_client_msg(std::string_view text) {
  return json::decode_text_with<ClientMsg>(text, [](json::Reader& r) -> json::Result<ClientMsg> {
    auto kind = r.peek();
    if (!kind) return json::fail(std::move(kind.error()));
    if (*kind == Kind::Object) return read_object_form(r);
    if (*kind == Kind::Array) return read_array_form(r);
    return json::fail(r.invalid_type(kEnumExpecting));
  });
}

// A reset frame carries text that replaces what the client shows, while an append frame carries
// text to add after it, as the session's change handling uses them.
std::string reset_frame(std::string_view path, std::string_view data) {
  return frame({{"op", "reset"}, {"path", path}, {"data", data}});
}

std::string append_frame(std::string_view path, std::string_view data) {
  return frame({{"op", "append"}, {"path", path}, {"data", data}});
}

std::string error_frame(std::string_view message) { return frame({{"op", "error"}, {"message", message}}); }

}  // namespace quillstone_server::ws_doc
