/*
 * Builds JSON text into one std::string, either compact or with two-space indentation. Writer
 * keeps a stack of open containers, each recording whether it has had an item yet, so begin_item
 * can decide on the comma and the line break; after_key_ tells the value that follows a key to
 * skip that step. The typed methods all go through before_value, and value walks a boost::json
 * tree recursively by calling them. serialize and serialize_sorted wrap one Writer and hand back
 * its buffer with take.
 */
#include "platform/json/writer.hpp"

#include <algorithm>
#include <cmath>

#include <boost/json/value.hpp>

#include "platform/json/messages.hpp"

namespace platform::json {

void append_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Bytes 0x80 and above pass here too, so UTF-8 sequences are copied untouched.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
  }
  // Flushes the bytes after the last escape; for a string with no escapes this is the whole
  // string.
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void append_double(std::string& out, double v) {
  // JSON has no literal for NaN or infinity, so they are written as null.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  out += format_double(v);
}

Writer::Writer(Style style, std::size_t reserve) : style_(style) { out_.reserve(reserve); }

void Writer::newline_indent(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

// At top level there is no enclosing container and so no comma or indent. Inside one, the depth is
// the stack size, so a member of a top-level object is indented two spaces.
void Writer::begin_item() {
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (style_ == Style::Pretty) newline_indent(levels_.size());
}

// A value right after key stays on the key's line, because key has already done begin_item for the
// pair.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  begin_item();
}

// Compact example: begin_object().key("a").uint(1).end_object() gives {"a":1}. key does the comma
// step and writes "a":, and uint only clears after_key_ before writing 1.
Writer& Writer::key(std::string_view k) {
  begin_item();
  append_string(out_, k);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  levels_.push_back(Level{});
  return *this;
}

// The closing bracket goes at the parent's depth after popping. A container that got no items
// closes without a line break, giving {} or [].
Writer& Writer::close(char bracket) {
  if (levels_.empty()) return *this;  // nothing open: a caller's slip, not worth a crash
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty && style_ == Style::Pretty) newline_indent(levels_.size());
  out_ += bracket;
  return *this;
}

Writer& Writer::begin_object() { return open('{'); }

Writer& Writer::end_object() { return close('}'); }

Writer& Writer::begin_array() { return open('['); }

Writer& Writer::end_array() { return close(']'); }

Writer& Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::uint(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::integer(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::floating(double v) {
  before_value();
  append_double(out_, v);
  return *this;
}

// Recurses through the tree with the typed methods, passing sorted down so nested objects are
// sorted too.
Writer& Writer::value(const boost::json::value& v, bool sorted) {
  switch (v.kind()) {
    case boost::json::kind::null: return null();
    case boost::json::kind::bool_: return boolean(v.get_bool());
    case boost::json::kind::int64: return integer(v.get_int64());
    case boost::json::kind::uint64: return uint(v.get_uint64());
    case boost::json::kind::double_: return floating(v.get_double());
    case boost::json::kind::string: return string(v.get_string());
    case boost::json::kind::array:
      begin_array();
      for (const auto& e : v.get_array()) value(e, sorted);
      return end_array();
    case boost::json::kind::object: {
      begin_object();
      const auto& obj = v.get_object();
      // Sorts pointers to the members rather than copying the pairs; the object itself keeps its
      // insertion order.
      if (sorted) {
        std::vector<const boost::json::key_value_pair*> members;
        members.reserve(obj.size());
        for (const auto& kv : obj) members.push_back(&kv);
        std::sort(members.begin(), members.end(),
                  [](const auto* a, const auto* b) { return a->key() < b->key(); });
        for (const auto* kv : members) {
          key(kv->key());
          value(kv->value(), sorted);
        }
      } else {
        for (const auto& kv : obj) {
          key(kv.key());
          value(kv.value(), sorted);
        }
      }
      return end_object();
    }
  }
  // Reached only if kind() returns a value outside the cases above; nothing is written.
  return *this;
}

std::string serialize(const boost::json::value& v, Style style) {
  Writer w(style);
  w.value(v, false);
  return w.take();
}

std::string serialize_sorted(const boost::json::value& v, Style style) {
  Writer w(style);
  w.value(v, true);
  return w.take();
}

}  // namespace platform::json
