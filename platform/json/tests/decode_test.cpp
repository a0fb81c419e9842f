// Decoding records from text and from parsed values: the exact texts of every failure.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "platform/json/decode.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/tests/records.hpp"

namespace platform::json::testing {
namespace {

// One text case. input is raw JSON text, and expected is the full error text including its line
// and column suffix.
struct TextCase {
  const char* name;
  std::string input;
  std::string expected;  // the error's text(); empty: decoding succeeds
};

// Each input is decoded as T. An empty expectation requires success and prints the error text if
// decoding fails; otherwise the text must match exactly. ASSERT_FALSE returns from the whole
// helper on an unexpected success, so later cases in the list are then not run.
template <class T>
void run_text_cases(const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    auto r = decode_text<T>(c.input);
    if (c.expected.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().text(), c.expected) << c.name;
    }
  }
}

// Like TextCase, but arguments is parsed first, so the decoder receives a boost::json::value
// instead of text.
struct ValueCase {
  const char* name;
  std::string arguments;  // JSON text of the parsed value
  std::string expected;   // empty: decoding succeeds
};

// A parse failure stops the helper, since the case is meant to exercise decoding. Every expected
// failure must also lack a position, because errors from parsed values carry none.
template <class T>
void run_value_cases(const std::vector<ValueCase>& cases) {
  for (const auto& c : cases) {
    auto v = parse(c.arguments);
    ASSERT_TRUE(v.has_value()) << c.name << ": " << v.error().text();
    auto r = decode_value<T>(*v);
    if (c.expected.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().text(), c.expected) << c.name;
      EXPECT_FALSE(r.error().has_position()) << c.name;
    }
  }
}

