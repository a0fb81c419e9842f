// The pull interface that decoders read from. Two sources implement it:
//   TextReader (text_reader.hpp): JSON text, read as it goes, errors placed at line/column;
//   NodeReader (node_reader.hpp): an already parsed value (a Node or a boost::json::value),
//   errors without a place.
// Decoders (decode.hpp) are written once against Reader and work on both.
//
// Error conventions, which the stored and reported texts rely on:
//  - a scalar of the wrong kind fails with "invalid type: <found>, expected <expected>" and
//    is consumed; an array or object of the wrong kind is not;
//  - an error a decoder builds itself (Error::data) gets its place from locate(): in a text,
//    the place reached so far; objects and arrays give position-less errors of their
//    members the place after their closing bracket (when it follows directly).
//
// Thread-safety: a reader is used by one thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "platform/json/error.hpp"
#include "platform/json/node.hpp"

namespace platform::json {

class Reader {
 public:
  virtual ~Reader() = default;

  // Kind of the next value. Text: end of input fails with "EOF while parsing a value", a byte
  // that begins no value with "expected value".
  virtual Result<Kind> peek() = 0;

  // Scalars; another kind fails with invalid_type(expected).
  virtual Result<std::string> read_string(std::string_view expected) = 0;
  virtual Result<bool> read_bool(std::string_view expected) = 0;
  virtual Result<Number> read_number(std::string_view expected) = 0;
  virtual Status read_null(std::string_view expected) = 0;

  // The whole next value: buffered with order and repeated keys kept, or as a
  // boost::json::value (repeated keys: the last wins). Nesting is limited to 128 levels
  // ("recursion limit exceeded").
  virtual Result<Node> read_node() = 0;
  virtual Result<boost::json::value> read_value() = 0;
  // Skips the next value (it must still be well-formed).
  virtual Status skip() = 0;

  // A unit variant of an enumeration: a string naming it, or an object with that name as
  // its one key and null as the value (from a Node also the variant's index as a number).
  // Returns the index into names; unknown names fail with unknown_variant(name, names).
  virtual Result<std::size_t> read_variant(std::span<const std::string_view> names) = 0;

  // Builds the invalid-type error for the next value (consuming it if it is a scalar).
  virtual Error invalid_type(std::string_view expected) = 0;
  // Gives a position-less error the current place (text only; a no-op for values).
  virtual Error locate(Error e) = 0;

  // Objects, member by member: begin_object() when peek() gave Object; next_key() gives the
  // next key or nullopt at the closing brace; the member's value is read right after its key.
  // end_object() closes; close_object_after_error() closes after a failure and places it.
  virtual Status begin_object() = 0;
  virtual Result<std::optional<std::string>> next_key() = 0;
  virtual Status end_object() = 0;
  virtual Error close_object_after_error(Error e) = 0;

  // Arrays, element by element: next_element() is false at the closing bracket.
  virtual Status begin_array() = 0;
  virtual Result<bool> next_element() = 0;
  virtual Status end_array() = 0;
  virtual Error close_array_after_error(Error e) = 0;
};

}  // namespace platform::json
