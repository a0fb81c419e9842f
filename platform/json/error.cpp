/*
 * Renders an Error as text: the description with its place when line is nonzero, and the path
 * segments joined with dots, with index segments attached directly.
 */
#include "platform/json/error.hpp"

namespace platform::json {

Error Error::data(std::string message) {
  Error e;
  e.message = std::move(message);
  e.category = ErrorCategory::Data;
  return e;
}

std::string Error::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string Error::path_text() const {
  std::string out;
  for (const auto& segment : path) {
    // For the segments content, [1] and x, this gives content[1].x.
    if (!out.empty() && !(segment.size() > 0 && segment.front() == '[')) out += '.';
    out += segment;
  }
  return out;
}

std::string Error::text_with_path() const {
  std::string p = path_text();
  if (p.empty()) return text();
  return p + ": " + text();
}

}  // namespace platform::json
