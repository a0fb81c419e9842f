// The transport's answers, the MCP request handling and the session store, run in-process
// over a real (empty) catalogue.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/json/parse.hpp"
#include "platform/json/writer.hpp"
#include "quillstone-server/src/mcp/catalogue.hpp"
#include "quillstone-server/src/mcp/service.hpp"
#include "quillstone-server/src/mcp/sessions.hpp"
#include "quillstone-server/src/mcp/transport.hpp"
#include "quillstone-server/src/testing/run_sync.hpp"

namespace quillstone_server::mcp {
namespace {

using testing::run_sync;

// Builds a RequestParts with the given method and target (default "/mcp") and adds the headers in
// the order listed. An empty list yields a request with no headers at all, which the cases below
// use to test a missing Accept, Origin or session id.
RequestParts request(std::string method, std::initializer_list<std::pair<const char*, const char*>> headers,
                     std::string target = "/mcp") {
  RequestParts r;
  r.method = std::move(method);
  r.target = std::move(target);
  for (const auto& [n, v] : headers) r.headers.add(n, v);
  return r;
}

// A POST must accept both media types: the 406 cases show that accepting application/json alone is
// refused.
constexpr auto kAcceptBoth = std::pair{"Accept", "application/json, text/event-stream"};
constexpr auto kJson = std::pair{"Content-Type", "application/json"};

// Shares one SessionStore between the test and the Transport, so a session opened by initialize
// stays visible to later requests on the same fixture. The router comes from a default AppState in
// normal mode (last argument false). The members are declared token, then sessions, then
// transport, so each initializer sees an already built member.
struct Fixture {
  platform::async::CancellationToken token;
  std::shared_ptr<SessionStore> sessions = std::make_shared<SessionStore>(token);
  Transport transport{mcp_tool_router(AppState{}, nullptr, false), sessions};

  // Runs the asynchronous handle to completion on the calling thread through run_sync, so each
  // case gets a finished answer to inspect.
  TransportAnswer post(RequestParts r, std::string body) { return run_sync(transport.handle(r, std::move(body))); }

  // Opens a session by initialize and returns its id.
  std::string initialize() {
    // Sends initialize with both Accept types, a JSON content type and no session id. A successful
    // answer is a StreamReply whose mcp-session-id header carries the new id.
    auto answer = post(request("POST", {kAcceptBoth, kJson}),
                       R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"t"}}})");
    // Any non-stream answer gives an empty id, which the 32-character size check in Refusals then
    // catches.
    auto* stream = std::get_if<StreamReply>(&answer);
    if (!stream) return "";
    return std::string(stream->headers.get("mcp-session-id").value_or(""));
  }
};

// Flattens an answer into one comparable string: a PlainReply becomes "status body", e.g. "202 "
// for an accepted notification with an empty body, and any StreamReply becomes "stream".
std::string plain_text(const TransportAnswer& a) {
  if (const auto* p = std::get_if<PlainReply>(&a)) return std::to_string(p->status) + " " + p->body;
  return "stream";
}

// Exercises check_head alone, which looks only at path, method and the Origin against Host, and
// returns either a ready refusal or nothing when the head may go on to full handling.
TEST(McpTransport, HeadChecks) {
  Fixture f;
  struct Case {
    const char* name;
    RequestParts req;
    const char* expected;  // "" when the head passes
  };
  const Case cases[] = {
      {"other path", request("GET", {}, "/other"), "404 "},
      {"prefix without slash", request("GET", {}, "/mcpx"), "404 "},
      {"below mcp", request("GET", {}, "/mcp/sub?x=1"), ""},
      {"put", request("PUT", {}), "405 Method Not Allowed"},
      {"foreign origin", request("POST", {{"Origin", "http://evil.example"}, {"Host", "127.0.0.1:9"}}),
       "403 Forbidden: Origin does not match Host"},
      {"opaque origin", request("POST", {{"Origin", "null"}, {"Host", "127.0.0.1:9"}}),
       "403 Forbidden: Origin does not match Host"},
      {"same origin", request("POST", {{"Origin", "http://127.0.0.1:9"}, {"Host", "127.0.0.1:9"}}), ""},
      {"default port", request("POST", {{"Origin", "http://LOCALHOST"}, {"Host", "localhost:80"}}), ""},
      {"no origin", request("DELETE", {{"Host", "x"}}), ""},
  };
  for (const auto& c : cases) {
    auto refused = f.transport.check_head(c.req);
    // A passing head gives no refusal, and that is mapped to "" so it compares with the expected
    // text.
    EXPECT_EQ(refused ? std::to_string(refused->status) + " " + refused->body : "", c.expected) << c.name;
  }
  // Besides the status, the 405 refusal names the permitted methods in its Allow header.
  auto put = f.transport.check_head(request("PUT", {}));
  ASSERT_TRUE(put);
  EXPECT_EQ(put->headers.get("allow").value_or(""), "GET, POST, DELETE");
}

