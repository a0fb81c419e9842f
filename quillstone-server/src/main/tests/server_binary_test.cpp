// The real quillstone-server binary on loopback ports, driven with real HTTP clients.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillstone-server/src/testing/http_client.hpp"
#include "quillstone-server/src/testing/jwt_signer.hpp"
#include "quillstone-server/src/testing/process.hpp"
#include "quillstone-server/src/testing/run_sync.hpp"
#include "quillstone-server/src/testing/temp_dir.hpp"
#include "quillstone/src/db/sqlite/store.hpp"

namespace quillstone_server {
namespace {

using testing::ChildProcess;
using testing::TempDir;
using Env = std::map<std::string, std::optional<std::string>>;

// Sets INVOCATION_ID and keeps QUILLSTONE_CONFIG and SPDLOG_LEVEL (nullopt) from the child, so
// each test alone decides the configuration path and log level; the colour check on the signal
// test relies on INVOCATION_ID.
const Env kQuietEnv = {{"INVOCATION_ID", "test"}, {"QUILLSTONE_CONFIG", std::nullopt}, {"SPDLOG_LEVEL", std::nullopt}};

std::string server_section(const TempDir& dir, std::uint16_t port, std::string_view extra = "") {
  // Puts the database at <dir>/db/q.db, so start-up has to create the db folder, and the index at
  // <dir>/index; `extra` lands inside [server], for example "timeout = 0\n".
  return "[server]\nlisten = \"127.0.0.1:" + std::to_string(port) + "\"\ndatabase_path = \"" +
         (dir / "db" / "q.db").string() + "\"\nindex_dir = \"" + (dir / "index").string() +
         "\"\nworkers = 2\n" + std::string(extra);
}

// Runs the binary to its end (for runs that must fail or only print).
struct Finished {
  int status;
  std::string output;
  // The line the process entry prints for a failed start-up ("Error: ..."), empty when none.
  std::string error_line() const {
    // Takes the last "Error: ", counted only at the start of a line; when that line has no
    // newline, find gives npos and substr takes the rest of the output.
    const auto at = output.rfind("Error: ");
    if (at == std::string::npos || (at > 0 && output[at - 1] != '\n')) return {};
    return output.substr(at, output.find('\n', at) - at);
  }
};
Finished run_binary(const TempDir& dir, const std::vector<std::string>& args, Env env = kQuietEnv) {
  auto child = ChildProcess::start(testing::server_binary(), args, env, dir.path());
  const int status = child.wait();
  return {status, child.output()};
}

// A server started on a fresh port with its own folder; stopped with SIGTERM by the test.
class RunningServer {
 public:
  RunningServer(const TempDir& dir, std::string config_text, Env env = kQuietEnv) {
    // The static counter gives each server its own config file, so two servers in one folder never
    // overwrite each other's.
    config_ = dir.write("config-" + std::to_string(++serial_) + ".toml", config_text);
    child_ = ChildProcess::start(testing::server_binary(), {"--config", config_.string()}, env, dir.path());
  }
  // Waits until /api/test answers at `port`.
  bool ready(std::uint16_t port) {
    base_ = "http://127.0.0.1:" + std::to_string(port);
    return testing::eventually([&] {
      // A child that has exited ends the wait at once, and the check after && then reports failure
      // instead of waiting out the time limit.
      if (!child_.running()) return true;
      return testing::http_request("GET", base_ + "/api/test", {}, nullptr, 5).status == 200;
    }) && child_.running();
  }
  testing::HttpReply get(std::string_view path, std::vector<std::string> headers = {}) {
    return testing::http_request("GET", base_ + std::string(path), headers);
  }
  testing::HttpReply request(const std::string& method, std::string_view path, const std::string* body = nullptr,
                             std::vector<std::string> headers = {}) {
    return testing::http_request(method, base_ + std::string(path), headers, body);
  }
  int stop(int sig = SIGTERM) {
    child_.signal(sig);
    // Returns the child's exit status, which the tests expect to be 0 after a signal-driven stop.
    return child_.wait();
  }
  std::string output() const { return child_.output(); }
  ChildProcess& child() { return child_; }

