/*
 * Checks the JSON-RPC envelope: decoding a request body from object or four-element array form,
 * building replies, extracting params, mapping store errors to codes and messages, and the exact
 * set of method names. decode_outcome flattens each decode result into one string, so a success
 * and an error message can be compared the same way. Error texts carry line and column, so each
 * expected string also pins where the decoder stopped.
 */
#include "quillstone-server/src/web/rpc_envelope.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/parse.hpp"
#include "platform/json/writer.hpp"
#include "quillstone-server/src/web/rpc_dispatch.hpp"
#include "quillstone-server/src/web/rpc_error.hpp"

namespace quillstone_server::web {
namespace {

using quillstone::StoreError;

// The string is "ok:" then version, method, serialized params and id joined by "|", or "error:"
// then the error text. Absent params serialize as null, and an absent id is written "none".
std::string decode_outcome(std::string_view body) {
  auto r = decode_rpc_request(body);
  if (!r) return "error:" + r.error().text();
  std::string out = "ok:" + r->jsonrpc + "|" + r->method + "|" + platform::json::serialize(r->params) + "|";
  out += r->id ? platform::json::serialize(*r->id) : "none";
  return out;
}

// Object members may come in any order, and an explicit null id is treated like no id. The array
// form is read by position as version, method, params and id. Unknown members, duplicate members,
// a numeric version and non-object scalars are all refused. A batch array fails because its first
// element must be a string.
TEST(RpcEnvelopeTest, RequestDecoding) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"object", R"({"jsonrpc":"2.0","method":"wc","params":{"path":"/a"},"id":7})", R"(ok:2.0|wc|{"path":"/a"}|7)"},
      {"no params or id", R"({"method":"test","jsonrpc":"2.0"})", "ok:2.0|test|null|none"},
      {"null id", R"({"jsonrpc":"2.0","method":"test","id":null})", "ok:2.0|test|null|none"},
      {"positional", R"(["2.0","wc",null,"x"])", R"(ok:2.0|wc|null|"x")"},
      {"empty body", "", "error:EOF while parsing a value at line 1 column 0"},
      {"unknown member", R"({"jsonrpc":"2.0","method":"x","id":7,"extra":1})",
       "error:unknown field `extra`, expected one of `jsonrpc`, `method`, `params`, `id` at line 1 column 44"},
      {"missing method", R"({"jsonrpc":"2.0"})", "error:missing field `method` at line 1 column 17"},
      {"both missing", R"({})", "error:missing field `jsonrpc` at line 1 column 2"},
      {"duplicate member", R"({"jsonrpc":"2.0","jsonrpc":"2.0","method":"x"})",
       "error:duplicate field `jsonrpc` at line 1 column 26"},
      {"numeric version", R"({"jsonrpc":2.0,"method":"x"})",
       "error:invalid type: floating point `2.0`, expected a string at line 1 column 14"},
      {"not an object", "5", "error:invalid type: integer `5`, expected struct JsonRpcRequest at line 1 column 1"},
      {"empty array", "[]", "error:invalid length 0, expected struct JsonRpcRequest with 4 elements at line 1 column 2"},
      {"one element", R"(["2.0"])",
       "error:invalid length 1, expected struct JsonRpcRequest with 4 elements at line 1 column 7"},
      {"two elements", R"(["2.0","x"])",
       "error:invalid length 3, expected struct JsonRpcRequest with 4 elements at line 1 column 11"},
      {"five elements", R"(["2.0","x",null,1,2])", "error:trailing characters at line 1 column 19"},
      {"batch", R"([{"jsonrpc":"2.0","method":"test"}])",
       "error:invalid type: map, expected a string at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_outcome(c.body), c.expected) << c.name;
}

// Two hundred nested empty arrays inside params go past the decoder's recursion limit. The request
// is refused with that error instead of being decoded.
TEST(RpcEnvelopeTest, DeepNestingIsRefused) {
  std::string body = R"({"jsonrpc":"2.0","method":"x","params":)";
  body += std::string(200, '[') + std::string(200, ']') + "}";
  const auto r = decode_rpc_request(body);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with("recursion limit exceeded")) << r.error().text();
}

