// Reader over JSON text, read as it goes (nothing is buffered but what a decoder asks
// for), so the first fault in the order of the text is the one reported, with its place.
//
//   TextReader r(body);
//   auto rec = RecordSpec<...>::read(r);   // or Decode<T>::read(r)
//   if (rec) { auto done = r.finish(); }   // "trailing characters" after the value
//
// Places: line from 1; column = bytes read on that line (0 when nothing was read). A
// syntax fault at a byte that was only looked at counts that byte ("expected value at
// line 1 column 1" for "x").
//
// Thread-safety: one thread at a time; the text must outlive the reader.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/json/reader.hpp"

namespace platform::json {

class TextReader final : public Reader {
 public:
  explicit TextReader(std::string_view text);

  // After the top-level value: only white space may follow ("trailing characters").
  Status finish();

  Result<Kind> peek() override;
  Result<std::string> read_string(std::string_view expected) override;
  Result<bool> read_bool(std::string_view expected) override;
  Result<Number> read_number(std::string_view expected) override;
  Status read_null(std::string_view expected) override;
  Result<Node> read_node() override;
  Result<boost::json::value> read_value() override;
  Status skip() override;
  Result<std::size_t> read_variant(std::span<const std::string_view> names) override;
  Error invalid_type(std::string_view expected) override;
  Error locate(Error e) override;
  Status begin_object() override;
  Result<std::optional<std::string>> next_key() override;
  Status end_object() override;
  Error close_object_after_error(Error e) override;
  Status begin_array() override;
  Result<bool> next_element() override;
  Status end_array() override;
  Error close_array_after_error(Error e) override;

  // Offset of the next unread byte.
  std::size_t offset() const { return index_; }

 private:
  struct Frame {
    bool first = true;
  };

  // Scanner primitives.
  void skip_whitespace();
  int peek_byte() const;  // -1 at the end
  Error error_at(std::size_t index, std::string message, ErrorCategory category) const;
  Error error_here(std::string message, ErrorCategory category) const;   // place = read so far
  Error error_peek(std::string message, ErrorCategory category) const;   // counts the next byte
  Status prepare_value();  // the pending ':' of an object member
  Result<std::string> scan_string();  // after the opening quote
  Result<Number> scan_number();
  Status scan_ident(std::string_view rest);
  // A whole value, built into a Node or a boost::json::value (Tree says which).
  template <class Tree>
  Result<typename Tree::Value> scan_tree();
  // Past the separator before the next member or element: false when the container
  // closes here (the closing byte is left unread), true when an item starts at the next byte.
  Result<bool> next_item(char close, const char* eof_container, const char* expected_separator);
  Status enter();  // nesting limit
  void leave();

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  bool colon_pending_ = false;
  bool value_pending_ = false;
  std::vector<Frame> frames_;
};

}  // namespace platform::json