 private:
  // Shared by every RunningServer in the test binary, so names keep growing across tests.
  static inline int serial_ = 0;
  std::filesystem::path config_;
  ChildProcess child_;
  std::string base_;
};

TEST(ServerBinary, CommandLine) {
  TempDir dir;
  auto version = run_binary(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "quillstone-server 0.1.7\n");
  auto short_version = run_binary(dir, {"-V"});
  EXPECT_EQ(short_version.output, "quillstone-server 0.1.7\n");

  auto help = run_binary(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (std::string_view part : {"HTTP server (REST + JSON-RPC) for quillstone", "-c,--config CONFIG",
                                "Path to the TOML configuration file", "/etc/quillstone/config.toml"}) {
    EXPECT_NE(help.output.find(part), std::string::npos) << part << "\n" << help.output;
  }
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const std::vector<Case> usage_errors = {
      {"unknown option", {"--port", "1"}},
      {"extra argument", {"serve"}},
      {"missing value", {"--config"}},
  };
  // Each usage error exits with status 2 and prints the usage text.
  for (const auto& c : usage_errors) {
    auto run = run_binary(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("Usage: quillstone-server"), std::string::npos) << c.name << "\n" << run.output;
  }
}

TEST(ServerBinary, ConfigurationPathChoice) {
  TempDir dir;
  const auto from_env = (dir / "from-env.toml").string();
  const auto from_cli = (dir / "from-cli.toml").string();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> env;
    std::string loaded;
  };
  // A non-blank QUILLSTONE_CONFIG, trimmed, beats --config; a blank or empty one falls back to the
  // command line; with neither, the default path is used.
  const std::vector<Case> cases = {
      {"environment wins, trimmed", {"--config", from_cli}, "  " + from_env + "\t", from_env},
      {"blank environment", {"--config", from_cli}, "   ", from_cli},
      {"empty environment", {"-c", from_cli}, "", from_cli},
      {"default path", {}, std::nullopt, "/etc/quillstone/config.toml"},
  };
  for (const auto& c : cases) {
    Env env = kQuietEnv;
    env["QUILLSTONE_CONFIG"] = c.env;
    auto run = run_binary(dir, c.args, env);
    // None of the files exist, so every run fails with status 1, and the path in the error shows
    // which path was chosen.
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.error_line().rfind("Error: Io(\"config " + c.loaded + ": ", 0), 0u) << c.name << "\n" << run.output;
  }
}

TEST(ServerBinary, RefusedStartUps) {
  TempDir dir;
  const auto port = testing::free_port();
  const std::string server = server_section(dir, port);
  const auto keys_path = (dir / "keys.json").string();
  dir.write("empty-keys.json", R"({"keys":[]})");
  struct Case {
    std::string name;
    std::string config;
    std::string error_start;  // what follows "Error: "
    std::string error_part;   // a further part of the line
  };
  // Each case expects a status of 1, an error line starting "Error: " + error_start and containing
  // error_part; an empty error_part matches any line.
  const std::vector<Case> cases = {
      {"empty file", "", "InvalidInput(\"config ", "missing field `server`\")"},
      {"unknown key", server + "port = 1\n", "InvalidInput(\"config ",
       "unknown field `port`, expected one of `listen`, `database_path`, `index_dir`, `workers`, `timeout`, "
       "`authenticate`\")"},
      {"oidc key not a string", server + "[mcp]\n[oidc]\nkey = 5\n", "InvalidInput(\"config ",
       "invalid type: integer `5`, expected a string\")"},
      {"blank oidc key", server + "[oidc]\nkey = \"  \"\n",
       "InvalidInput(\"[oidc].key must be set when the [oidc] section is present\")", ""},
      {"bad oidc header", server + "[oidc]\nkey = \"" + keys_path + "\"\nheader = \"bad header\"\n",
       "InvalidInput(\"invalid [oidc].header value \\\"bad header\\\"\")", ""},
      {"missing key file", server + "[oidc]\nkey = \"" + keys_path + "\"\n",
       "Io(\"JWKS read " + keys_path + ": No such file or directory (os error 2)\")", ""},
      {"URL with a blank in front", server + "[oidc]\nkey = \" https://id.example/jwks\"\n",
       "Io(\"JWKS read  https://id.example/jwks: ", ""},
      {"empty key set", server + "[oidc]\nkey = \"" + (dir / "empty-keys.json").string() + "\"\n",
       "InvalidInput(\"JWKS at " + (dir / "empty-keys.json").string() + " contains no keys\")", ""},
      {"plain http to a remote host", server + "[oidc]\nkey = \"http://jwks.example.com/keys\"\n",
       "InvalidInput(\"JWKS URL http://jwks.example.com/keys must use https:// (http:// is accepted only for "
       "loopback hosts)\")",
       ""},
      {"missing help file", server + "[mcp]\nlisten = \"127.0.0.1:1\"\nserver_help = \"" + (dir / "help.md").string() + "\"\n",
       "\"mcp.server_help " + (dir / "help.md").string() + ": No such file or directory (os error 2)\"", ""},
  };
  for (const auto& c : cases) {
    // Every case rewrites the same bad.toml.
    const auto config = dir.write("bad.toml", c.config);
    auto run = run_binary(dir, {"--config", config.string()});
    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.output;
    EXPECT_EQ(run.error_line().rfind("Error: " + c.error_start, 0), 0u) << c.name << "\n" << run.output;
    EXPECT_NE(run.error_line().find(c.error_part), std::string::npos) << c.name << "\n" << run.output;
    // The bound log line never appears, so no case got as far as the listener.
    EXPECT_EQ(run.output.find("bound; praise"), std::string::npos) << c.name;
    // A configuration error creates nothing; later failures come after the directories.
    if (c.error_start.starts_with("InvalidInput(\"config ")) {
      // Holds only because the three configuration-error cases come first: later cases pass
      // loading and create the index folder, which would fail this check for any configuration
      // case placed after them.
      EXPECT_FALSE(std::filesystem::exists(dir / "index")) << c.name;
    }
  }

  // A help file without an MCP listener is never read.
  RunningServer idle_mcp(dir, server + "[mcp]\nserver_help = \"" + (dir / "help.md").string() + "\"\n");
  // [mcp] with server_help but no listen starts normally even though help.md does not exist.
  ASSERT_TRUE(idle_mcp.ready(port)) << idle_mcp.output();

  // The main address already in use (by the server just started).
  auto busy = run_binary(dir, {"--config", dir.write("busy.toml", server_section(dir, port)).string()});
  // Same port as the running server: the folders already exist, so the bind is the step that
  // fails, and it is reported as an Os error with AddrInUse.
  EXPECT_EQ(busy.status, 1);
  EXPECT_EQ(busy.error_line(), "Error: Os { code: 98, kind: AddrInUse, message: \"Address already in use\" }")
      << busy.output;
  EXPECT_EQ(idle_mcp.stop(), 0);
}

TEST(ServerBinary, ServesAndStopsOnSignals) {
  TempDir dir;
  struct Case {
    std::string name;
    int signal;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"SIGTERM", SIGTERM, " INFO quillstone_server: SIGTERM received; closing listeners for the Throne"},
      {"Ctrl-C", SIGINT, " INFO quillstone_server: shutdown signal received; closing listeners for the Throne"},
  };
  for (const auto& c : cases) {
    const auto port = testing::free_port();
    // timeout = 0 still starts, since it counts as a 1-second wait time-out.
    RunningServer server(dir, server_section(dir, port, "timeout = 0\n"));
    ASSERT_TRUE(server.ready(port)) << server.output();
    // Both folders exist once the server answers, which shows that start-up created them.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "db"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "index"));
    EXPECT_EQ(server.stop(c.signal), 0) << c.name;
    const auto log = server.output();
    EXPECT_NE(log.find(" INFO quillstone_server: quillstone-server bound; praise the Rorirozoz listen=\"127.0.0.1:" +
                       std::to_string(port) + "\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.line + "\n"), std::string::npos) << c.name << "\n" << log;
    // No ANSI escape is written while INVOCATION_ID is set; after the stop, a request to the port
    // gives status 0, meaning no HTTP reply at all.
    EXPECT_EQ(log.find("\x1b["), std::string::npos) << "colour codes under INVOCATION_ID";
    // The listener is closed once the process is gone.
    EXPECT_EQ(testing::http_request("GET", "http://127.0.0.1:" + std::to_string(port) + "/api/test").status, 0);
  }
}

TEST(ServerBinary, HttpCoreReplies) {
  TempDir dir;
  const auto port = testing::free_port();
  RunningServer server(dir, server_section(dir, port));
  ASSERT_TRUE(server.ready(port)) << server.output();

  auto test = server.get("/api/test");
  EXPECT_EQ(test.status, 200);
  EXPECT_EQ(test.header("content-type"), "application/json");
  // Compared as a prefix because uptime changes between runs.
  EXPECT_EQ(test.body.rfind(R"({"authenticate_api":false,"oidc_enabled":false,"product_name":"quillstone","product_version":"0.1.7","uptime":)", 0), 0u)
      << test.body;

  auto head = server.request("HEAD", "/api/test");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-type"), "application/json");
  EXPECT_EQ(head.body, "");

  struct Case {
    std::string method;
    std::string path;
    std::string allow;
  };
  // Each case expects 405, an empty body and the path's allowed methods; an unknown path such as
  // /somewhere/else also gets 405 with GET,HEAD.
  const std::vector<Case> not_allowed = {
      {"PUT", "/api/test", "GET,HEAD"},
      {"POST", "/somewhere/else", "GET,HEAD"},
      {"DELETE", "/api/doc", "GET,HEAD,POST"},
      {"OPTIONS", "/api/doc/x", "GET,HEAD,POST,PUT,PATCH,DELETE"},
      {"GET", "/rpc", "POST"},
  };
  for (const auto& c : not_allowed) {
    auto reply = server.request(c.method, c.path);
    EXPECT_EQ(reply.status, 405) << c.method << " " << c.path;
    EXPECT_EQ(reply.header("allow"), c.allow) << c.method << " " << c.path;
    EXPECT_EQ(reply.body, "") << c.method << " " << c.path;
  }

  // With authenticate off, any key, even a made-up one, is admin with no ACL.
  auto whoami = server.get("/api/whoami", {"X-Auth-Key: anything at all"});
  EXPECT_EQ(whoami.status, 200);
  EXPECT_EQ(whoami.body,
            R"({"acl":null,"admin":true,"permissions":{"allow":{"read":[],"write":[]},"deny":{"read":[],"write":[]}}})");

  // 33'554'432 bytes is 32 MiB (32 × 1024 × 1024), the largest body accepted; one byte more is
  // refused with 413 on both /rpc and /api/doc.
  const std::string over(33'554'433, 'x');
  const std::string at_limit(33'554'432, 'x');
  for (std::string_view path : {"/rpc", "/api/doc"}) {
    auto refused = server.request("POST", path, &over, {"Content-Type: application/json"});
    EXPECT_EQ(refused.status, 413) << path;
    EXPECT_EQ(refused.body, "Failed to buffer the request body: length limit exceeded") << path;
    EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8") << path;
    auto read = server.request("POST", path, &at_limit, {"Content-Type: application/json"});
    // A body at the limit gets past buffering; any status but 413 and 0 (no reply) passes, since
    // the content is not valid JSON.
    EXPECT_NE(read.status, 413) << path;
    EXPECT_NE(read.status, 0) << path << " " << read.error;
  }
  EXPECT_EQ(server.stop(), 0);
}

// Puts ACLs and one access key into the database the server will open.
void seed_store(const std::filesystem::path& db_path) {
  // The server has not run yet, so the db folder is made here.
  std::filesystem::create_directories(db_path.parent_path());
  // Writes into the same SQLite file that the server opens later.
  auto store = testing::run_sync(quillstone::db::sqlite::sqlite_storage_connect("sqlite://" + db_path.string()));
  ASSERT_TRUE(store) << store.error().debug_string();
  for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
           {"editors", R"({"admin":false,"allow":{"read":["/docs/*"],"write":["/docs/*"]},"deny":{}})"},
           {"readers", R"({"admin":false,"allow":{"read":["/docs/*"]},"deny":{"read":["/docs/secret"]}})"}}) {
    auto put = testing::run_sync(store->sqlite_acl_upsert(name, body));
    ASSERT_TRUE(put) << put.error().debug_string();
  }
  // Access key "seeded-access-key", named "ci", is bound to the editors ACL.
  auto key = testing::run_sync(store->sqlite_psk_insert("ci", "editors", "seeded-access-key"));
  ASSERT_TRUE(key) << key.error().debug_string();
}

std::string payload(std::int64_t exp_offset, std::string_view groups) {
  // exp is relative to now: 300 gives a token that is still valid, and -61 one that expired 61
  // seconds ago.
  return "{\"exp\":" + std::to_string(testing::unix_now() + exp_offset) + ",\"groups\":" + std::string(groups) + "}";
}

TEST(ServerBinary, AccessKeysAndAssertionsFromAJwksUrl) {
  TempDir dir;
  seed_store(dir / "db" / "q.db");
  const auto rsa = testing::TestKey::rsa();
  const auto ed = testing::TestKey::ed25519();
  const auto ec = testing::TestKey::ec256();
  testing::MutableDocument jwks;
  // The first entry, kid "broken", cannot be used; the server logs "JWK skipped" for it, checked
  // after the stop, and still accepts the other three keys.
  jwks.set(200, testing::jwk_set_json({R"({"kty":"RSA","kid":"broken","n":"***","e":"AQAB"})", rsa.jwk("r1"),
                                       ed.jwk("d1"), ec.jwk("e1")}));
  auto router = std::make_shared<web::Router>();
  router->route("/.well-known/jwks.json", "GET", jwks.handler());
  testing::LoopbackHttpServer idp(router);

  const auto port = testing::free_port();
  RunningServer server(dir, server_section(dir, port, "authenticate = true\n") + "[oidc]\nkey = \"" +
                                idp.url("/.well-known/jwks.json") + "\"\nrefresh = 3600\n");
  ASSERT_TRUE(server.ready(port)) << server.output();

  auto test = server.get("/api/test");
  EXPECT_EQ(test.status, 200);
  EXPECT_NE(test.body.find(R"("authenticate_api":true,"oidc_enabled":true)"), std::string::npos) << test.body;

  const std::string editors =
      R"({"acl":"editors","admin":false,"permissions":{"allow":{"read":["/docs/*"],"write":["/docs/*"]},"deny":{"read":[],"write":[]}}})";
  struct Case {
    std::string name;
    std::vector<std::string> headers;
    long status;
    std::string body;
  };
  // The header name is matched without regard to case (lowercase x-jwt-assertion passes). The
  // ES256 token has no kid and is still verified. Groups "readers,editors" merge both ACLs: acl
  // "editors,readers", allow from editors and the /docs/secret read deny from readers. A present
  // assertion is judged alone, so a bad one yields 401 even next to a valid X-Auth-Key.
  const std::vector<Case> cases = {
      {"no credentials", {}, 401, R"({"error":"missing X-Auth-Key header"})"},
      {"unknown key", {"X-Auth-Key: guess"}, 401, R"({"error":"unknown X-Auth-Key"})"},
      {"access key", {"X-Auth-Key: seeded-access-key"}, 200, editors},
      {"RS256 assertion", {"X-JWT-Assertion: " + rsa.token("RS256", payload(300, R"("editors")"), "r1")}, 200, editors},
      {"EdDSA assertion", {"x-jwt-assertion: " + ed.token("EdDSA", payload(300, R"("editors")"), "d1")}, 200, editors},
      {"ES256 assertion, merged groups",
       {"X-JWT-Assertion: " + ec.token("ES256", payload(300, R"("readers,editors")"))},
       200,
       R"({"acl":"editors,readers","admin":false,"permissions":{"allow":{"read":["/docs/*"],"write":["/docs/*"]},"deny":{"read":["/docs/secret"],"write":[]}}})"},
      {"expired 61 s ago", {"X-JWT-Assertion: " + rsa.token("RS256", payload(-61, R"("editors")"), "r1")}, 401,
       R"({"error":"JWT verification failed for all configured keys"})"},
      {"bad assertion beats a good key",
       {"X-JWT-Assertion: not.a.token", "X-Auth-Key: seeded-access-key"},
       401,
       R"({"error":"jwt header: header is not valid base64url"})"},
      {"no matching ACL", {"X-JWT-Assertion: " + rsa.token("RS256", payload(300, R"(["ghost"])"), "r1")}, 401,
       R"({"error":"no ACL matched JWT groups after prefix filtering"})"},
  };
  for (const auto& c : cases) {
    auto reply = server.get("/api/whoami", c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, c.body) << c.name;
  }
  EXPECT_EQ(server.stop(), 0);
  // Read after the stop so the whole log is there.
  EXPECT_NE(server.output().find("JWK skipped"), std::string::npos) << server.output();
}

TEST(ServerBinary, KeyFileRewrittenWhileRunning) {
  TempDir dir;
  seed_store(dir / "db" / "q.db");
  const auto first = testing::TestKey::ec256();
  const auto second = testing::TestKey::ed25519();
  const auto keys = dir.write("keys.json", testing::jwk_set_json({first.jwk("one")}));
  const auto port = testing::free_port();
  // A custom header name replaces X-JWT-Assertion; SPDLOG_LEVEL turns on debug for the oidc
  // target, so the "JWKS refreshed" line shows up.
  RunningServer server(dir, server_section(dir, port, "authenticate = true\n") + "[oidc]\nkey = \"" +
                                keys.string() + "\"\nheader = \"X-Assertion\"\nrefresh = 0\nretry = 0\n",
                       Env{{"INVOCATION_ID", "test"}, {"SPDLOG_LEVEL", "info,quillstone_server::oidc=debug"}});
  ASSERT_TRUE(server.ready(port)) << server.output();

  auto status_with = [&](const testing::TestKey& key, std::string_view alg) {
    return server.get("/api/whoami", {"X-Assertion: " + key.token(alg, payload(300, R"("editors")"))}).status;
  };
  EXPECT_EQ(status_with(first, "ES256"), 200);
  EXPECT_EQ(status_with(second, "EdDSA"), 401);

  // Rewriting the file swaps the key set while the server runs: the new key comes to be accepted
  // and the old one is then refused.
  dir.write("keys.json", testing::jwk_set_json({second.jwk("two")}));
  EXPECT_TRUE(testing::eventually([&] { return status_with(second, "EdDSA") == 200; })) << server.output();
  EXPECT_EQ(status_with(first, "ES256"), 401);

  // Removing the file makes refreshes fail and log an ERROR, but the last key set that loaded
  // stays in use.
  std::filesystem::remove(keys);
  EXPECT_TRUE(testing::eventually([&] { return server.output().find("JWKS refresh failed") != std::string::npos; }));
  EXPECT_EQ(status_with(second, "EdDSA"), 200);  // the last good set stays
  EXPECT_EQ(server.stop(), 0);
  const auto log = server.output();
  EXPECT_NE(log.find("DEBUG quillstone_server::oidc: JWKS refreshed path=\"" + keys.string() + "\""), std::string::npos)
      << log;
  EXPECT_NE(log.find("ERROR quillstone_server::oidc: JWKS refresh failed path=\"" + keys.string() + "\""),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace quillstone_server