// Replies always carry "jsonrpc":"2.0". An error reply nests code and message under "error", and a
// success reply with no id writes "id":null next to its result.
TEST(RpcEnvelopeTest, RepliesAreWrittenWithSortedKeys) {
  auto id = platform::json::parse("\"abc\"");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(platform::json::serialize_sorted(rpc_reply(*id, -32600, "invalid jsonrpc version")),
            R"({"error":{"code":-32600,"message":"invalid jsonrpc version"},"id":"abc","jsonrpc":"2.0"})");
  EXPECT_EQ(platform::json::serialize_sorted(rpc_success_reply(std::nullopt, nullptr)),
            R"({"id":null,"jsonrpc":"2.0","result":null})");
}

// Null, arrays, scalars and even an empty object all yield an empty member set, so only a
// non-empty object gives callers any params to read.
TEST(RpcEnvelopeTest, ParamsObjectOnlyForNonEmptyObjects) {
  for (const char* text : {"null", "[1,2]", "\"s\"", "3", "true", "{}"}) {
    auto v = platform::json::parse(text);
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(rpc_params_object(*v).empty()) << text;
  }
  auto v = platform::json::parse(R"({"a":1})");
  EXPECT_EQ(rpc_params_object(*v).size(), 1U);
}

// Duplicate and revision mismatch get their own codes and a kind prefix in the message.
// Unauthorized and forbidden have their own codes but keep the message bare. Not-empty and invalid
// input share -32602. Not found, sql, search and io all become -32603 with a prefix.
TEST(RpcEnvelopeTest, ErrorKindsMapToCodesAndMessages) {
  struct Case {
    StoreError error;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {StoreError::duplicate("d"), -32002, "duplicate: d"},
      {StoreError::revision_mismatch("r"), -32003, "revision mismatch: r"},
      {StoreError::unauthorized("u"), -32001, "u"},
      {StoreError::forbidden("read denied"), -32004, "read denied"},
      {StoreError::not_empty("directory is not empty"), -32602, "directory is not empty"},
      {StoreError::invalid_input("i"), -32602, "i"},
      {StoreError::not_found("/a"), -32603, "not found: /a"},
      {StoreError::sql("s"), -32603, "sql: s"},
      {StoreError::search("q"), -32603, "search index: q"},
      {StoreError::io("o"), -32603, "io: o"},
  };
  for (const auto& c : cases) {
    const auto [code, message] = rpc_error_reply(RpcError::store(c.error));
    EXPECT_EQ(code, c.code) << c.error.to_string();
    EXPECT_EQ(message, c.message) << c.error.to_string();
  }
  // An unknown method name gets -32601, and its message repeats the name exactly as it was sent.
  const auto [code, message] = rpc_error_reply(RpcError::unknown("Cat"));
  EXPECT_EQ(code, -32601);
  EXPECT_EQ(message, "unknown method: Cat");
}

// Lookup is exact: no case folding, no trimming, and no prefix or near-miss matching, as the
// unknown list checks.
TEST(RpcEnvelopeTest, MethodNamesMatchExactly) {
  const char* known[] = {
      "wc", "cat", "wait", "head", "tail", "grep", "stat", "test", "slice", "exists", "search", "whoami", "reindex",
      "acl_get", "acl_put", "acl_list", "psk_list", "describe", "psk_create", "acl_destroy", "psk_destroy",
      "put_document", "say_document", "copy_entries", "get_document", "move_document", "list_directory",
      "move_directory", "list_documents", "touch_document", "create_document", "delete_document", "update_document",
      "append_document", "rename_document", "create_directory", "delete_directory", "rename_directory",
      "replace_document", "get_document_ref", "append_if_not_contains",
  };
  // Pinning the count makes the test fail if a method is added to or removed from the table
  // without this list following.
  EXPECT_EQ(std::size(known), 41U);
  for (const char* name : known) EXPECT_TRUE(is_rpc_method(name)) << name;
  const char* unknown[] = {"", "w", "Cat", "CAT", "cat ", " cat", "document", "123456789", "exists_", "get_doc",
                           "append_if_not_containss", "append_if_not_contain", "document_exists"};
  for (const char* name : unknown) EXPECT_FALSE(is_rpc_method(name)) << name;
}

}  // namespace
}  // namespace quillstone_server::web
