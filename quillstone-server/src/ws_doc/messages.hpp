// Message formats of the WebSocket document channel: the client messages (ClientMsg with
// its line selector LinesWire), their decoding with the JSON reader's texts, and the server
// frames (reset, append, error) written compactly with their keys in ascending order.
//
// Pure functions: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "platform/json/error.hpp"

namespace quillstone_server::ws_doc {

// mode 0: the last n lines; mode 1: the lines from logical line n (counted from 1) on.
struct LinesWire {
  std::uint32_t mode = 0;
  std::uint32_t n = 0;
  friend bool operator==(const LinesWire&, const LinesWire&) = default;
};

struct Subscribe {
  std::string path;
  LinesWire lines;
};
struct Unsubscribe {
  std::string path;
};
struct Append {
  std::string path;
  std::string data;
};
struct Say {
  std::string path;
  std::string from_id;
  std::string data;
};
using ClientMsg = std::variant<Subscribe, Unsubscribe, Append, Say>;

// One frame's text as a ClientMsg; the error's text() carries " at line L column C".
tl::expected<ClientMsg, platform::json::Error> decode_client_msg(std::string_view text);

// {"data":...,"op":"reset","path":...}, {"data":...,"op":"append","path":...},
// {"message":...,"op":"error"}.
std::string reset_frame(std::string_view path, std::string_view data);
std::string append_frame(std::string_view path, std::string_view data);
std::string error_frame(std::string_view message);

}  // namespace quillstone_server::ws_doc
