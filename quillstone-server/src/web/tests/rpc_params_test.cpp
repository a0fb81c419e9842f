/*
 * Checks the readers that pull typed values out of an RPC params object, each returning either the
 * value or an InvalidInput error. params() parses the test's JSON text and outcome() turns a
 * reader's result into "ok:" or "err:" text, with a show function choosing how the value is
 * printed. Each Case wraps one reader call in a lambda, and run_cases runs it and compares the
 * text, naming the failing case.
 */
#include "quillstone-server/src/web/rpc_params.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <boost/json/object.hpp>

#include "platform/json/parse.hpp"

namespace quillstone_server::web {
namespace {

// On a parse failure the test is marked failed, and an empty object is returned so the case still
// runs and shows its own mismatch.
boost::json::object params(std::string_view text) {
  auto v = platform::json::parse(text);
  EXPECT_TRUE(v && v->is_object()) << text;
  return v && v->is_object() ? v->get_object() : boost::json::object();
}

// The outcome of a reader as one comparable text: "ok:<value>" or "err:<message>".
template <class T, class Show>
std::string outcome(const ParamResult<T>& r, Show show) {
  // Every failure is also checked to be of kind InvalidInput, so the readers must never report any
  // other kind.
  if (!r) {
    EXPECT_EQ(r.error().kind, quillstone::StoreErrorKind::InvalidInput);
    return "err:" + r.error().message;
  }
  return "ok:" + show(*r);
}

std::string show_text(std::string_view s) { return std::string(s); }
// Angle brackets make a present empty string ("<>") distinct from an absent value ("none").
std::string show_opt(const std::optional<std::string>& s) { return s ? "<" + *s + ">" : "none"; }
std::string show_bool(bool b) { return b ? "true" : "false"; }
std::string show_u32(std::uint32_t n) { return std::to_string(n); }

struct Case {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

// param_str needs a JSON string and keeps it as given, blanks and empty text included; null and
// numbers count as missing. param_path_str trims, adds a leading slash and resolves "." and "..",
// so " a/./b/../c " becomes "/a/c", and climbing past the root is refused. param_opt_path falls
// back to "/" when the value is absent, empty or not a string.
TEST(RpcParamsTest, TextAndPathReaders) {
  run_cases({
      {"str empty", [] { return outcome(param_str(params(R"({"content":""})"), "content"), show_text); }, "ok:"},
      {"str untrimmed", [] { return outcome(param_str(params(R"({"q":" a "})"), "q"), show_text); }, "ok: a "},
      {"str null", [] { return outcome(param_str(params(R"({"content":null})"), "content"), show_text); },
       "err:missing string param content"},
      {"str number", [] { return outcome(param_str(params(R"({"content":5})"), "content"), show_text); },
       "err:missing string param content"},
      {"path number", [] { return outcome(param_path_str(params(R"({"path":5})"), "path"), show_text); },
       "err:missing string param path"},
      {"path normalised", [] { return outcome(param_path_str(params(R"({"path":" a/./b/../c "})"), "path"), show_text); },
       "ok:/a/c"},
      {"path escapes", [] { return outcome(param_path_str(params(R"({"path":"/.."})"), "path"), show_text); },
       "err:path escapes above root (..)"},
      {"path empty", [] { return outcome(param_path_str(params(R"({"path":""})"), "path"), show_text); },
       "err:path must not be empty"},
      {"opt path empty", [] { return outcome(param_opt_path(params(R"({"path":""})")), show_text); }, "ok:/"},
      {"opt path number", [] { return outcome(param_opt_path(params(R"({"path":3})")), show_text); }, "ok:/"},
      {"opt path absent", [] { return outcome(param_opt_path(params("{}")), show_text); }, "ok:/"},
      {"opt path given", [] { return outcome(param_opt_path(params(R"({"path":"docs"})")), show_text); }, "ok:/docs"},
  });
}

// A scope of the root, an empty string or a non-string means no scope (none). "//" and " / " give
// a present empty scope, "/docs/" loses its trailing slash, and a purely numeric name is refused.
// A revision is trimmed and kept in its own spelling and case, whether hyphenated, plain, braced
// or urn-prefixed. Blank, malformed and non-string revisions each have their own message, and each
// message names the key.
TEST(RpcParamsTest, ScopeAndRevisionReaders) {
  run_cases({
      {"scope root", [] { return outcome(param_opt_scope_path(params(R"({"path":"/"})")), show_opt); }, "ok:none"},
      {"scope empty", [] { return outcome(param_opt_scope_path(params(R"({"path":""})")), show_opt); }, "ok:none"},
      {"scope number", [] { return outcome(param_opt_scope_path(params(R"({"path":1})")), show_opt); }, "ok:none"},
      {"scope two slashes", [] { return outcome(param_opt_scope_path(params(R"({"path":"//"})")), show_opt); },
       "ok:<>"},
      {"scope blanks around a slash", [] { return outcome(param_opt_scope_path(params(R"({"path":" / "})")), show_opt); },
       "ok:<>"},
      {"scope directory", [] { return outcome(param_opt_scope_path(params(R"({"path":"/docs/"})")), show_opt); },
       "ok:</docs>"},
      {"scope bad name", [] { return outcome(param_opt_scope_path(params(R"({"path":"/12"})")), show_opt); },
       "err:name must not be a pure decimal number"},
      {"revision absent", [] { return outcome(param_opt_revision(params("{}"), "only_if_revision"), show_opt); },
       "ok:none"},
      {"revision null", [] { return outcome(param_opt_revision(params(R"({"r":null})"), "r"), show_opt); },
       "ok:none"},
      {"revision upper case with blanks",
       [] {
         return outcome(param_opt_revision(params(R"({"r":" 67E55044-10B1-426F-9247-BB680E5FE0C8 "})"), "r"),
                        show_opt);
       },
       "ok:<67E55044-10B1-426F-9247-BB680E5FE0C8>"},
      {"revision simple", [] { return outcome(param_opt_revision(params(R"({"r":"67e5504410b1426f9247bb680e5fe0c8"})"), "r"), show_opt); },
       "ok:<67e5504410b1426f9247bb680e5fe0c8>"},
      {"revision braced", [] { return outcome(param_opt_revision(params(R"({"r":"{67e55044-10b1-426f-9247-bb680e5fe0c8}"})"), "r"), show_opt); },
       "ok:<{67e55044-10b1-426f-9247-bb680e5fe0c8}>"},
      {"revision urn", [] { return outcome(param_opt_revision(params(R"({"r":"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"})"), "r"), show_opt); },
       "ok:<urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8>"},
      {"revision empty", [] { return outcome(param_opt_revision(params(R"({"only_if_revision":" "})"), "only_if_revision"), show_opt); },
       "err:param only_if_revision: empty uuid"},
      {"revision malformed", [] { return outcome(param_opt_revision(params(R"({"r":"67e55044-10b1"})"), "r"), show_opt); },
       "err:param r: invalid uuid"},
      {"revision number", [] { return outcome(param_opt_revision(params(R"({"only_if_revision":42})"), "only_if_revision"), show_opt); },
       "err:param only_if_revision: expected uuid string or null"},
  });
}

// String values are trimmed and compared without case. "YES", "true" and "1" mean true, while ""
// and "No" mean false, and null or absent also mean false. An unrecognised string is echoed
// lower-cased, trimmed and JSON-escaped in the error, and a JSON number is refused.
TEST(RpcParamsTest, BooleanReader) {
  run_cases({
      {"YES", [] { return outcome(param_opt_bool(params(R"({"force":"YES"})"), "force"), show_bool); }, "ok:true"},
      {"true with blanks", [] { return outcome(param_opt_bool(params(R"({"force":" true "})"), "force"), show_bool); },
       "ok:true"},
      {"string 1", [] { return outcome(param_opt_bool(params(R"({"force":"1"})"), "force"), show_bool); }, "ok:true"},
      {"empty string", [] { return outcome(param_opt_bool(params(R"({"force":""})"), "force"), show_bool); },
       "ok:false"},
      {"no", [] { return outcome(param_opt_bool(params(R"({"force":"No"})"), "force"), show_bool); }, "ok:false"},
      {"null", [] { return outcome(param_opt_bool(params(R"({"force":null})"), "force"), show_bool); }, "ok:false"},
      {"absent", [] { return outcome(param_opt_bool(params("{}"), "force"), show_bool); }, "ok:false"},
      {"json true", [] { return outcome(param_opt_bool(params(R"({"force":true})"), "force"), show_bool); },
       "ok:true"},
      {"maybe", [] { return outcome(param_opt_bool(params(R"({"force":" Maybe "})"), "force"), show_bool); },
       "err:param force: expected boolean, got \"maybe\""},
      {"quote escaped", [] { return outcome(param_opt_bool(params(R"({"force":"a\"b"})"), "force"), show_bool); },
       "err:param force: expected boolean, got \"a\\\"b\""},
      {"number", [] { return outcome(param_opt_bool(params(R"({"force":1})"), "force"), show_bool); },
       "err:param force: expected boolean"},
  });
}

// A missing or null lines value defaults to 10. Strings may carry blanks, a plus sign and leading
// zeros, and 4294967295 is the largest value accepted. A float such as 7.0 or a negative number
// fails as "number out of range", while 4294967296 fails with a different message. Any bad string
// gets "expected non-negative integer". For the alias reader, the main key wins, a null main key
// falls back to the alias, and the error names whichever key was read.
TEST(RpcParamsTest, CountReaders) {
  run_cases({
      {"head default", [] { return outcome(param_head_lines(params("{}")), show_u32); }, "ok:10"},
      {"head null", [] { return outcome(param_head_lines(params(R"({"lines":null})")), show_u32); }, "ok:10"},
      {"head 007", [] { return outcome(param_head_lines(params(R"({"lines":"007"})")), show_u32); }, "ok:7"},
      {"head +7", [] { return outcome(param_head_lines(params(R"({"lines":" +7 "})")), show_u32); }, "ok:7"},
      {"head max", [] { return outcome(param_head_lines(params(R"({"lines":4294967295})")), show_u32); },
       "ok:4294967295"},
      {"head 7.0", [] { return outcome(param_head_lines(params(R"({"lines":7.0})")), show_u32); },
       "err:param lines: number out of range"},
      {"head negative", [] { return outcome(param_head_lines(params(R"({"lines":-1})")), show_u32); },
       "err:param lines: number out of range"},
      {"head above max", [] { return outcome(param_head_lines(params(R"({"lines":4294967296})")), show_u32); },
       "err:param lines out of range"},
      {"head string -1", [] { return outcome(param_head_lines(params(R"({"lines":"-1"})")), show_u32); },
       "err:param lines: expected non-negative integer"},
      {"head string above max", [] { return outcome(param_head_lines(params(R"({"lines":"4294967296"})")), show_u32); },
       "err:param lines: expected non-negative integer"},
      {"head lone plus", [] { return outcome(param_head_lines(params(R"({"lines":"+"})")), show_u32); },
       "err:param lines: expected non-negative integer"},
      {"head true", [] { return outcome(param_head_lines(params(R"({"lines":true})")), show_u32); },
       "err:param lines: expected number or string integer"},
      {"alias key wins", [] { return outcome(param_nat_alias(params(R"({"start_line":2,"from_line":5})"), "start_line", "from_line"), show_u32); },
       "ok:2"},
      {"alias when key null", [] { return outcome(param_nat_alias(params(R"({"start_line":null,"from_line":5})"), "start_line", "from_line"), show_u32); },
       "ok:5"},
      {"alias message names the alias", [] { return outcome(param_nat_alias(params(R"({"from_line":"x"})"), "start_line", "from_line"), show_u32); },
       "err:param from_line: expected non-negative integer"},
      {"alias neither", [] { return outcome(param_nat_alias(params("{}"), "start_line", "from_line"), show_u32); },
       "err:missing param start_line (or from_line)"},
  });
}

// rpc_opt_path keeps leading blanks untrimmed, and a null description is refused instead of being
// treated as absent.
TEST(RpcParamsTest, SmallReaders) {
  run_cases({
      {"reindex path number", [] { return outcome(rpc_opt_path(params(R"({"path":1})")), show_opt); },
       "err:path must be string or null"},
      {"reindex path null", [] { return outcome(rpc_opt_path(params(R"({"path":null})")), show_opt); }, "ok:none"},
      {"reindex path text", [] { return outcome(rpc_opt_path(params(R"({"path":" a"})")), show_opt); }, "ok:< a>"},
      {"description null", [] { return outcome(rpc_opt_description(params(R"({"description":null})")), show_text); },
       "err:describe: param description must be a string when provided"},
      {"description text", [] { return outcome(rpc_opt_description(params(R"({"description":""})")), show_text); },
       "ok:"},
  });
  // param_none refuses any member at all, even one whose value is null, and the error message
  // names the method.
  const auto none = param_none(params(R"({"x":null})"), "acl_list");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), quillstone::StoreError::invalid_input("acl_list: no parameters allowed"));
  EXPECT_TRUE(param_none(params("{}"), "test").has_value());
  // A non-string value reads as nullopt here instead of an error, and param_flag is true only for
  // JSON true, not for "true", 1 or null.
  EXPECT_EQ(rpc_opt_string(params(R"({"description":7})"), "description"), std::nullopt);
  EXPECT_EQ(rpc_opt_string(params(R"({"description":"d"})"), "description"), std::optional<std::string>("d"));
  EXPECT_TRUE(param_flag(params(R"({"recursive":true})"), "recursive"));
  for (const char* text : {R"({"recursive":"true"})", R"({"recursive":1})", R"({"recursive":null})", "{}"}) {
    EXPECT_FALSE(param_flag(params(text), "recursive")) << text;
  }
}

TEST(RpcParamsTest, ModifiedAtForms) {
  // The lambda gives "err:" plus the message, "none" when no time was given, or the time in
  // nanoseconds. It gives "overflow" when the converted time cannot be expressed as nanoseconds.
  auto nanos = [](std::string_view text) -> std::string {
    auto r = rpc_parse_modified_at(params(text));
    if (!r) return "err:" + r.error().message;
    if (!*r) return "none";
    auto n = (*r)->to_nanos();
    return n ? std::to_string(*n) : "overflow";
  };
  struct TimeCase {
    const char* name;
    const char* json;
    std::string expected;
  };
  // A bare integer counts as nanoseconds but a float counts as seconds: 1500 stays 1500, while 1.5
  // becomes 1500000000. A pair is seconds and nanoseconds with carry: [1, 2000000000] gives
  // 1000000000 + 2000000000 = 3000000000. The offset form 01:00:02+01:00 is 00:00:02 UTC, which is
  // 2000000000.
  const TimeCase cases[] = {
      {"absent", "{}", "none"},
      {"null", R"({"modified_at":null})", "none"},
      {"integer nanoseconds", R"({"modified_at":1500})", "1500"},
      {"digit string", R"({"modified_at":"1500"})", "1500"},
      {"digit string with plus", R"({"modified_at":"+1500"})", "1500"},
      {"float seconds", R"({"modified_at":1.5})", "1500000000"},
      {"pair", R"({"modified_at":[1,500]})", "1000000500"},
      {"pair carries", R"({"modified_at":[1,2000000000]})", "3000000000"},
      {"rfc 3339", R"({"modified_at":"1970-01-01T00:00:01.25Z"})", "1250000000"},
      {"rfc 3339 offset", R"({"modified_at":"1970-01-01T01:00:02+01:00"})", "2000000000"},
      {"blank separated", R"({"modified_at":"1970-01-02 00:00:00"})", "86400000000000"},
      {"rfc 2822", R"({"modified_at":"Thu, 01 Jan 1970 00:00:03 +0000"})", "3000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(nanos(c.json), c.expected) << c.name;

  // Negative numbers, booleans, objects, one-element pairs, free text, times before 1970,
  // impossible dates and values too large to convert are all refused. Every refusal carries the
  // same touch_document prefix.
  const char* refused[] = {
      R"({"modified_at":-1})",          R"({"modified_at":-1.5})",       R"({"modified_at":true})",
      R"({"modified_at":{}})",          R"({"modified_at":[1]})",        R"({"modified_at":"soon"})",
      R"({"modified_at":"1969-12-31T23:59:59Z"})", R"({"modified_at":1e300})",
      R"({"modified_at":[18446744073709551615,0]})", R"({"modified_at":"2024-02-30T00:00:00Z"})",
  };
  for (const char* text : refused) {
    EXPECT_TRUE(nanos(text).starts_with("err:touch_document: invalid modified_at: ")) << text << " -> " << nanos(text);
  }
}

}  // namespace
}  // namespace quillstone_server::web
