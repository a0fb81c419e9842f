// Client messages of the document channel decode with the reader's texts; server frames
// are written with their keys in ascending order; the upgrade checks answer in order.
#include <gtest/gtest.h>

#include "quillstone-server/src/ws_doc/messages.hpp"
#include "quillstone-server/src/ws_doc/ws_doc.hpp"

namespace quillstone_server::ws_doc {
namespace {

struct DecodeCase {
  const char* name;
  std::string text;
  std::string want_error;  // prefix of the error text; empty: decodes
};

// The rows show that "op" may come after the other keys, unknown keys such as "extra" are skipped,
// and variant names are case-sensitive ("Subscribe" fails). In array form the reported length
// leaves out the op element: ["subscribe","/a"] has 1 of 2 fields, ["unsubscribe"] 0 of 1. "lines"
// takes a bare whole number up to 4294967295, or a "+N" string with N above 0.
TEST(WsMessages, DecodeCases) {
  const DecodeCase cases[] = {
      {"subscribe", R"({"op":"subscribe","path":"/a","lines":5})", ""},
      {"op last, extra ignored", R"({"path":"/a","extra":[1],"lines":"+3","op":"subscribe"})", ""},
      {"array form", R"(["say","/a","me","hi"])", ""},
      {"not json", "?", "expected value at line 1 column 1"},
      {"unknown op", R"({"op":"Subscribe","path":"/a"})", "unknown variant `Subscribe`, expected one of"},
      {"op missing", R"({"path":"/a"})", "missing field `op` at line 1 column 13"},
      {"op not a string", R"({"op":1})", "invalid type: integer `1`, expected variant identifier"},
      {"field missing", R"({"op":"append","path":"/a"})", "missing field `data` at line 1"},
      {"field twice", R"({"op":"subscribe","path":"/a","lines":1,"lines":2})", "duplicate field `lines`"},
      {"field wrong type", R"({"op":"unsubscribe","path":1})", "invalid type: integer `1`, expected a string"},
      {"top-level string", R"("subscribe")", "invalid type: string \"subscribe\", expected internally tagged enum ClientMsg"},
      {"array too short", R"(["subscribe","/a"])",
       "invalid length 1, expected struct variant ClientMsg::Subscribe with 2 elements"},
      {"array too short, one field", R"(["unsubscribe"])",
       "invalid length 0, expected struct variant ClientMsg::Unsubscribe with 1 element"},
      {"lines too large", R"({"op":"subscribe","path":"/a","lines":4294967296})", "lines: number out of range"},
      {"lines negative", R"({"op":"subscribe","path":"/a","lines":-1})",
       "data did not match any variant of untagged enum LinesWire"},
      {"lines fraction", R"({"op":"subscribe","path":"/a","lines":2.5})",
       "data did not match any variant of untagged enum LinesWire"},
      {"lines null", R"({"op":"subscribe","path":"/a","lines":null})",
       "data did not match any variant of untagged enum LinesWire"},
      {"lines digits in string", R"({"op":"subscribe","path":"/a","lines":"5"})",
       "lines string must be \"+N\" (start at logical line N)"},
      {"lines zero", R"({"op":"subscribe","path":"/a","lines":"+0"})", "+0 is not allowed"},
  };
  // A success row must decode. A failure row must fail, start with the expected text and also
  // carry a position.
  for (const auto& c : cases) {
    auto got = decode_client_msg(c.text);
    if (c.want_error.empty()) {
      // gtest evaluates the streamed message only when the check fails, so error() is called only
      // when there is no value.
      EXPECT_TRUE(got.has_value()) << c.name << ": " << got.error().text();
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      // When the error text is shorter than the prefix, substr returns the whole text and the
      // comparison fails, which is the wanted outcome.
      EXPECT_EQ(got.error().text().substr(0, c.want_error.size()), c.want_error) << c.name << ": " << got.error().text();
      // Every error must name a position, including the rows whose expected prefix ends before it.
      EXPECT_NE(got.error().text().find(" at line "), std::string::npos) << c.name;
    }
  }
}

// Checks the decoded values, not just success. The path keeps its spaces, while " +3 " still
// decodes with its spaces around it. The first LinesWire member is 1 for the "+N" string form and
// 0 for a bare number.
TEST(WsMessages, DecodedFields) {
  auto sub = decode_client_msg(R"({"op":"subscribe","path":" a ","lines":" +3 "})");
  ASSERT_TRUE(sub.has_value());
  const auto& s = std::get<Subscribe>(*sub);
  EXPECT_EQ(s.path, " a ");
  EXPECT_EQ(s.lines, (LinesWire{1, 3}));
  // The array form is positional: op, path, from_id, data.
  auto say = decode_client_msg(R"(["say","/a","me","hi"])");
  ASSERT_TRUE(say.has_value());
  EXPECT_EQ(std::get<Say>(*say).from_id, "me");
  EXPECT_EQ(std::get<Say>(*say).data, "hi");
  // 4294967295 is the largest bare number accepted; the table's 4294967296 is out of range.
  auto last = decode_client_msg(R"({"op":"subscribe","path":"/a","lines":4294967295})");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(std::get<Subscribe>(*last).lines, (LinesWire{0, 4294967295U}));
}

// Keys come out in ascending order ("data", "op", "path"). The real newline in "x\ny" is written
// as the two-character JSON escape.
TEST(WsMessages, FramesInKeyOrder) {
  EXPECT_EQ(reset_frame("/a", "x\ny"), R"({"data":"x\ny","op":"reset","path":"/a"})");
  EXPECT_EQ(append_frame("/a", "z"), R"({"data":"z","op":"append","path":"/a"})");
  EXPECT_EQ(error_frame("invalid input: document wait closed"),
            R"({"message":"invalid input: document wait closed","op":"error"})");
}

// Each row fixes the check that failed in the row before, so each row reaches exactly one further
// check. The Connection value is split on commas and matched without case ("keep-alive, Upgrade").
// Upgrade also ignores case ("WebSocket"). The key only has to be present, and the version must be
// exactly "13".
TEST(WsUpgrade, ChecksInOrder) {
  auto request = [](std::string method, std::initializer_list<std::pair<const char*, const char*>> headers) {
    web::HttpRequest r;
    r.method = std::move(method);
    for (const auto& [k, v] : headers) r.headers.add(k, v);
    return r;
  };
  const struct {
    const char* name;
    web::HttpRequest req;
    unsigned status;  // 0: passes
    std::string body;
  } cases[] = {
      {"method", request("HEAD", {}), 405, "Request method must be `GET`"},
      {"no connection", request("GET", {}), 400, "Connection header did not include 'upgrade'"},
      {"no upgrade", request("GET", {{"Connection", "keep-alive, Upgrade"}}), 400,
       "`Upgrade` header did not include 'websocket'"},
      {"no key", request("GET", {{"Connection", "upgrade"}, {"Upgrade", "WebSocket"}}), 400,
       "`Sec-WebSocket-Key` header missing"},
      {"bad version",
       request("GET", {{"Connection", "upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Key", "k"},
                       {"Sec-WebSocket-Version", "8"}}),
       400, "`Sec-WebSocket-Version` header did not include '13'"},
      {"passes",
       request("GET", {{"Connection", "upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Key", "k"},
                       {"Sec-WebSocket-Version", "13"}}),
       0, ""},
  };
  // A status of 0 marks the one row that must pass every check.
  for (const auto& c : cases) {
    auto refused = upgrade_refusal(c.req);
    if (c.status == 0) {
      EXPECT_FALSE(refused.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(refused.has_value()) << c.name;
    EXPECT_EQ(refused->status, c.status) << c.name;
    EXPECT_EQ(refused->body, c.body) << c.name;
  }
}

// Origin is compared by host and port only. Case and an explicit default port do not count as
// differences. A bare "null" has no scheme separator and is refused.
TEST(WsUpgrade, OriginMustMatchHost) {
  const struct {
    const char* name;
    const char* origin;  // nullptr: no header
    const char* host;
    bool refused;
  } cases[] = {
      {"no origin", nullptr, "127.0.0.1:8080", false},
      {"same host and port", "http://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"case and default port", "HTTP://Example.com:80", "example.com", false},
      {"other host", "http://evil.example", "127.0.0.1:8080", true},
      {"other port", "http://127.0.0.1:9090", "127.0.0.1:8080", true},
      {"opaque origin", "null", "127.0.0.1:8080", true},
  };
  // Host is always set, and Origin only when the row gives one.
  for (const auto& c : cases) {
    web::HttpRequest r;
    r.method = "GET";
    r.headers.add("Host", c.host);
    if (c.origin) r.headers.add("Origin", c.origin);
    auto refused = origin_refusal(r);
    EXPECT_EQ(refused.has_value(), c.refused) << c.name;
    if (refused) {
      // Every origin refusal uses status 403.
      EXPECT_EQ(refused->status, 403U) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillstone_server::ws_doc
