// Writing JSON text, compact or pretty.
//
//   json::serialize(v)                        // {"a":[1,2.5,"x"],"b":{}}
//   json::serialize(v, json::Style::Pretty)   // two-space indent, "key": value, [] and {}
//   json::serialize_sorted(v)                 // every object's keys in ascending byte order
//
//   json::Writer w(json::Style::Pretty);      // incremental, for files laid out by hand
//   w.begin_object().key("opstamp").uint(0).end_object();
//   w.str()  // "{\n  \"opstamp\": 0\n}"
//
// Numbers: integers in decimal; doubles in their shortest round-trip form with a ".0" on
// whole numbers (1.0, 0.10000000149011612, 1e-7), non-finite ones as null. Strings:
// \" \\ \n \r \t \b \f, other control characters as \u00xx (lower-case hex), everything else
// (including "/" and non-ASCII UTF-8) as it is. Object keys are written in insertion order
// unless sorted is asked for.
//
// Thread-safety: a Writer is used by one thread at a time; the functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/fwd.hpp>

namespace platform::json {

enum class Style : std::uint8_t { Compact, Pretty };

std::string serialize(const boost::json::value& v, Style style = Style::Compact);
std::string serialize_sorted(const boost::json::value& v, Style style = Style::Compact);

// Appends s as a JSON string (with its quotes) to out.
void append_string(std::string& out, std::string_view s);
// Appends the number text the writer uses for v ("null" when not finite).
void append_double(std::string& out, double v);

class Writer {
 public:
  explicit Writer(Style style = Style::Compact, std::size_t reserve = 128);

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The key of the next member of the current object.
  Writer& key(std::string_view k);

  Writer& string(std::string_view s);
  Writer& boolean(bool b);
  Writer& null();
  Writer& uint(std::uint64_t v);
  Writer& integer(std::int64_t v);
  Writer& floating(double v);
  // A whole value; sorted: every object's keys in ascending byte order.
  Writer& value(const boost::json::value& v, bool sorted = false);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Level {
    bool empty = true;
  };
  void begin_item();    // the comma and line break before a member or element
  void before_value();  // begin_item, unless the value follows its key
  Writer& open(char bracket);
  Writer& close(char bracket);
  void newline_indent(std::size_t depth);

  Style style_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

}  // namespace platform::json
