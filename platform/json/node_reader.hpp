// Reader over an already parsed value. Errors carry no place in a text.
//
// Two flavours differ where the two kinds of parsed input differ:
//  - Source::Value: a boost::json::value such as JSON-RPC params or MCP tool arguments;
//    object members are visited in ascending byte order of their keys;
//  - Source::Buffered: a Node read from a text by a decoder (members in text order,
//    repeated keys kept); an enumeration variant may also be given by its index.
//
//   auto rec = decode_value<GrepArg>(arguments);   // decode.hpp wraps this reader
//
// Thread-safety: one thread at a time; the node must outlive the reader.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/json/reader.hpp"

namespace platform::json {

class NodeReader final : public Reader {
 public:
  enum class Source : std::uint8_t { Value, Buffered };

  NodeReader(const Node& root, Source source);

  // Whether the root value has been read.
  bool done() const;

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

 private:
  struct Frame {
    const Node* container = nullptr;
    std::size_t next = 0;             // next member or element to hand out
    const Node* pending = nullptr;    // value of the key just handed out
    std::vector<std::size_t> order;   // member order when it is not the stored one
  };
  const Node* current();  // the value to read next, or nullptr
  void consume();
  Error data(std::string message) const;

  const Node& root_;
  Source source_;
  bool root_read_ = false;
  std::vector<Frame> frames_;
};

}  // namespace platform::json