// JSON-RPC envelope failures: syntax faults, unknown, missing and repeated members, scalars of the
// wrong kind, the positional array form with its length checks, and the nesting limit. Only the
// first fault is reported, so an unknown member is named even when a syntax fault follows it.
TEST(JsonDecodeText, EnvelopeFailuresNameTheFirstFaultWithItsPlace) {
  // The prefix is 39 bytes and the brackets never close. Column 166 therefore falls inside the run
  // of 200 brackets, meaning depth fails before the end of input is reached.
  const std::string deep_params = R"({"jsonrpc":"2.0","method":"m","params":)" + std::string(200, '[');
  run_text_cases<JsonRpcRequest>({
      {"empty body", "", "EOF while parsing a value at line 1 column 0"},
      {"blank body", "  \n", "EOF while parsing a value at line 2 column 0"},
      {"not json", "hello", "expected value at line 1 column 1"},
      {"unknown member", R"({"jsonrpc":"2.0","method":"m","id":7,"x":1})",
       "unknown field `x`, expected one of `jsonrpc`, `method`, `params`, `id` at line 1 column 40"},
      {"unknown member on its own line", "{\n  \"jsonrpc\": \"2.0\",\n  \"bogus\": 1\n}",
       "unknown field `bogus`, expected one of `jsonrpc`, `method`, `params`, `id` at line 3 column 9"},
      {"missing jsonrpc", R"({"method":"m"})", "missing field `jsonrpc` at line 1 column 14"},
      {"both missing names jsonrpc", "{}", "missing field `jsonrpc` at line 1 column 2"},
      {"missing method", R"({"jsonrpc":"2.0", "id": 1 })", "missing field `method` at line 1 column 27"},
      {"member twice", R"({"jsonrpc":"2.0","jsonrpc":"2.0","method":"m"})",
       "duplicate field `jsonrpc` at line 1 column 26"},
      {"version as a number", R"({"jsonrpc":2.0,"method":"m"})",
       "invalid type: floating point `2.0`, expected a string at line 1 column 14"},
      {"method as an integer", R"({"jsonrpc":"2.0","method":5})",
       "invalid type: integer `5`, expected a string at line 1 column 27"},
      {"method as null", R"({"jsonrpc":"2.0","method":null})",
       "invalid type: null, expected a string at line 1 column 30"},
      {"method as an object", R"({"jsonrpc":"2.0","method":{}})",
       "invalid type: map, expected a string at line 1 column 26"},
      {"string body", R"("hello")", "invalid type: string \"hello\", expected struct JsonRpcRequest at line 1 column 7"},
      {"boolean body", "true", "invalid type: boolean `true`, expected struct JsonRpcRequest at line 1 column 4"},
      {"positional empty", "[]", "invalid length 0, expected struct JsonRpcRequest with 4 elements at line 1 column 2"},
      {"positional one", R"(["2.0"])",
       "invalid length 1, expected struct JsonRpcRequest with 4 elements at line 1 column 7"},
      {"positional two: params takes its default", R"(["2.0","m"])",
       "invalid length 3, expected struct JsonRpcRequest with 4 elements at line 1 column 11"},
      {"positional three", R"(["2.0","m",null])",
       "invalid length 3, expected struct JsonRpcRequest with 4 elements at line 1 column 16"},
      {"positional five", R"(["2.0","m",null,1,2])", "trailing characters at line 1 column 19"},
      {"batch", R"([{"jsonrpc":"2.0","method":"m"}])", "invalid type: map, expected a string at line 1 column 1"},
      {"text after the value", R"({"jsonrpc":"2.0","method":"m"} x)", "trailing characters at line 1 column 32"},
      {"missing comma", R"({"jsonrpc":"2.0" "method":"m"})", "expected `,` or `}` at line 1 column 18"},
      {"trailing comma", R"({"jsonrpc":"2.0","method":"m",})", "trailing comma at line 1 column 31"},
      {"cut short", R"({"jsonrpc":"2.0","meth)", "EOF while parsing a string at line 1 column 22"},
      {"unknown member before a syntax fault", R"({"x":1,)",
       "unknown field `x`, expected one of `jsonrpc`, `method`, `params`, `id` at line 1 column 4"},
      {"nesting too deep", deep_params, "recursion limit exceeded at line 1 column 166"},
      {"object form", R"({"jsonrpc":"2.0","method":"m","params":{"a":[1,{"b":null}]},"id":"abc"})", ""},
      {"white space around", " \t\r\n{\"jsonrpc\":\"2.0\",\"method\":\"m\"}\n ", ""},
      {"positional form", R"(["2.0","m",{"a":1},7])", ""},
      {"positional nulls", R"(["2.0","m",null,null])", ""},
  });
}

// Keys arrive in reverse field order, so success shows that members are matched by name. The
// numeric id 12 is held as an int64.
TEST(JsonDecodeText, EnvelopeFieldsHoldWhatWasSent) {
  auto r = decode_text<JsonRpcRequest>(R"({"id":12,"params":{"path":"/a"},"method":"cat","jsonrpc":"2.0"})");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->jsonrpc, "2.0");
  EXPECT_EQ(r->method, "cat");
  ASSERT_TRUE(r->params.has_value());
  EXPECT_EQ(r->params->at("path").as_string(), "/a");
  ASSERT_TRUE(r->id.has_value());
  EXPECT_EQ(r->id->as_int64(), 12);

  // An explicit null id reads as absent, the same as the omitted params.
  auto bare = decode_text<JsonRpcRequest>(R"({"jsonrpc":"2.0","method":"test","id":null})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->params.has_value());
  EXPECT_FALSE(bare->id.has_value());
}

