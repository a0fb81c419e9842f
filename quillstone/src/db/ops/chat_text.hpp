// Chat blocks: the speaker-id rule, the escaping of a speaker id inside its heading and the
// block that "say" appends. Pure; any thread.
#pragma once

#include "quillstone/src/store_error.hpp"

#include <tl/expected.hpp>

#include <string>
#include <string_view>

namespace quillstone::db::ops {

// InvalidInput "chat id must not be empty", "... must not contain line breaks" or
// "... must not contain ':'", checked in that order.
tl::expected<void, StoreError> validate_chat_id(std::string_view id);
// A backslash before every "#" and every backslash.
std::string escape_chat_text(std::string_view text);
// The block to append to a document whose current text is `current`: a separator that
// leaves one blank line before the heading, "## " and the escaped speaker id, a blank line,
// the message without trailing CR/LF, a blank line.
std::string chat_block(std::string_view current, std::string_view escaped_id, std::string_view message);

}  // namespace quillstone::db::ops
