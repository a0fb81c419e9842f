/*
 * Checks a chat speaker id, escapes text for a chat heading and builds the text block that goes at
 * the end of a chat document. All three are free functions over string views with no shared state.
 * The escaped id given to `chat_block` is meant to come from `escape_chat_text`.
 */
#include "quillstone/src/db/ops/chat_text.hpp"

namespace quillstone::db::ops {

tl::expected<void, StoreError> validate_chat_id(std::string_view id) {
  if (id.empty()) return tl::unexpected(StoreError::invalid_input("chat id must not be empty"));
  // Either a carriage return or a line feed is refused.
  if (id.find_first_of("\r\n") != std::string_view::npos) {
    return tl::unexpected(StoreError::invalid_input("chat id must not contain line breaks"));
  }
  if (id.find(':') != std::string_view::npos) {
    return tl::unexpected(StoreError::invalid_input("chat id must not contain ':'"));
  }
  return {};
}

// Example: `a#b\c` becomes `a\#b\\c`; every other byte is copied unchanged, so the output is never
// shorter than the input.
std::string escape_chat_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '#' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string chat_block(std::string_view current, std::string_view escaped_id, std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
  std::string_view separator;
  // The separator brings the document to a blank line before the heading. An empty text or one
  // ending in `\n\n` needs nothing, one ending in a single `\n` needs one more, and anything else
  // needs two. Example: current `abc`, id `bob`, message `hi` gives `\n\n## bob\n\nhi\n\n`.
  if (current.empty() || current.ends_with("\n\n")) {
    separator = "";
  } else if (current.ends_with('\n')) {
    separator = "\n";
  } else {
    separator = "\n\n";
  }
  std::string block;
  // The 7 is `## ` (3 bytes) plus the two `\n\n` pairs (2 + 2).
  block.reserve(separator.size() + escaped_id.size() + message.size() + 7);
  block.append(separator).append("## ").append(escaped_id).append("\n\n").append(message).append("\n\n");
  return block;
}

}  // namespace quillstone::db::ops