// text_with_path prefixes the member path, such as "jsonrpc: " or "[1]: ". Faults at the top level
// and trailing-text faults carry no prefix. An extra positional element is a Syntax fault, not a
// Data fault.
TEST(JsonDecodeText, ErrorsKnowTheirCategoryAndPath) {
  struct Case {
    const char* name;
    std::string input;
    ErrorCategory category;
    std::string with_path;
  };
  const std::vector<Case> cases = {
      {"syntax", R"({"jsonrpc" 1})", ErrorCategory::Syntax, "jsonrpc: expected `:` at line 1 column 12"},
      {"end of input", R"({"jsonrpc":)", ErrorCategory::Eof, "jsonrpc: EOF while parsing a value at line 1 column 11"},
      {"shape at the top", "{}", ErrorCategory::Data, "missing field `jsonrpc` at line 1 column 2"},
      {"shape of a member", R"({"jsonrpc":5})", ErrorCategory::Data,
       "jsonrpc: invalid type: integer `5`, expected a string at line 1 column 12"},
      {"positional member", R"(["2.0",5])", ErrorCategory::Data,
       "[1]: invalid type: integer `5`, expected a string at line 1 column 8"},
      {"syntax fault at the top", R"({"jsonrpc":"2.0" 1})", ErrorCategory::Syntax,
       "expected `,` or `}` at line 1 column 18"},
      {"trailing element", R"(["2.0","m",1,2,3])", ErrorCategory::Syntax, "trailing characters at line 1 column 16"},
  };
  for (const auto& c : cases) {
    auto r = decode_text<JsonRpcRequest>(c.input);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().category, c.category) << c.name;
    EXPECT_EQ(r.error().text_with_path(), c.with_path) << c.name;
  }
  // The path joins member names with dots and array indexes in brackets: allow.read[1] is the
  // second entry of the read list. The path stays out of text().
  auto nested = decode_text<AclBodyJson>(R"({"admin":false,"allow":{"read":["/a",7]},"deny":{}})");
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().path_text(), "allow.read[1]");
  EXPECT_EQ(nested.error().text(), "invalid type: integer `7`, expected a string at line 1 column 38");
}

