// Escaping of text written into log lines.
//
// Control characters (U+0000..U+001F, U+007F and U+0080..U+009F) never reach a log line
// raw: "\n", "\r", "\t", "\0" keep their short forms, every other one is written as
// "\u{1b}". So a document name holding a line feed or an ANSI escape cannot forge a line
// or repaint the terminal. Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform::log {

// Appends `text` with control characters escaped; quotes and backslashes stay as they are.
void append_escaped(std::string& out, std::string_view text);

// Appends `text` in double quotes with control characters, '"' and '\' escaped.
void append_quoted(std::string& out, std::string_view text);

}  // namespace platform::log
