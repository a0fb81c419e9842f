/*
 * Parses a whole JSON text by reading one value with a TextReader, then requiring finish() to
 * accept whatever follows it.
 */
#include "platform/json/parse.hpp"

#include "platform/json/text_reader.hpp"

namespace platform::json {

Result<boost::json::value> parse(std::string_view text) {
  TextReader r(text);
  auto v = r.read_value();
  if (!v) return v;
  if (auto end = r.finish(); !end) return fail(std::move(end.error()));
  return v;
}

}  // namespace platform::json
