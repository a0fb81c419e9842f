// The error value of the JSON layer: a description, an optional place in the input text
// and the member path at which decoding failed.
//
// Texts follow the wording that clients and stored files of this system already rely on
// ("missing field `x` at line 1 column 2"). An error read from an already parsed value has
// no place (line 0) and its text is the description alone.
//
// Thread-safety: a plain value; copy it freely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace platform::json {

// Syntax: the text is not well-formed JSON (or has text after the value).
// Eof: the text ended inside a value. Data: well-formed JSON of the wrong shape.
enum class ErrorCategory : std::uint8_t { Syntax, Eof, Data };

struct Error {
  std::string message;          // the description, without the place
  std::uint64_t line = 0;       // 1-based; 0 when the error has no place in a text
  std::uint64_t column = 0;     // bytes since the last line feed (0 when nothing was read)
  ErrorCategory category = ErrorCategory::Data;
  // Member path from the outermost value inwards: "content", "[1]", ... (map keys and
  // sequence indexes of the values that were being decoded when the error arose).
  std::vector<std::string> path;

  static Error data(std::string message);
  bool has_position() const { return line != 0; }

  // message, plus " at line L column C" when the error has a place.
  std::string text() const;
  // The path joined as "a.b[0].c" ("" for a top-level error).
  std::string path_text() const;
  // path_text() + ": " + text(), or text() alone when the path is empty.
  std::string text_with_path() const;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(Error e) { return tl::unexpected<Error>(std::move(e)); }

}  // namespace platform::json