// Each level of the ACL body may be written as an object or positionally, mixed freely. Unknown
// keys fail at every level: two allowed names are listed as "`read` or `write`", and more as "one
// of".
TEST(JsonDecodeText, AclBodyFailures) {
  run_text_cases<AclBodyJson>({
      {"accepted", R"({"admin":false,"allow":{"read":["/docs/*"]},"deny":{}})", ""},
      {"positional", R"([true,{"write":["/a"]},{}])", ""},
      {"side given positionally", R"({"admin":false,"allow":[["/a"]],"deny":[]})", ""},
      {"missing deny", R"({"admin":false,"allow":{}})", "missing field `deny` at line 1 column 26"},
      {"extra top-level key", R"({"admin":false,"allow":{},"deny":{},"x":1})",
       "unknown field `x`, expected one of `admin`, `allow`, `deny` at line 1 column 39"},
      {"extra side key", R"({"admin":false,"allow":{"execute":[]},"deny":{}})",
       "unknown field `execute`, expected `read` or `write` at line 1 column 33"},
      {"key twice", R"({"admin":false,"admin":true,"allow":{},"deny":{}})",
       "duplicate field `admin` at line 1 column 22"},
      {"admin as a string", R"({"admin":"yes","allow":{},"deny":{}})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 14"},
      {"side as a string", R"({"admin":false,"allow":"x","deny":{}})",
       "invalid type: string \"x\", expected struct AclSideJson at line 1 column 26"},
      {"rules as a string", R"({"admin":false,"allow":{"read":"/a"},"deny":{}})",
       "invalid type: string \"/a\", expected a sequence at line 1 column 35"},
      {"body as a number", "5", "invalid type: integer `5`, expected struct AclBodyJson at line 1 column 1"},
      {"positional too short", "[true,{}]",
       "invalid length 2, expected struct AclBodyJson with 3 elements at line 1 column 9"},
  });
}

// 4294967295 fits u32 and 18446744073709551615 fits u64; one more fails. A fraction, an exponent
// or -0 makes the number a float, which an integer field rejects by type. 18446744073709551616
// likewise becomes a float printed as 1.8446744073709552e19. A negative integer has the right type
// but the wrong value.
TEST(JsonDecodeText, IntegersFloatsAndLargeNumbers) {
  run_text_cases<DeleteMeta>({
      {"largest u32 and u64", R"({"num_deleted_docs":4294967295,"opstamp":18446744073709551615})", ""},
      {"u32 overflow", R"({"num_deleted_docs":4294967296,"opstamp":1})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {"whole float", R"({"num_deleted_docs":3.0,"opstamp":1})",
       "invalid type: floating point `3.0`, expected u32 at line 1 column 23"},
      {"exponent", R"({"num_deleted_docs":1e3,"opstamp":1})",
       "invalid type: floating point `1000.0`, expected u32 at line 1 column 23"},
      {"negative", R"({"num_deleted_docs":-1,"opstamp":1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {"negative zero", R"({"num_deleted_docs":-0,"opstamp":1})",
       "invalid type: floating point `-0.0`, expected u32 at line 1 column 22"},
      {"beyond u64", R"({"num_deleted_docs":1,"opstamp":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 52"},
      {"string", R"({"num_deleted_docs":"1","opstamp":1})",
       "invalid type: string \"1\", expected u32 at line 1 column 23"},
      {"unknown key skipped, however deep", R"({"num_deleted_docs":1,"opstamp":2,"future":{"a":[1,2.5e3,"\u00e9"]}})", ""},
      {"skipped value must be well-formed", R"({"num_deleted_docs":1,"opstamp":2,"future":[1,}])",
       "expected value at line 1 column 47"},
      {"positional short", "[1]", "invalid length 1, expected struct DeleteMeta with 2 elements at line 1 column 3"},
      {"positional long", "[1,2,3]", "trailing characters at line 1 column 6"},
      {"positional trailing comma", "[1,2,]", "trailing comma at line 1 column 6"},
  });
  // The largest u64 comes through exactly, here with the keys in the opposite order.
  auto exact = decode_text<DeleteMeta>(R"({"opstamp":18446744073709551615,"num_deleted_docs":7})");
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->opstamp, 18446744073709551615ull);
  EXPECT_EQ(exact->num_deleted_docs, 7u);

  // 5000 levels inside an unknown key still decode. Skipping an unknown value is therefore not
  // held to the recursion limit that reading the params value was.
  const std::string deep = R"({"num_deleted_docs":1,"opstamp":2,"x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_TRUE(decode_text<DeleteMeta>(deep).has_value());
}

// The LooseNat error has no place of its own. When the enclosing object's closing brace follows
// directly, it takes the place after that brace (column 31). Otherwise it takes the place reached
// when the alternative failed (column 18, just after true).
TEST(JsonDecodeText, AlternativesArePlacedAfterTheEnclosingObject) {
  run_text_cases<SliceArg>({
      {"alternative fails, object closes right after", R"({"path":"/a","start_line":true})",
       "data did not match any variant of untagged enum LooseNat at line 1 column 31"},
      {"alternative fails, more members follow", R"({"start_line":true,"path":"/a"})",
       "data did not match any variant of untagged enum LooseNat at line 1 column 18"},
      {"alias and key", R"({"path":"/a","from_line":1,"start_line":2,"end_line":3})",
       "duplicate field `start_line` at line 1 column 39"},
      {"positional", R"(["/a",1,"5"])", ""},
  });
  // Read at the top with no enclosing object, the alternative error stays without any position.
  auto top = decode_text_with<LooseNat>("true", [](Reader& r) { return read_loose_nat(r); });
  ASSERT_FALSE(top.has_value());
  EXPECT_EQ(top.error().text(), "data did not match any variant of untagged enum LooseNat");
}

// Each case turns its result or error into one string, so decodes of different types can share one
// table.
TEST(JsonDecodeText, CommonTypes) {
  struct Case {
    const char* name;
    std::function<std::string()> run;  // the value written back, or the error text
    std::string expected;
  };
  // Strings are returned as they are; everything else goes through std::to_string. Doubles
  // therefore print with six decimals (5 becomes "5.000000"), and the mapped sizes and bools print
  // as integers.
  auto show = [](auto r) -> std::string {
    if (!r) return r.error().text();
    if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>)
      return *r;
    else
      return std::to_string(*r);
  };
  const std::vector<Case> cases = {
      {"i8 overflow", [&] { return show(decode_text<std::int8_t>("128")); },
       "invalid value: integer `128`, expected i8 at line 1 column 3"},
      {"i8 underflow", [&] { return show(decode_text<std::int8_t>("-129")); },
       "invalid value: integer `-129`, expected i8 at line 1 column 4"},
      {"i64 beyond", [&] { return show(decode_text<std::int64_t>("9223372036854775808")); },
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"i64 lowest", [&] { return show(decode_text<std::int64_t>("-9223372036854775808")); }, "-9223372036854775808"},
      {"u16 negative", [&] { return show(decode_text<std::uint16_t>(" -1 ")); },
       "invalid value: integer `-1`, expected u16 at line 1 column 3"},
      {"f64 from integer", [&] { return show(decode_text<double>("5")); }, "5.000000"},
      {"f32 saturates", [&] { return show(decode_text<float>("1e300")); }, "inf"},
      {"f64 from string", [&] { return show(decode_text<double>("\"5\"")); },
       "invalid type: string \"5\", expected f64 at line 1 column 3"},
      {"boolean from integer", [&] { return show(decode_text<bool>("1")); },
       "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"string escapes", [&] { return show(decode_text<std::string>(R"("a\u00e9\n")")); }, "a\xc3\xa9\n"},
      {"sequence element", [&] { return show(decode_text<std::vector<int>>(R"([1,"a"])").map([](const auto& v) { return v.size(); })); },
       "invalid type: string \"a\", expected i32 at line 1 column 6"},
      {"sequence from map", [&] { return show(decode_text<std::vector<int>>("{}").map([](const auto& v) { return v.size(); })); },
       "invalid type: map, expected a sequence at line 1 column 0"},
      {"sequence read whole", [&] { return show(decode_text<std::vector<int>>(" [1, 2 ,3] ").map([](const auto& v) { return v.size(); })); },
       "3"},
      {"optional null", [&] { return show(decode_text<std::optional<std::string>>("null").map([](const auto& v) { return v.has_value(); })); },
       "0"},
      {"optional value", [&] { return show(decode_text<std::optional<std::string>>("\"x\"").map([](const auto& v) { return *v; })); },
       "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

// In text, a variant is a name or a one-key object whose value is null. A number is rejected as
// "expected value", and so is a second key in the object form.
TEST(JsonDecodeText, EnumerationVariants) {
  run_text_cases<IndexSortByField>({
      {"name", R"({"field":"f","order":"Desc"})", ""},
      {"object form", R"({"field":"f","order":{"Asc":null}})", ""},
      {"unknown name", R"({"field":"f","order":"asc"})",
       "unknown variant `asc`, expected `Asc` or `Desc` at line 1 column 26"},
      {"number", R"({"field":"f","order":1})", "expected value at line 1 column 22"},
      {"object without unit", R"({"field":"f","order":{"Asc":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 29"},
      {"object with two keys", R"({"field":"f","order":{"Asc":null,"Desc":null}})",
       "expected value at line 1 column 32"},
  });
  // With the members reversed, the variant object is read first and still decodes to Desc.
  auto asc = decode_text<IndexSortByField>(R"({"order":{"Desc":null},"field":"f"})");
  ASSERT_TRUE(asc.has_value());
  EXPECT_EQ(asc->order, SortOrder::Desc);
}

// Tool arguments arrive as parsed values, so the same kinds of fault as in text appear without
// line and column. A null for the optional count or flag counts as absent.
TEST(JsonDecodeValue, ToolArgumentFailuresHaveNoPlace) {
  run_value_cases<GrepArg>({
      {"float count", R"({"path":"/a","pattern":"x","max_matches":2.5})",
       "invalid type: floating point `2.5`, expected u64"},
      {"negative count", R"({"path":"/a","pattern":"x","max_matches":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"string count", R"({"path":"/a","pattern":"x","max_matches":"3"})",
       "invalid type: string \"3\", expected u64"},
      {"largest count", R"({"path":"/a","pattern":"x","max_matches":18446744073709551615})", ""},
      {"null count and flag", R"({"path":"/a","pattern":"x","max_matches":null,"invert_match":null})", ""},
      {"missing pattern", R"({"path":"/a"})", "missing field `pattern`"},
  });
  // Absence of the flag is accepted, but a null is a boolean type error.
  run_value_cases<DeleteDirectoryArg>({
      {"null flag", R"({"path":"/a","recursive":null})", "invalid type: null, expected a boolean"},
      {"absent flag", R"({"path":"/a"})", ""},
  });
  // Both path and content are wrong, yet parsed values visit members in ascending key order, so
  // content is met first.
  run_value_cases<PathContentForce>({
      {"first fault in key order", R"({"path":1,"content":2})", "invalid type: integer `2`, expected a string"},
      {"revision null", R"({"path":"/a","content":"x","only_if_revision":null})", ""},
  });
  // The two cases show path reported missing before from_id.
  run_value_cases<SayArg>({
      {"only content", R"({"content":"x"})", "missing field `path`"},
      {"no sender", R"({"path":"/a","content":"x"})", "missing field `from_id`"},
  });
  // body must be a string. An object or array there is rejected by kind, named map or sequence.
  run_value_cases<AclPutArg>({
      {"body as an object", R"({"name":"n","body":{"admin":true}})", "invalid type: map, expected a string"},
      {"body as an array", R"({"name":"n","body":[]})", "invalid type: sequence, expected a string"},
  });
  // Unknown members are ignored here, unlike in the envelope and ACL records, and key matching is
  // case-sensitive.
  run_value_cases<PathArg>({
      {"extra member ignored", R"({"path":"/a","extra":[1,{"b":2}]})", ""},
      {"keys are case-sensitive", R"({"Path":"/a"})", "missing field `path`"},
      {"no arguments", "{}", "missing field `path`"},
  });
  run_value_cases<EmptyArg>({
      {"anything goes", R"({"a":[1,2],"b":{"c":null},"d":"e"})", ""},
  });
  // from_line and to_line stand in for start_line and end_line, and giving both forms is a
  // duplicate. LooseNat accepts a u32 or any string, even " 12 " or "-3". Null, 4294967296, -1,
  // 1.0 and true all give the same untagged-enum error.
  run_value_cases<SliceArg>({
      {"alias and key", R"({"path":"/a","from_line":1,"start_line":2,"end_line":3})", "duplicate field `start_line`"},
      {"both end keys", R"({"path":"/a","start_line":1,"end_line":3,"to_line":4})", "duplicate field `end_line`"},
      {"no end", R"({"path":"/a","start_line":1})", "missing field `end_line`"},
      {"null start", R"({"path":"/a","start_line":null,"end_line":1})",
       "data did not match any variant of untagged enum LooseNat"},
      {"beyond u32", R"({"path":"/a","start_line":4294967296,"end_line":1})",
       "data did not match any variant of untagged enum LooseNat"},
      {"negative", R"({"path":"/a","start_line":-1,"end_line":1})",
       "data did not match any variant of untagged enum LooseNat"},
      {"whole float", R"({"path":"/a","start_line":1.0,"end_line":1})",
       "data did not match any variant of untagged enum LooseNat"},
      {"boolean", R"({"path":"/a","start_line":true,"end_line":1})",
       "data did not match any variant of untagged enum LooseNat"},
      {"strings of any kind", R"({"path":"/a","start_line":" 12 ","end_line":"-3"})", ""},
  });
  // A null lines value means absent, but false is handed to LooseNat and fails.
  run_value_cases<HeadArg>({
      {"null lines", R"({"path":"/a","lines":null})", ""},
      {"false lines", R"({"path":"/a","lines":false})", "data did not match any variant of untagged enum LooseNat"},
  });
}

TEST(JsonDecodeValue, FieldsHoldTheirValues) {
  // from_line fills start_line with the number 1, and to_line fills end_line with the string "5".
  auto slice = decode_value<SliceArg>(*parse(R"({"path":"/a","from_line":1,"to_line":"5"})"));
  ASSERT_TRUE(slice.has_value()) << slice.error().text();
  EXPECT_EQ(slice->start_line, LooseNat{1u});
  EXPECT_EQ(slice->end_line, LooseNat{std::string("5")});

  // Both ends of the u32 range, 0 and 4294967295, are accepted.
  auto limits = decode_value<SliceArg>(*parse(R"({"path":"/a","start_line":0,"end_line":4294967295})"));
  ASSERT_TRUE(limits.has_value());
  EXPECT_EQ(limits->end_line, LooseNat{4294967295u});

  // lines keeps an arbitrary value, here an array containing an object.
  auto tail = decode_value<TailArg>(*parse(R"({"path":"/a","lines":[1,{"x":2}]})"));
  ASSERT_TRUE(tail.has_value());
  ASSERT_TRUE(tail->lines.has_value());
  EXPECT_TRUE(tail->lines->is_array());

  auto grep = decode_value<GrepArg>(*parse(R"({"path":"/a","pattern":"x","max_matches":18446744073709551615})"));
  ASSERT_TRUE(grep.has_value());
  EXPECT_EQ(grep->max_matches, std::optional<std::uint64_t>(18446744073709551615ull));
  EXPECT_FALSE(grep->invert_match.has_value());

  // An absent force reads as false, and an absent revision stays empty.
  auto put = decode_value<PathContentForce>(*parse(R"({"path":"/a","content":"x"})"));
  ASSERT_TRUE(put.has_value());
  EXPECT_FALSE(put->force);
  EXPECT_FALSE(put->only_if_revision.has_value());
}

// Buffered nodes also accept an unsigned index (2 selects "position") and an empty object as the
// unit, which read_variant allows only for Source::Buffered. With three names, index 3 is out of
// range.
TEST(JsonDecodeNode, BufferedVariantsAcceptIndexesAndUnitObjects) {
  static constexpr std::string_view records[] = {"basic", "freq", "position"};
  struct Case {
    const char* name;
    std::string input;
    std::string expected;  // variant name or error text
  };
  const std::vector<Case> cases = {
      {"name", R"("freq")", "freq"},
      {"index", "2", "position"},
      {"object with null", R"({"basic":null})", "basic"},
      {"object with empty object", R"({"freq":{}})", "freq"},
      {"index out of range", "3", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"unknown name", R"("positions")",
       "unknown variant `positions`, expected one of `basic`, `freq`, `position`"},
      {"boolean", "true", "invalid type: boolean `true`, expected string or map"},
      {"two keys", R"({"basic":null,"freq":null})", "invalid value: map, expected map with a single key"},
      {"no key", "{}", "invalid value: map, expected map with a single key"},
      {"non-unit value", R"({"basic":1})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : cases) {
    TextReader text(c.input);
    auto node = text.read_node();
    ASSERT_TRUE(node.has_value()) << c.name;
    // The read function returns an index into records, which the case maps back to a name.
    auto r = decode_node_with<std::size_t>(*node, [](Reader& rr) { return rr.read_variant(records); });
    if (r)
      EXPECT_EQ(records[*r], c.expected) << c.name;
    else
      EXPECT_EQ(r.error().text(), c.expected) << c.name;
  }
}

// read_node keeps all three members in text order, including the repeated b with its last value 3.
TEST(JsonDecodeNode, BufferedObjectsKeepOrderAndRepeatedKeys) {
  TextReader text(R"({"b":1,"a":2,"b":3})");
  auto node = text.read_node();
  ASSERT_TRUE(node.has_value());
  ASSERT_EQ(node->members.size(), 3u);
  EXPECT_EQ(node->members[0].key, "b");
  EXPECT_EQ(node->members[2].value.number.u, 3u);

  struct Pair {
    std::uint64_t a = 0, b = 0;
    static const RecordSpec<Pair>& json_record() {
      static const auto spec = RecordSpec<Pair>("Pair").required("a", &Pair::a).required("b", &Pair::b);
      return spec;
    }
  };
  // The record sees b twice and fails with no position attached.
  auto dup = decode_node<Pair>(*node);
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().text(), "duplicate field `b`");

  // The array has one element more than the two-field record. The buffered node reports how many
  // elements were taken (2), while the parsed value reports only that fewer were expected; both
  // texts come from end_array.
  auto long_array = decode_node<Pair>(*TextReader("[1,2,3]").read_node());
  ASSERT_FALSE(long_array.has_value());
  EXPECT_EQ(long_array.error().text(), "invalid length 3, expected 2 elements in sequence");
  auto long_value = decode_value<Pair>(*parse("[1,2,3]"));
  ASSERT_FALSE(long_value.has_value());
  EXPECT_EQ(long_value.error().text(), "invalid length 3, expected fewer elements in array");
}

// The node is built with path before content, which is not key order. As Source::Value,
// begin_object sorts an index list, visits content first and fails on its 2. As Source::Buffered,
// the stored order is kept and path's 1 fails first.
TEST(JsonDecodeNode, ValueSourceVisitsMembersInKeyOrder) {
  // Built by hand in another order: still visited as a parsed value would be.
  std::vector<Member> members;
  members.push_back(Member{"path", Node::from_number(Number::from_unsigned(1))});
  members.push_back(Member{"content", Node::from_number(Number::from_unsigned(2))});
  const Node args = Node::object(std::move(members));
  NodeReader r(args, NodeReader::Source::Value);
  auto v = PathContentForce::json_record().read(r);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().text(), "invalid type: integer `2`, expected a string");
  EXPECT_EQ(v.error().path_text(), "content");

  NodeReader buffered(args, NodeReader::Source::Buffered);
  auto b = PathContentForce::json_record().read(buffered);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().text(), "invalid type: integer `1`, expected a string");
}

// name is read at once, while other members are kept whole as nodes. The final check's
// missing-field error is placed after the closing brace (column 15). A duplicate is placed right
// after the repeated key (column 18). An array fails before any member is read, at column 0.
TEST(JsonDecodeObject, CustomWalkPlacesLateFailuresAfterTheObject) {
  // A field entry: `name` at once, other members held until the end of the object.
  auto read_entry = [](Reader& r) -> Result<std::string> {
    std::optional<std::string> name;
    std::vector<Member> side;
    auto st = read_object(
        r, "struct FieldEntry",
        [&](Reader& rr, const std::string& key) -> Status {
          if (key == "name") {
            // The check runs before reading, so the second value of name is never read.
            if (name) return fail(Error::data(duplicate_field("name")));
            auto v = rr.read_string("a string");
            if (!v) return fail(std::move(v.error()));
            name = std::move(*v);
            return {};
          }
          // Any other key is stored with its whole value, keeping member order and repeated keys.
          auto v = rr.read_node();
          if (!v) return fail(std::move(v.error()));
          side.push_back(Member{key, std::move(*v)});
          return {};
        },
        [&]() -> Status {
          if (!name) return fail(Error::data(missing_field("name")));
          return {};
        });
    if (!st) return fail(std::move(st.error()));
    return *name;
  };
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"accepted", R"({"type":"text","name":"body"})", "body"},
      {"missing name", R"({"type":"text"})", "missing field `name` at line 1 column 15"},
      {"name twice", R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {"not an object", "[]", "invalid type: sequence, expected struct FieldEntry at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto r = decode_text_with<std::string>(c.input, read_entry);
    EXPECT_EQ(r ? *r : r.error().text(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace platform::json::testing
