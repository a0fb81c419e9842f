// Parsing text into boost::json::value: syntax error texts and places, numbers, strings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/json/parse.hpp"
#include "platform/json/decode.hpp"
#include "platform/json/tests/hex.hpp"
#include "platform/json/tests/records.hpp"
#include "platform/json/writer.hpp"

namespace platform::json::testing {
namespace {

TEST(JsonParse, SyntaxFaultsAndTheirPlaces) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
    ErrorCategory category;
  };
  using C = ErrorCategory;
  // The depth cases pin the limit. 128 opening brackets fail at column 128, while 127 parse in the
  // next test. After `{"a":` the object counts as one level, so the failure comes at the 127th
  // bracket, column 5 + 127 = 132. 200 open braces fail sooner, at column 2, because a brace is
  // not a string key.
  const std::vector<Case> cases = {
      {"empty", "", "EOF while parsing a value at line 1 column 0", C::Eof},
      {"blanks", "   ", "EOF while parsing a value at line 1 column 3", C::Eof},
      {"no value", "x", "expected value at line 1 column 1", C::Syntax},
      {"missing comma in object", R"({"a": 1 "b": 2})", "expected `,` or `}` at line 1 column 9", C::Syntax},
      {"missing comma in array", "[1 2]", "expected `,` or `]` at line 1 column 4", C::Syntax},
      {"missing colon", R"({"a" 1})", "expected `:` at line 1 column 6", C::Syntax},
      {"key not a string", "{1:2}", "key must be a string at line 1 column 2", C::Syntax},
      {"trailing comma in array", "[1,]", "trailing comma at line 1 column 4", C::Syntax},
      {"trailing comma in object", R"({"a":1,})", "trailing comma at line 1 column 8", C::Syntax},
      {"leading comma", "[,1]", "expected value at line 1 column 2", C::Syntax},
      {"open array", "[1", "EOF while parsing a list at line 1 column 2", C::Eof},
      {"open object", R"({"a":1)", "EOF while parsing an object at line 1 column 6", C::Eof},
      {"open object after key", R"({"a")", "EOF while parsing an object at line 1 column 4", C::Eof},
      {"open string", R"("abc)", "EOF while parsing a string at line 1 column 4", C::Eof},
      {"short literal", "tru", "EOF while parsing a value at line 1 column 3", C::Eof},
      {"wrong literal", "trux", "expected ident at line 1 column 4", C::Syntax},
      {"capital literal", "True", "expected value at line 1 column 1", C::Syntax},
      {"leading zero", "01", "invalid number at line 1 column 2", C::Syntax},
      {"lone minus", "-", "EOF while parsing a value at line 1 column 1", C::Eof},
      {"minus letter", "-x", "invalid number at line 1 column 2", C::Syntax},
      {"point at end", "1.", "EOF while parsing a value at line 1 column 2", C::Eof},
      {"point letter", "1.x", "invalid number at line 1 column 3", C::Syntax},
      {"exponent at end", "1e", "EOF while parsing a value at line 1 column 2", C::Eof},
      {"exponent letter", "1e+x", "invalid number at line 1 column 4", C::Syntax},
      {"plus sign", "+1", "expected value at line 1 column 1", C::Syntax},
      {"too large", "1e400", "number out of range at line 1 column 5", C::Syntax},
      {"too large negative", "-1.5e309", "number out of range at line 1 column 8", C::Syntax},
      {"bad escape", R"("\x")", "invalid escape at line 1 column 3", C::Syntax},
      {"short unicode escape", R"("\u12")", "EOF while parsing a string at line 1 column 6", C::Eof},
      {"bad unicode escape", R"("\uZZZZ")", "invalid escape at line 1 column 7", C::Syntax},
      {"lone trailing surrogate", R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7", C::Syntax},
      {"lead surrogate alone", R"("\uD800x")", "unexpected end of hex escape at line 1 column 8", C::Syntax},
      {"lead surrogate, other escape", R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9", C::Syntax},
      {"lead surrogate, no trail", R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13",
       C::Syntax},
      {"raw tab in string", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3",
       C::Syntax},
      {"raw line feed in string", "\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0", C::Syntax},
      {"not UTF-8", from_hex("22 ff 22"), "invalid unicode code point at line 1 column 3", C::Syntax},
      {"overlong UTF-8", from_hex("22 c0 af 22"), "invalid unicode code point at line 1 column 4", C::Syntax},
      {"encoded surrogate", from_hex("22 ed a0 80 22"), "invalid unicode code point at line 1 column 5", C::Syntax},
      {"text after value", "[1] x", "trailing characters at line 1 column 5", C::Syntax},
      {"second value", "{} {}", "trailing characters at line 1 column 4", C::Syntax},
      {"text after value, later line", "{\"a\":1}\n\n  x", "trailing characters at line 3 column 3", C::Syntax},
      {"too deep", std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded at line 1 column 128",
       C::Syntax},
      {"too deep objects", std::string(200, '{'), "key must be a string at line 1 column 2", C::Syntax},
      {"too deep mixed", R"({"a":)" + std::string(200, '['), "recursion limit exceeded at line 1 column 132", C::Syntax},
  };
  for (const auto& c : cases) {
    auto v = parse(c.input);
    // ASSERT_FALSE stops at the first input that unexpectedly parses, before error() is read from
    // a result that holds a value.
    ASSERT_FALSE(v.has_value()) << c.name;
    EXPECT_EQ(v.error().text(), c.expected) << c.name;
    EXPECT_EQ(v.error().category, c.category) << c.name;
  }
}

// 127 nested arrays around 1 are the deepest input accepted. The loop descends one array per level
// and must land on the integer 1 after exactly 127 steps.
TEST(JsonParse, NestingUpToTheLimitIsAccepted) {
  const int depth = 127;
  auto v = parse(std::string(depth, '[') + "1" + std::string(depth, ']'));
  ASSERT_TRUE(v.has_value()) << v.error().text();
  const boost::json::value* p = &*v;
  for (int i = 0; i < depth; ++i) p = &p->as_array().at(0);
  EXPECT_EQ(p->as_int64(), 1);
}

// Integers take the narrowest kind that holds them: int64 up to its maximum, uint64 from
// 9223372036854775808 to 18446744073709551615, and double beyond either end. "-0" becomes a double
// so that its sign survives, as the signbit check below confirms.
TEST(JsonParse, NumbersKeepTheirKind) {
  struct Case {
    const char* input;
    boost::json::kind kind;
  };
  const std::vector<Case> cases = {
      {"0", boost::json::kind::int64},
      {"9223372036854775807", boost::json::kind::int64},
      {"9223372036854775808", boost::json::kind::uint64},
      {"18446744073709551615", boost::json::kind::uint64},
      {"18446744073709551616", boost::json::kind::double_},
      {"-9223372036854775808", boost::json::kind::int64},
      {"-9223372036854775809", boost::json::kind::double_},
      {"-0", boost::json::kind::double_},
      {"1.0", boost::json::kind::double_},
      {"1e2", boost::json::kind::double_},
      {"1E-2", boost::json::kind::double_},
  };
  for (const auto& c : cases) {
    auto v = parse(c.input);
    ASSERT_TRUE(v.has_value()) << c.input;
    EXPECT_EQ(v->kind(), c.kind) << c.input;
  }
  EXPECT_EQ(parse("18446744073709551615")->as_uint64(), 18446744073709551615ull);
  EXPECT_EQ(parse("-9223372036854775808")->as_int64(), INT64_MIN);
  EXPECT_TRUE(std::signbit(parse("-0")->as_double()));
  // Underflow is not an error: 1e-400 reads as 0.0, whereas 1e400 fails as out of range in the
  // syntax test.
  EXPECT_EQ(parse("1e-400")->as_double(), 0.0);
  EXPECT_EQ(parse("0.1")->as_double(), 0.1);
  // The smallest normal double and the largest finite double must read back bit for bit.
  EXPECT_EQ(parse("2.2250738585072014e-308")->as_double(), 2.2250738585072014e-308);
  EXPECT_EQ(parse("1.7976931348623157e308")->as_double(), 1.7976931348623157e308);
}

TEST(JsonParse, StringsAndObjects) {
  auto v = parse(R"({"a":"\"\\\/\b\f\n\r\t","b":"\u00e9\ud83d\ude00","a":2, "c" : [ true , false , null ] })");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  const auto& o = v->as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o.at("a").as_int64(), 2);  // the last of a repeated key wins
  EXPECT_EQ(std::string(o.at("b").as_string()), from_hex("c3 a9 f0 9f 98 80"));
  EXPECT_EQ(o.at("c").as_array().size(), 3u);

  auto esc = parse(R"("\"\\\/\b\f\n\r\t\u0000")");
  ASSERT_TRUE(esc.has_value());
  EXPECT_EQ(std::string(esc->as_string()), std::string("\"\\/\b\f\n\r\t\0", 9));

  auto utf8 = parse(from_hex("22 e6 97 a5 22"));
  ASSERT_TRUE(utf8.has_value());
  EXPECT_EQ(std::string(utf8->as_string()), from_hex("e6 97 a5"));

  EXPECT_TRUE(parse(" \t\r\n null \n").has_value());
}

// Cut and altered inputs never crash: they parse (and then survive a round trip) or fail
// with a placed message inside the text.
TEST(JsonParse, DamagedInputsFailCleanly) {
  const std::vector<std::string> seeds = {
      R"({"jsonrpc":"2.0","method":"put","params":{"path":"/a","content":"x\n\u00e9"},"id":[1,2.5e-3,null]})",
      R"([{"a":true},{"b":false},"\ud83d\ude00",-0,18446744073709551615])",
      R"({"admin":false,"allow":{"read":["/docs/*"]},"deny":{"write":[]}})",
  };
  const std::string alphabet = "{}[]\",:\\ntfu0-.e+\x01\xff";
  // The generator starts from a fixed state, so every run mutates the seeds the same way and a
  // failing text can be reproduced.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    // The low bits of a linear congruential generator with a power-of-two modulus repeat quickly,
    // so they are shifted away before use.
    return state >> 8;
  };
  int parsed = 0;
  for (const auto& seed : seeds) {
    // Every prefix, from empty to the whole seed, is tried. A failure must place its column within
    // the text, never past its end.
    for (std::size_t cut = 0; cut <= seed.size(); ++cut) {
      const std::string text = seed.substr(0, cut);
      auto v = parse(text);
      if (!v) {
        EXPECT_LE(v.error().column, text.size()) << text;
      }
    }
    for (int round = 0; round < 400; ++round) {
      std::string text = seed;
      // Each round replaces 1 to 3 characters drawn from the alphabet. The alphabet mixes
      // structural characters, escape and literal starts, a control byte and a byte that cannot
      // appear in UTF-8.
      const int edits = 1 + static_cast<int>(next() % 3);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = next() % text.size();
        text[at] = alphabet[next() % alphabet.size()];
      }
      // Each mutated text is also handed to decode_text for two record types. Those results are
      // discarded; the calls only have to return.
      auto v = parse(text);
      if (v) {
        ++parsed;
        // A damaged text that still parses must serialize to text that parses back to an equal
        // value.
        auto again = parse(serialize(*v));
        ASSERT_TRUE(again.has_value()) << text;
        EXPECT_EQ(*again, *v) << text;
      } else {
        EXPECT_FALSE(v.error().message.empty()) << text;
        EXPECT_GE(v.error().line, 1u) << text;
      }
      (void)decode_text<JsonRpcRequest>(text);
      (void)decode_text<AclBodyJson>(text);
    }
  }
  // This guards against mutations so harsh that the round-trip branch never runs.
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace platform::json::testing
