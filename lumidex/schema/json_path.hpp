// JSON paths: the text syntax of dotted paths ("a.b", "a\.b") and the path writer that
// builds the 0x01-separated path of a position inside a JSON object.
// Plain functions and a single-owner writer; no shared state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumidex::schema {

inline constexpr char kJsonPathSegmentSep = '\x01';
inline constexpr char kJsonEndOfPath = '\x00';

// The segments of a dotted path: "." separates, a backslash makes the next character part
// of the segment and is dropped; a trailing backslash is dropped. Never empty: "" gives
// one empty segment.
std::vector<std::string> split_json_path(std::string_view text);

// Builds a JSON path segment by segment, separated by 0x01. With expand dots on, a "."
// inside a pushed segment becomes a separator too.
class JsonPathWriter {
 public:
  JsonPathWriter() = default;

  void push(std::string_view segment);
  // Removes the last pushed segment with its separator; nothing when none is left.
  void truncate();
  void clear();
  void set_expand_dots(bool on) { expand_dots_ = on; }
  bool expand_dots() const { return expand_dots_; }

  const std::string& as_str() const { return path_; }

 private:
  std::string path_;
  std::vector<std::size_t> starts_;
  bool expand_dots_ = false;
};

}  // namespace lumidex::schema