// Runs the full handle on one fixture, so the cases share a single session and run in array order.
// "delete" must come after every case that uses the session, and "deleted session" must come after
// "delete".
TEST(McpTransport, Refusals) {
  Fixture f;
  const std::string id = f.initialize();
  // Session ids are 32 characters long; this also proves that initialize answered with a stream.
  ASSERT_EQ(id.size(), 32u);
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  struct Case {
    const char* name;
    RequestParts req;
    std::string body;
    std::string expected;
  };
  // The version and content-type cases carry no session id, yet they get their own errors rather
  // than "Session ID is required", so those header checks come before the session lookup.
  // Notifications and client responses are answered 202 with an empty body, while a request in a
  // live session that names a known protocol version gets a stream. A second DELETE of the same id
  // finds nothing and gets 404.
  const Case cases[] = {
      {"post accepts json only", request("POST", {{"Accept", "application/json"}, kJson}), ping,
       "406 Not Acceptable: Client must accept both application/json and text/event-stream"},
      {"post without accept", request("POST", {kJson}), ping,
       "406 Not Acceptable: Client must accept both application/json and text/event-stream"},
      {"post text body", request("POST", {kAcceptBoth, {"Content-Type", "text/plain"}}), ping,
       "415 Unsupported Media Type: Content-Type must be application/json"},
      {"bad version", request("POST", {kAcceptBoth, kJson, {"MCP-Protocol-Version", "1999-01-01"}}), ping,
       "400 Bad Request: Unsupported MCP-Protocol-Version: 1999-01-01"},
      {"bad version bytes", request("POST", {kAcceptBoth, kJson, {"MCP-Protocol-Version", "2025\x01"}}), ping,
       "400 Bad Request: Invalid MCP-Protocol-Version header encoding"},
      {"unparsable body", request("POST", {kAcceptBoth, kJson, {"Mcp-Session-Id", id.c_str()}}), "{",
       "400 fail to deserialize request body EOF while parsing an object at line 1 column 1"},
      {"no session", request("POST", {kAcceptBoth, kJson}), ping, "400 Bad Request: Session ID is required"},
      {"unknown session", request("POST", {kAcceptBoth, kJson, {"Mcp-Session-Id", "nope"}}), ping,
       "404 Not Found: Session not found"},
      {"notification", request("POST", {kAcceptBoth, kJson, {"Mcp-Session-Id", id.c_str()}}),
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "202 "},
      {"client response", request("POST", {kAcceptBoth, kJson, {"Mcp-Session-Id", id.c_str()}}),
       R"({"jsonrpc":"2.0","id":9,"result":{}})", "202 "},
      {"request in session", request("POST", {kAcceptBoth, kJson, {"Mcp-Session-Id", id.c_str()}, {"MCP-Protocol-Version", "2024-11-05"}}), ping, "stream"},
      {"get without event-stream", request("GET", {{"Accept", "application/json"}, {"Mcp-Session-Id", id.c_str()}}), "",
       "406 Not Acceptable: Client must accept text/event-stream"},
      {"get without session", request("GET", {{"Accept", "text/event-stream"}}), "",
       "400 Bad Request: Session ID is required"},
      {"get unknown session", request("GET", {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", "nope"}}), "",
       "404 Not Found: Session not found"},
      {"get", request("GET", {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", id.c_str()}}), "", "stream"},
      {"delete without session", request("DELETE", {}), "", "400 Bad Request: Session ID is required"},
      {"delete", request("DELETE", {{"Mcp-Session-Id", id.c_str()}}), "", "204 "},
      {"deleted session", request("DELETE", {{"Mcp-Session-Id", id.c_str()}}), "", "404 Not Found: Session not found"},
  };
  // Posts each case in order, since later cases depend on the session state left by earlier ones.
  for (const auto& c : cases) EXPECT_EQ(plain_text(f.post(c.req, c.body)), c.expected) << c.name;
}

// Answers one request in a fresh session, compact JSON with sorted keys.
std::string answer(const McpServer& server, const char* message_json) {
  auto message = parse_mcp_message(message_json);
  if (!message) return "unparsed: " + message.error();
  platform::async::CancellationToken token;
  Session session("s", token, SessionClock::now());
  RequestParts parts = request("POST", {});
  auto response = run_sync(answer_request(server, session, parts, *message));
  return platform::json::serialize_sorted(boost::json::value(response));
}

TEST(McpService, Answers) {
  const auto normal = mcp_tool_router(AppState{}, nullptr, false);
  struct Case {
    const char* name;
    const char* message;
    std::string expected;
  };
  // Lists that are empty in this catalogue still answer with empty arrays. Unsupported methods
  // give -32601 with the method name as the message. A bad tool name or bad parameters give
  // -32602. A tool's own failure, such as a wrong "lines" type, comes back as a normal result with
  // isError true.
  const Case cases[] = {
      {"ping", R"({"jsonrpc":"2.0","id":"a","method":"ping"})", R"({"id":"a","jsonrpc":"2.0","result":{}})"},
      {"prompts", R"({"jsonrpc":"2.0","id":1,"method":"prompts/list","params":{"cursor":"x"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"prompts":[]}})"},
      {"resources", R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})",
       R"({"id":1,"jsonrpc":"2.0","result":{"resources":[]}})"},
      {"templates", R"({"jsonrpc":"2.0","id":1,"method":"resources/templates/list"})",
       R"({"id":1,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})"},
      {"completion", R"({"jsonrpc":"2.0","id":1,"method":"completion/complete"})",
       R"({"id":1,"jsonrpc":"2.0","result":{"completion":{"values":[]}}})"},
      {"resources/read", R"({"jsonrpc":"2.0","id":1,"method":"resources/read"})",
       R"({"error":{"code":-32601,"message":"resources/read"},"id":1,"jsonrpc":"2.0"})"},
      {"logging", R"({"jsonrpc":"2.0","id":1,"method":"logging/setLevel"})",
       R"({"error":{"code":-32601,"message":"logging/setLevel"},"id":1,"jsonrpc":"2.0"})"},
      {"unknown", R"({"jsonrpc":"2.0","id":1,"method":"frobnicate"})",
       R"({"error":{"code":-32601,"message":"frobnicate"},"id":1,"jsonrpc":"2.0"})"},
      {"full-only tool in normal mode", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"whoami"}})",
       R"({"error":{"code":-32602,"message":"tool not found"},"id":1,"jsonrpc":"2.0"})"},
      {"task on a tool", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_document","task":{}}})",
       R"({"error":{"code":-32602,"message":"Tool does not support task-based invocation"},"id":1,"jsonrpc":"2.0"})"},
      {"task on no tool", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"nope","task":{}}})",
       R"({"error":{"code":-32602,"message":"tool not found"},"id":1,"jsonrpc":"2.0"})"},
      {"help without arguments", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"server_help"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"","type":"text"}],"isError":false}})"},
      {"get_document without arguments", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_document"}})",
       R"({"error":{"code":-32602,"message":"failed to deserialize parameters: missing field `path`"},"id":1,"jsonrpc":"2.0"})"},
      {"bad line count never reaches the dispatcher",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tail","arguments":{"path":"/a","lines":true}}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"lines: expected number, string, or null","type":"text"}],"isError":true}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(normal, c.message), c.expected) << c.name;

  // Answered directly, initialize advertises only the tools capability and protocol version
  // 2025-06-18. A router built with its last argument true adds the text checked for on the next
  // lines.
  const std::string init = answer(normal, R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
  EXPECT_NE(init.find(R"("capabilities":{"tools":{}})"), std::string::npos) << init;
  EXPECT_NE(init.find(R"("protocolVersion":"2025-06-18")"), std::string::npos) << init;
  const auto full = mcp_tool_router(AppState{}, nullptr, true);
  EXPECT_NE(answer(full, R"({"jsonrpc":"2.0","id":0,"method":"initialize"})").find("trusted FULL mode"), std::string::npos);

  // tools/list ignores the cursor and returns a single page without nextCursor. It leaves out
  // whoami in normal mode. Because keys are sorted, "$schema" (which begins with '$', ahead of the
  // letters) is the first key of each inputSchema.
  const std::string list = answer(normal, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"c"}})");
  EXPECT_EQ(list.find("nextCursor"), std::string::npos);
  EXPECT_EQ(list.find("whoami"), std::string::npos);
  EXPECT_NE(list.find(R"("inputSchema":{"$schema")"), std::string::npos);
}

