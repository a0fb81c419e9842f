/*
 * Splits dotted path text into segments and builds 0x01-separated paths incrementally. The writer
 * remembers where each segment starts so it can remove the last one again.
 */
#include "lumidex/schema/json_path.hpp"

namespace lumidex::schema {

// Example: "a\.b.c" gives "a.b" and "c", and "a." gives "a" and an empty segment.
std::vector<std::string> split_json_path(std::string_view text) {
  std::vector<std::string> segments;
  std::string current;
  bool escaped = false;
  for (char c : text) {
    if (escaped) {
      current.push_back(c);
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '.') {
      segments.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  segments.push_back(std::move(current));
  return segments;
}

void JsonPathWriter::push(std::string_view segment) {
  // The recorded start comes before the separator, so truncate removes the separator with the
  // segment.
  const std::size_t start = path_.size();
  starts_.push_back(start);
  if (!path_.empty()) path_.push_back(kJsonPathSegmentSep);
  path_.append(segment);
  if (expand_dots_) {
    for (std::size_t i = start; i < path_.size(); ++i) {
      if (path_[i] == '.') path_[i] = kJsonPathSegmentSep;
    }
  }
}

void JsonPathWriter::truncate() {
  if (starts_.empty()) return;
  const std::size_t start = starts_.back();
  starts_.pop_back();
  if (path_.size() > start) path_.resize(start);
}

void JsonPathWriter::clear() {
  path_.clear();
  starts_.clear();
}

}  // namespace lumidex::schema
