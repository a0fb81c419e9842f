/*
 * Checks the HTTP layer apart from the store: route matching on method and path, the mapping of
 * store error kinds to statuses and JSON bodies, rest-path joining, the server info object and
 * header-map rules. The router is built from a default AppState and answered with match(), whose
 * outcome picks which of the allow list or the decoded tail is meaningful. Each table-driven test
 * streams its inputs into failure messages so the failing case is named.
 */
#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include "quillstone-server/src/web/responses.hpp"
#include "quillstone-server/src/web/router.hpp"
#include "quillstone-server/src/web/routes.hpp"

namespace quillstone_server::web {
namespace {

using quillstone::StoreError;

// Each case gives an expected outcome plus either the Allow list for a 405 or the decoded tail for
// a match. Unknown paths reach a fallback that takes only GET and HEAD: GET "/nowhere" is Found,
// and POST is refused with "GET,HEAD". Tails are percent-decoded ("%20" to a space, "%2F" to "/").
// A decoded tail that is not valid UTF-8 ("%ff") is BadTail, and a lone trailing "%" stays
// literal.
TEST(Router, MatchesRoutesMethodsAndTails) {
  auto state = AppState{};
  auto router = build_router(state);
  using O = RouteMatch::Outcome;
  struct Case {
    std::string method;
    std::string path;
    O outcome;
    std::string allow_or_rest;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/test", O::Found, ""},
      {"HEAD", "/api/test", O::Found, ""},
      {"PUT", "/api/test", O::MethodNotAllowed, "GET,HEAD"},
      {"POST", "/api/whoami", O::MethodNotAllowed, "GET,HEAD"},
      {"DELETE", "/api/doc", O::MethodNotAllowed, "GET,HEAD,POST"},
      {"PUT", "/api/search", O::MethodNotAllowed, "GET,HEAD,POST"},
      {"OPTIONS", "/api/doc/a", O::MethodNotAllowed, "GET,HEAD,POST,PUT,PATCH,DELETE"},
      {"GET", "/rpc", O::MethodNotAllowed, "POST"},
      {"POST", "/ws", O::MethodNotAllowed, "GET,HEAD"},
      {"POST", "/nowhere", O::MethodNotAllowed, "GET,HEAD"},
      {"POST", "/mcp", O::MethodNotAllowed, "GET,HEAD"},
      {"GET", "/nowhere", O::Found, ""},
      {"GET", "/api/test/", O::Found, ""},  // not the exact route: the fallback
      {"PATCH", "/api/doc/a%20b/c", O::Found, "a b/c"},
      {"GET", "/api/doc/%2Fx", O::Found, "/x"},
      {"GET", "/api/doc/%ff", O::BadTail, ""},
      {"GET", "/api/doc/100%", O::Found, "100%"},
  };
  for (const auto& c : cases) {
    auto match = router->match(c.method, c.path);
    EXPECT_EQ(match.outcome, c.outcome) << c.method << " " << c.path;
    // The allow list is checked only for a 405 and the tail only for a match; for other outcomes
    // these fields are not compared.
    if (c.outcome == O::MethodNotAllowed) {
      EXPECT_EQ(match.allow, c.allow_or_rest) << c.method << " " << c.path;
    }
    if (c.outcome == O::Found) {
      EXPECT_EQ(match.rest, c.allow_or_rest) << c.method << " " << c.path;
    }
  }
  EXPECT_EQ(Router::bad_tail_message(), "Invalid URL: Invalid UTF-8 in `rest`");
}

// Not found maps to 404, and duplicate, revision mismatch and not-empty all map to 409.
// Unauthorized, forbidden and invalid input give 401, 403 and 400. The sql, search and io kinds
// give 500 and gain a prefix in the body. Quotes in a message come out escaped in the JSON body.
TEST(Responses, ErrorKindsToStatusesAndBodies) {
  struct Case {
    StoreError error;
    unsigned status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {StoreError::not_found("file 7"), 404, R"({"error":"file 7"})"},
      {StoreError::duplicate("name already exists in directory"), 409,
       R"({"error":"name already exists in directory"})"},
      {StoreError::revision_mismatch("file 7"), 409, R"({"error":"file 7"})"},
      {StoreError::not_empty("directory is not empty"), 409, R"({"error":"directory is not empty"})"},
      {StoreError::unauthorized("missing X-Auth-Key header"), 401, R"({"error":"missing X-Auth-Key header"})"},
      {StoreError::forbidden("read denied"), 403, R"({"error":"read denied"})"},
      {StoreError::invalid_input("bad \"path\""), 400, R"({"error":"bad \"path\""})"},
      {StoreError::sql("locked"), 500, R"({"error":"sql: locked"})"},
      {StoreError::search("broken"), 500, R"({"error":"search index: broken"})"},
      {StoreError::io("disk"), 500, R"({"error":"io: disk"})"},
  };
  for (const auto& c : cases) {
    auto response = error_response(c.error);
    EXPECT_EQ(response.status, c.status) << c.error.debug_string();
    EXPECT_EQ(response.body, c.body) << c.error.debug_string();
    EXPECT_EQ(response.headers.get("content-type"), "application/json");
  }
}

// The tail is trimmed of blanks and given one leading slash, so runs of leading slashes collapse:
// "//a/b/" becomes "/a/b/". An inner "//" and a trailing slash are kept, and an empty or blank
// tail becomes "/".
TEST(Responses, JoinRestPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/"}, {"/", "/"}, {" / ", "/"}, {"//a/b/", "/a/b/"}, {" a ", "/a"}, {"a//b", "/a//b"},
  };
  for (const auto& [tail, path] : cases) EXPECT_EQ(join_rest_path(tail), path) << "'" << tail << "'";
}

// Starting the clock one second back means the uptime must be at least 1000000000, so it is
// counted in nanoseconds. rfind with position 0 only tests a prefix, because the uptime digits at
// the end vary from run to run.
TEST(Responses, ServerInfoKeysAndUptime) {
  const auto started = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto info = server_info_json(started, true, false);
  EXPECT_EQ(info.at("authenticate_api").as_bool(), true);
  EXPECT_EQ(info.at("oidc_enabled").as_bool(), false);
  EXPECT_EQ(info.at("product_name").as_string(), "quillstone");
  EXPECT_EQ(info.at("product_version").as_string(), "0.1.7");
  ASSERT_TRUE(info.at("uptime").is_uint64());
  EXPECT_GE(info.at("uptime").as_uint64(), 1'000'000'000u);
  auto text = json_response(info).body;
  EXPECT_EQ(text.rfind(R"({"authenticate_api":true,"oidc_enabled":false,"product_name":"quillstone","product_version":"0.1.7","uptime":)", 0), 0u) << text;
}

// Header names compare without case. get returns the first value added, and set replaces every
// entry of that name with a single one.
TEST(HeaderMap, NamesIgnoreCaseAndFirstWins) {
  HeaderMap headers;
  headers.add("X-Auth-Key", "first");
  headers.add("x-auth-key", "second");
  EXPECT_EQ(headers.get("X-AUTH-KEY"), "first");
  headers.set("X-Auth-Key", "only");
  EXPECT_EQ(headers.entries().size(), 1u);
  EXPECT_FALSE(headers.contains("missing"));
}

}  // namespace
}  // namespace quillstone_server::web
