// The layout of one log line.
//
//   2026-03-01T12:00:00.123456Z  INFO get_document{file_id=7}: quillstone::db: message path="/a"
//
// In order: the UTC time stamp with six fractional digits and "Z" then a blank (only with
// `timestamps`), the level as a five-character column and a blank, the enclosing spans from
// the outermost inwards, each with its fields in braces when it has any and a ":", with a
// blank after the last one, the target, ":" and a blank, then the message followed by the
// event's fields as name=value separated by blanks. With `ansi` the level is coloured, span
// names are bold and the time stamp, the target and the punctuation are dimmed. Pure
// functions, thread-safe.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/log/field.hpp"
#include "platform/log/level.hpp"
#include "platform/log/span.hpp"

namespace platform::log {

struct LineFormat {
  bool timestamps = true;
  bool ansi = true;

  // No time stamps and no colour when INVOCATION_ID is set (the process runs under
  // systemd; present and valid UTF-8, even empty), both otherwise. Colour does not depend
  // on whether standard output is a terminal.
  static LineFormat from_environment();
};

// "2026-03-01T12:00:00.123456Z".
void append_timestamp(std::string& out, std::chrono::system_clock::time_point at);

// Formats one event into `out` (cleared first), without the final line feed.
void format_line(std::string& out, const LineFormat& format, std::chrono::system_clock::time_point at, Level level,
                 const SpanNode* span, std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields);

}  // namespace platform::log
