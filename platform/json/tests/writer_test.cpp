// Writing JSON: compact and pretty layouts, key order, escapes, numbers, round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <boost/json/value.hpp>

#include "platform/json/messages.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/tests/hex.hpp"
#include "platform/json/writer.hpp"

namespace platform::json::testing {
namespace {

// A failed parse is recorded as a test failure, but a null value is returned so the caller can
// carry on with its other checks.
boost::json::value must_parse(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : boost::json::value();
}

// Doubles print with the fewest digits that read back exactly, and whole values keep ".0". The
// layout switches to an exponent from 1e16 upward and from 1e-6 downward, so 1e15 and 0.00001 stay
// plain. The widened float 0.1f needs 17 digits.
TEST(JsonWriter, DoublesInTheirShortestForm) {
  struct Case {
    double value;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {1.0, "1.0"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {0.1, "0.1"},
      {123456789.0, "123456789.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e20, "1e20"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {0.001, "0.001"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {1.5e300, "1.5e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  // Each case is checked three ways: format_double, serialize of a value, and a parse of the
  // expected text that must give back the exact double.
  for (const auto& c : cases) {
    EXPECT_EQ(format_double(c.value), c.expected) << c.expected;
    EXPECT_EQ(serialize(boost::json::value(c.value)), c.expected) << c.expected;
    auto back = parse(c.expected);
    ASSERT_TRUE(back.has_value()) << c.expected;
    EXPECT_EQ(back->as_double(), c.value) << c.expected;
  }
  // serialize writes NaN and both infinities as null, while format_double itself gives "inf". The
  // null therefore comes from serialize, not from the formatter.
  EXPECT_EQ(serialize(boost::json::value(std::nan(""))), "null");
  EXPECT_EQ(serialize(boost::json::value(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(serialize(boost::json::value(-std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(format_double(std::numeric_limits<double>::infinity()), "inf");
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"other controls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"delete and slash stay", "\x7f/", "\"\x7f/\""},
      {"non-ASCII stays", from_hex("c3 a9 f0 9f 98 80"), "\"" + from_hex("c3 a9 f0 9f 98 80") + "\""},
      {"escape sequence", "\x1b[0m", R"("\u001b[0m")"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize(boost::json::value(c.input)), c.expected) << c.name;
}

// serialize keeps insertion order. serialize_sorted orders keys by bytes at every level, so "B"
// comes before "a" and the two-byte é key comes last, while array elements keep their order.
TEST(JsonWriter, CompactKeepsInsertionOrderAndSortedSortsEveryLevel) {
  boost::json::object inner;
  inner["z"] = 1;
  inner["a"] = nullptr;
  boost::json::object o;
  o["b"] = 1;
  o["a"] = boost::json::array{1, 2.5, "x", true};
  o["c"] = inner;
  o["\xc3\xa9"] = "e";
  o["B"] = boost::json::object{};
  const boost::json::value v = o;
  EXPECT_EQ(serialize(v), "{\"b\":1,\"a\":[1,2.5,\"x\",true],\"c\":{\"z\":1,\"a\":null},\"\xc3\xa9\":\"e\",\"B\":{}}");
  EXPECT_EQ(serialize_sorted(v), "{\"B\":{},\"a\":[1,2.5,\"x\",true],\"b\":1,\"c\":{\"a\":null,\"z\":1},\"\xc3\xa9\":\"e\"}");
  // A JSON-RPC reply: keys in byte order.
  boost::json::object reply;
  reply["jsonrpc"] = "2.0";
  reply["result"] = nullptr;
  reply["id"] = 7;
  EXPECT_EQ(serialize_sorted(reply), R"({"id":7,"jsonrpc":"2.0","result":null})");
}

// Pretty output indents by two spaces, puts a space after each colon and each element on its own
// line, yet leaves empty containers as {} and [] on one line.
TEST(JsonWriter, PrettyLayout) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty object", "{}", "{}"},
      {"empty array", "[]", "[]"},
      {"scalar", "\"x\"", "\"x\""},
      {"nested", R"({"a":[1,{"b":[]}],"c":{}})",
       "{\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    }\n  ],\n  \"c\": {}\n}"},
      {"array of arrays", "[[1,2],[]]", "[\n  [\n    1,\n    2\n  ],\n  []\n]"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize(must_parse(c.input), Style::Pretty), c.expected) << c.name;
}

// The metadata file of a new index with one text field, as the index writes it.
constexpr const char* kMetaGolden = R"({
  "index_settings": {
    "docstore_compression": "lz4",
    "docstore_blocksize": 16384
  },
  "segments": [
    {
      "segment_id": "0f6c8e2a-6b1d-4c6e-9a59-3c1b2d4e5f60",
      "max_doc": 3,
      "deletes": null
    }
  ],
  "schema": [
    {
      "name": "body",
      "type": "text",
      "options": {
        "indexing": {
          "record": "position",
          "fieldnorms": true,
          "tokenizer": "default"
        },
        "stored": true,
        "fast": false
      }
    }
  ],
  "opstamp": 0
})";

TEST(JsonWriter, PrettyMetadataFileByHandAndFromAValue) {
  // key() returns the writer, so a value call can be chained onto it. Every begin must be closed
  // by an end in nesting order for str() to equal the golden text.
  Writer w(Style::Pretty);
  w.begin_object();
  w.key("index_settings").begin_object();
  w.key("docstore_compression").string("lz4");
  w.key("docstore_blocksize").uint(16384);
  w.end_object();
  w.key("segments").begin_array();
  w.begin_object();
  w.key("segment_id").string("0f6c8e2a-6b1d-4c6e-9a59-3c1b2d4e5f60");
  w.key("max_doc").uint(3);
  w.key("deletes").null();
  w.end_object();
  w.end_array();
  w.key("schema").begin_array().begin_object();
  w.key("name").string("body");
  w.key("type").string("text");
  w.key("options").begin_object();
  w.key("indexing").begin_object();
  w.key("record").string("position").key("fieldnorms").boolean(true).key("tokenizer").string("default");
  w.end_object();
  w.key("stored").boolean(true).key("fast").boolean(false);
  w.end_object().end_object().end_array();
  w.key("opstamp").uint(0);
  w.end_object();
  EXPECT_EQ(w.str(), kMetaGolden);

  // Read back and written again, in both forms.
  const auto v = must_parse(kMetaGolden);
  // Reparsing the golden text and writing it pretty again must give identical bytes, and compact
  // output must be stable across a second parse and serialize.
  EXPECT_EQ(serialize(v, Style::Pretty), kMetaGolden);
  EXPECT_EQ(serialize(must_parse(serialize(v))), serialize(v));

  // Empty containers written by hand must stay inline, just as they do when a value is serialized.
  Writer empty(Style::Pretty);
  empty.begin_object().key("segments").begin_array().end_array().key("x").begin_object().end_object().end_object();
  EXPECT_EQ(empty.str(), "{\n  \"segments\": [],\n  \"x\": {}\n}");
}

// Compact output must reproduce each text byte for byte, so these inputs are already in the
// writer's own form, with no blanks and unescaped slashes. The pretty form is compared as a value,
// since its text differs.
TEST(JsonWriter, RoundTrips) {
  const std::vector<std::string> texts = {
      "null",
      "true",
      "[]",
      "{}",
      R"({"a":1,"b":[-1,18446744073709551615,-9223372036854775808,0.5,1e-7],"c":"\u0001\"\\"})",
      R"([{"x":{"y":{"z":[null,false]}}},"/path/with/slashes","\t"])",
      "[1.0,-0.0,1e300,0.10000000149011612]",
  };
  for (const auto& t : texts) {
    const auto v = must_parse(t);
    EXPECT_EQ(serialize(v), t);
    EXPECT_EQ(must_parse(serialize(v, Style::Pretty)), v) << t;
  }
}

}  // namespace
}  // namespace platform::json::testing
