/*
 * Assembles one log line into a caller's buffer in a fixed order: time stamp, level column, span
 * chain, target, message and fields. With ansi each part is wrapped in escape sequences and
 * followed by a reset. Without it the same text is written plain, and the span chain comes from
 * append_span_chain. Names, the target and the message pass through append_escaped, so they cannot
 * break the line.
 */
#include "platform/log/line_format.hpp"

#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "platform/log/escape.hpp"
#include "platform/text/utf8.hpp"

namespace platform::log {

namespace {
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
  }
  return "";
}

// Recurses to the parent first, so the outermost span is written first. The span's field text is
// appended as it is, without escaping here.
void append_chain_ansi(std::string& out, const SpanNode* span) {
  if (span == nullptr) return;
  append_chain_ansi(out, span->parent.get());
  out += kBold;
  append_escaped(out, span->name);
  if (!span->fields.empty()) {
    out += '{';
    out += kReset;
    out += span->fields;
    out += kBold;
    out += '}';
  }
  out += kReset;
  out += kDim;
  out += ':';
  out += kReset;
}

// blank_first is false for an empty message, so the first field then follows the target's ": "
// without a second blank.
void append_fields(std::string& out, bool ansi, std::initializer_list<Field> fields, bool blank_first) {
  bool blank = blank_first;
  for (const auto& f : fields) {
    if (blank) out += ' ';
    blank = true;
    if (ansi) {
      out += kItalic;
      append_escaped(out, f.name());
      out += kReset;
      out += kDim;
      out += '=';
      out += kReset;
    } else {
      append_escaped(out, f.name());
      out += '=';
    }
    f.append_value_to(out);
  }
}
}  // namespace

LineFormat LineFormat::from_environment() {
  // Present and valid UTF-8 counts as set, even when empty.
  const char* id = std::getenv("INVOCATION_ID");
  // Any other case, including a value that is not valid UTF-8, keeps both time stamps and colour.
  if (id != nullptr && text::is_valid_utf8(id)) return LineFormat{false, false};
  return LineFormat{true, true};
}

void append_timestamp(std::string& out, std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto micros = duration_cast<microseconds>(at.time_since_epoch()).count();
  auto seconds = micros / 1'000'000;
  auto fraction = micros % 1'000'000;
  // Division truncates toward zero, so instants before the epoch are moved down one second. For
  // example, -1 microsecond gives seconds -1 and fraction 999999, printed as
  // 1969-12-31T23:59:59.999999Z.
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // gmtime_r writes into the caller's tm, so concurrent calls do not share a buffer.
  gmtime_r(&t, &tm);
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

void format_line(std::string& out, const LineFormat& format, std::chrono::system_clock::time_point at, Level level,
                 const SpanNode* span, std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields) {
  out.clear();
  const bool ansi = format.ansi;
  if (format.timestamps) {
    if (ansi) out += kDim;
    append_timestamp(out, at);
    if (ansi) out += kReset;
    out += ' ';
  }
  if (ansi) out += level_colour(level);
  out += level_column(level);
  if (ansi) out += kReset;
  out += ' ';
  if (span != nullptr) {
    if (ansi) {
      append_chain_ansi(out, span);
    } else {
      append_span_chain(out, span);
    }
    out += ' ';
  }
  if (ansi) out += kDim;
  append_escaped(out, target);
  out += ':';
  if (ansi) out += kReset;
  out += ' ';
  append_escaped(out, message);
  append_fields(out, ansi, fields, !message.empty());
}

}  // namespace platform::log