// Checks how parse_mcp_message classifies a body. With id and method it is a request, with method
// but no id a notification, and with id and result or error a response. It rejects a wrong jsonrpc
// value, arrays (batches), an id that is neither a string nor an integer, and params that are not
// an object.
TEST(McpService, MessageShapes) {
  struct Case {
    const char* name;
    const char* body;
    const char* expected;  // the kind, or the error text
  };
  const Case cases[] = {
      {"request", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "request"},
      {"notification", R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})", "notification"},
      {"response", R"({"jsonrpc":"2.0","id":"x","error":{"code":1,"message":"m"}})", "response"},
      {"old version", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", "invalid jsonrpc version"},
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", "batched messages are not supported"},
      {"bad id", R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", "`id` must be a string or an integer"},
      {"bad params", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1]})", "`params` must be an object"},
      {"neither", R"({"jsonrpc":"2.0","id":1})", "data did not match any JSON-RPC message kind"},
  };
  for (const auto& c : cases) {
    auto m = parse_mcp_message(c.body);
    std::string got;
    if (!m) {
      got = m.error();
    } else {
      // Maps the parsed kind to the same words the cases expect, so success and failure compare as
      // one string.
      got = m->kind == McpMessage::Kind::Request ? "request"
            : m->kind == McpMessage::Kind::Notification ? "notification"
                                                        : "response";
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The store allows at most 2 sessions, each idle for up to 1 hour. Every step passes its time
// explicitly through the *_at methods, so expiry is tested without waiting.
TEST(McpSessions, CapAndIdleExpiry) {
  platform::async::CancellationToken token;
  SessionStore store(token, SessionLimits{2, std::chrono::hours(1)});
  const auto t0 = SessionClock::now();
  auto a = store.create_at(t0);
  auto b = store.create_at(t0 + std::chrono::minutes(30));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id(), b->id());
  // At t0+31min, a has been idle 31 minutes and b 1 minute, both within the hour. Nothing can be
  // evicted, so creation fails.
  EXPECT_FALSE(store.create_at(t0 + std::chrono::minutes(31))) << "full of live sessions";

  // A running request keeps a session alive however long it takes.
  {
    // While the Activity on b is held, the sweep at t0+5h removes only a and cancels a's token; b
    // survives although it is far past the idle limit.
    Session::Activity busy(b);
    EXPECT_EQ(store.sweep_at(t0 + std::chrono::hours(5)), 1u) << "only the idle one goes";
    EXPECT_TRUE(a->token().is_cancelled());
    EXPECT_FALSE(b->token().is_cancelled());
  }
  // Within the hour the lookup finds b. At two hours out the lookup itself expires b, cancels its
  // token and removes it, leaving the store empty.
  EXPECT_TRUE(store.find_at(b->id(), SessionClock::now() + std::chrono::minutes(59)));
  EXPECT_FALSE(store.find_at(b->id(), SessionClock::now() + std::chrono::hours(2))) << "expired on lookup";
  EXPECT_TRUE(b->token().is_cancelled());
  EXPECT_EQ(store.size(), 0u);

  // A full store makes room by dropping expired sessions first.
  auto c = store.create_at(t0);
  // c and d, both stamped t0, fill the store. At t0+2h both are past the 1-hour limit, so create
  // drops them and succeeds, leaving only the new session.
  auto d = store.create_at(t0);
  ASSERT_TRUE(c && d);
  EXPECT_TRUE(store.create_at(t0 + std::chrono::hours(2)));
  EXPECT_EQ(store.size(), 1u);

  // Ending the listener ends every session's streams.
  auto e = store.create();
  // Cancelling the token the store was built with also cancels the token of a session created
  // afterwards.
  token.cancel();
  EXPECT_TRUE(e->token().is_cancelled());

  // The first client information of a session is kept.
  e->record_client(boost::json::value("first"));
  // A second record_client is ignored; the session keeps the first value.
  e->record_client(boost::json::value("second"));
  EXPECT_EQ(e->client()->as_string(), "first");
}

}  // namespace
}  // namespace quillstone_server::mcp
