// Parsing JSON text into a boost::json::value with this system's syntax error texts:
//
//   auto v = json::parse(body);
//   if (!v) v.error().text();   // "expected `,` or `}` at line 1 column 9"
//
// Rules: white space is space, tab, line feed and carriage return; nothing but white
// space after the value ("trailing characters"); nesting deeper than the limit fails with
// "recursion limit exceeded"; strings must be valid UTF-8 with paired surrogates.
// Numbers: integers that fit 64 bits stay integers (int64 when they fit it, else uint64),
// everything else (fraction, exponent, -0, larger integers) is a double; a double beyond
// its range is "number out of range". A key given twice keeps its last value.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include <boost/json/value.hpp>

#include "platform/json/error.hpp"

namespace platform::json {

Result<boost::json::value> parse(std::string_view text);

}  // namespace platform::json
