// The main listener's route table and the two small routes that live beside it:
// GET /api/test (server information, never authenticated) and GET /api/whoami (the
// caller's resolved rights).
//
// build_router registers, in this order: /api/test, /api/whoami, /api/doc, /api/doc/{*rest},
// /api/search, /ws, /rpc, then the fallback (the embedded web UI) for every other GET path.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone-server/src/web/http_message.hpp"
#include "quillstone-server/src/web/router.hpp"

namespace quillstone_server::web {

std::shared_ptr<const Router> build_router(AppState state);

boost::asio::awaitable<HttpResponse> api_test(const AppState& state);
boost::asio::awaitable<HttpResponse> api_whoami(const AppState& state, const HttpRequest& request);

}  // namespace quillstone_server::web
