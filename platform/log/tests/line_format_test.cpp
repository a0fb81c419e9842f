/*
 * Tests the rendering of one log line: level column, span chain, target, message and fields, with
 * an optional timestamp and ANSI sequences. It also tests timestamp digits, the INVOCATION_ID
 * switch, and the escaping that keeps every event on a single line. Span nodes are built by hand,
 * so the filter plays no part.
 */
#include "platform/log/line_format.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/log/escape.hpp"

namespace platform::log {
namespace {

using namespace std::chrono;

// A fixed instant with a nonzero microsecond part, so all six fractional digits are checked
// against the expected strings.
const system_clock::time_point kAt = system_clock::time_point(seconds(1700000000) + microseconds(123456));

// Bypasses Span and the filter; the node's own target and level never show, since lines print only
// the event's target.
SpanRef node(SpanRef parent, std::string name, std::string fields) {
  return std::make_shared<SpanNode>(SpanNode{std::move(parent), std::move(name), std::move(fields), "quillstone::db", Level::Info});
}

TEST(LineFormatTest, PlainLinesWithoutTimestamp) {
  auto outer = node(nullptr, "append_document_by_path", "path=\"/a\" append_len=5");
  auto inner = node(outer, "append_document", "");
  // Plain format: no timestamp and no escape sequences. The level is right-aligned to five
  // columns, so INFO and WARN get a leading blank. An empty message adds no extra blank
  // ("quillstone::db: error=...").
  const LineFormat plain{false, false};
  const struct {
    const char* name;
    Level level;
    const SpanNode* span;
    const char* target;
    const char* message;
    std::initializer_list<Field> fields;
    const char* expected;
  } cases[] = {
      {"bare event", Level::Info, nullptr, "quillstone_server", "quillstone-server bound; praise the Rorirozoz", {},
       " INFO quillstone_server: quillstone-server bound; praise the Rorirozoz"},
      {"fields after the message", Level::Warn, nullptr, "quillstone_server", "SIGTERM listener failed",
       {{"error", display("Operation not permitted")}}, " WARN quillstone_server: SIGTERM listener failed error=Operation not permitted"},
      {"span chain outermost first", Level::Error, inner.get(), "quillstone::db", "",
       {{"error", display("not found: file 7")}},
       "ERROR append_document_by_path{path=\"/a\" append_len=5}:append_document: quillstone::db: error=not found: file 7"},
      {"one span with fields", Level::Debug, outer.get(), "quillstone::db::ops", "done", {{"file_id", 7}, {"ok", true}},
       "DEBUG append_document_by_path{path=\"/a\" append_len=5}: quillstone::db::ops: done file_id=7 ok=true"},
      {"trace column", Level::Trace, nullptr, "t", "m", {{"n", -3}, {"u", 18446744073709551615ull}, {"path", "/x y"}},
       "TRACE t: m n=-3 u=18446744073709551615 path=\"/x y\""},
  };
  // Reused across rows: the exact-match checks prove format_line replaces the string's contents
  // rather than appending.
  std::string out;
  for (const auto& c : cases) {
    // In the rows, string fields are quoted ("/x y"), display() values print bare, and u is the
    // largest unsigned 64-bit value, printed in full.
    format_line(out, plain, kAt, c.level, c.span, c.target, c.message, c.fields);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// With timestamps, the stamp is followed by one blank before the five-wide level, hence two blanks
// before INFO. With ANSI, separate sequences wrap the stamp, the level, the span name and braces,
// the colons, the target, and each field name and "="; the message and field values stay
// unwrapped.
TEST(LineFormatTest, TimestampAndColours) {
  std::string out;
  format_line(out, LineFormat{true, false}, kAt, Level::Info, nullptr, "quillstone_server", "up", {});
  EXPECT_EQ(out, "2023-11-14T22:13:20.123456Z  INFO quillstone_server: up");

  auto span = node(nullptr, "get_document", "file_id=7");
  format_line(out, LineFormat{true, true}, kAt, Level::Warn, span.get(), "quillstone::db", "slow", {{"ms", 12}});
  EXPECT_EQ(out,
            "\x1b[2m2023-11-14T22:13:20.123456Z\x1b[0m \x1b[33m WARN\x1b[0m "
            "\x1b[1mget_document{\x1b[0mfile_id=7\x1b[1m}\x1b[0m\x1b[2m:\x1b[0m "
            "\x1b[2mquillstone::db:\x1b[0m slow \x1b[3mms\x1b[0m\x1b[2m=\x1b[0m12");
}

TEST(LineFormatTest, TimestampDigits) {
  const struct {
    const char* name;
    system_clock::time_point at;
    const char* expected;
  } cases[] = {
      {"epoch", system_clock::time_point{}, "1970-01-01T00:00:00.000000Z"},
      {"micro digits padded", system_clock::time_point(seconds(86399) + microseconds(7)), "1970-01-01T23:59:59.000007Z"},
      {"leap day", system_clock::time_point(seconds(951782400)), "2000-02-29T00:00:00.000000Z"},
      {"sub-microsecond dropped", system_clock::time_point(nanoseconds(1'999)), "1970-01-01T00:00:00.000001Z"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_timestamp(out, c.at);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Any INVOCATION_ID that is valid UTF-8, even an empty one, turns off both timestamps and ANSI;
// invalid or truncated UTF-8 counts as unset and keeps both on.
TEST(LineFormatTest, InvocationIdSwitchesOffTimestampsAndColours) {
  const struct {
    const char* name;
    const char* value;  // null: unset
    bool timestamps;
    bool ansi;
  } cases[] = {
      {"unset", nullptr, true, true},
      {"set", "4f1c0c6a3e2a4d1b", false, false},
      {"set but empty", "", false, false},
      {"set to UTF-8 text", "caf\xc3\xa9", false, false},
      {"not valid UTF-8 counts as unset", "\xff\xfe", true, true},
      {"truncated UTF-8 counts as unset", "ab\xc3", true, true},
  };
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("INVOCATION_ID", c.value, 1);
    } else {
      ::unsetenv("INVOCATION_ID");
    }
    auto format = LineFormat::from_environment();
    EXPECT_EQ(format.timestamps, c.timestamps) << c.name;
    EXPECT_EQ(format.ansi, c.ansi) << c.name;
  }
  ::unsetenv("INVOCATION_ID");
}

TEST(EscapeTest, ControlCharactersNeverReachTheLine) {
  const struct {
    const char* name;
    std::string_view input;
    const char* unquoted;
    const char* quoted;
  } cases[] = {
      {"plain", "/docs/a.md", "/docs/a.md", "\"/docs/a.md\""},
      {"line feed", "a\nb", "a\\nb", "\"a\\nb\""},
      {"carriage return and tab", "a\r\tb", "a\\r\\tb", "\"a\\r\\tb\""},
      {"nul", std::string_view("a\0b", 3), "a\\0b", "\"a\\0b\""},
      {"escape sequence", "\x1b[31mred", "\\u{1b}[31mred", "\"\\u{1b}[31mred\""},
      {"bell and delete", "\x07\x7f", "\\u{7}\\u{7f}", "\"\\u{7}\\u{7f}\""},
      {"C1 control as UTF-8", "a\xc2\x9b" "b", "a\\u{9b}b", "\"a\\u{9b}b\""},
      {"other UTF-8 stays", "caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"quotes and backslashes", "say \"hi\" \\o/", "say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"forged line", "x\n2023-11-14T22:13:20.123456Z ERROR fake", "x\\n2023-11-14T22:13:20.123456Z ERROR fake",
       "\"x\\n2023-11-14T22:13:20.123456Z ERROR fake\""},
  };
  for (const auto& c : cases) {
    std::string unquoted;
    append_escaped(unquoted, c.input);
    EXPECT_EQ(unquoted, c.unquoted) << c.name;
    std::string quoted;
    append_quoted(quoted, c.input);
    EXPECT_EQ(quoted, c.quoted) << c.name;
  }
}

// The message, string values, display() values and field names are all escaped, so no raw line
// feed or carriage return survives; field names are escaped but never quoted.
TEST(EscapeTest, WholeLineStaysOneLine) {
  auto span = node(nullptr, "create_file", "");
  std::string out;
  format_line(out, LineFormat{false, false}, kAt, Level::Info, span.get(), "quillstone::db", "made\nERROR x: forged",
              {{"path", "/a\nb"}, {"note", display("c\rd")}, {"bad\nname", 1}});
  // The single-line property is checked on its own before the exact text, so a failure tells which
  // guarantee broke.
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out, " INFO create_file: quillstone::db: made\\nERROR x: forged path=\"/a\\nb\" note=c\\rd bad\\nname=1");
}

}  // namespace
}  // namespace platform::log
