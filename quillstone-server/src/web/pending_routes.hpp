// Handlers of the routes whose units are still to come (REST documents and search, the
// WebSocket channel, JSON-RPC, the embedded web UI). Each answers 501 with
// {"error":"not implemented"} so that the route table, HEAD and 405 replies are complete
// already; a unit that arrives replaces its entry in build_router (routes.cpp) with its own
// handler and removes it here.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone-server/src/web/http_message.hpp"

namespace quillstone_server::web {

boost::asio::awaitable<HttpResponse> not_implemented(const AppState& state, HttpRequest& request);

}  // namespace quillstone_server::web
