// AppState: the shared server state that every REST, JSON-RPC, WebSocket and MCP handler
// reads. Built once at start-up and never changed; copies share the database handle and
// the JWT verifier by reference counting, the rest are plain values.
//
// `shutdown` is the server's shutdown token: it is cancelled when a stop signal arrives.
// Long waits (a document wait, a WebSocket session) race against it so that a stop does
// not hang on them; ordinary requests ignore it and run to their end.
#pragma once

#include <chrono>
#include <memory>

#include "platform/async/cancellation_token.hpp"
#include "quillstone/src/db/mod/db.hpp"

namespace quillstone_server::jwt {
class AssertionVerifier;
}

namespace quillstone_server {

// The database handle of the server: the database facade, opened by open_database
// (main/open_database.hpp).
using DbHandle = quillstone::db::Db;

struct AppState {
  std::chrono::seconds wait_timeout{3600};  // `timeout` of [server], 0 raised to 1
  std::chrono::steady_clock::time_point started_at{};
  std::shared_ptr<DbHandle> db;
  std::shared_ptr<jwt::AssertionVerifier> jwt;  // absent without [oidc]
  bool authenticate = false;                    // `authenticate` of [server]
  bool mcp_authenticate = false;                // `authenticate` of [mcp], false without it
  platform::async::CancellationToken shutdown;
};

}  // namespace quillstone_server
