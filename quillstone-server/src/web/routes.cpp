/*
 * Builds the main listener's route table. Each route handler here is a plain function taking the
 * shared AppState and the request, and bind_state wraps it into a Router Handler. build_router
 * moves the given state into one shared const copy, and every lambda holds a shared_ptr to it, so
 * the state lives as long as the router does. It then registers every route against that copy and
 * returns the router as const, so it is only read while serving.
 */
#include "quillstone-server/src/web/routes.hpp"

#include <boost/json/object.hpp>

#include "quillstone-server/src/auth/auth.hpp"
#include "quillstone-server/src/embedded_ui/embedded_ui.hpp"
#include "quillstone-server/src/web/responses.hpp"
#include "quillstone-server/src/web/rpc_envelope.hpp"
#include "quillstone-server/src/web/rest/rest.hpp"
#include "quillstone-server/src/ws_doc/ws_doc.hpp"

namespace quillstone_server::web {
namespace {

using StatePtr = std::shared_ptr<const AppState>;
using StateHandler = boost::asio::awaitable<HttpResponse> (*)(const AppState&, HttpRequest&);

// The lambda captures the shared_ptr by value, so every bound handler sees the same AppState
// object after build_router's local pointer is gone.
Handler bind_state(const StatePtr& state, StateHandler handler) {
  return [state, handler](HttpRequest& request) { return handler(*state, request); };
}

boost::asio::awaitable<HttpResponse> api_test_route(const AppState& state, HttpRequest&) {
  return api_test(state);
}

boost::asio::awaitable<HttpResponse> api_whoami_route(const AppState& state, HttpRequest& request) {
  return api_whoami(state, request);
}

// Serves whatever GET path reached the fallback, using the request's path as the router matched
// it.
boost::asio::awaitable<HttpResponse> embedded_ui_route(const AppState&, HttpRequest& request) {
  co_return embedded_ui::serve_embedded_ui(request.path);
}

}  // namespace

boost::asio::awaitable<HttpResponse> api_test(const AppState& state) {
  // The third argument is true only when a JWT verifier is present in the state.
  co_return json_response(server_info_json(state.started_at, state.authenticate, state.jwt != nullptr));
}

boost::asio::awaitable<HttpResponse> api_whoami(const AppState& state, const HttpRequest& request) {
  // The identity is only used once it has resolved; on failure its error is moved into the error
  // response.
  auto identity = co_await rest_identity(state, request.headers);
  if (!identity) co_return error_response(std::move(identity.error()));
  co_return json_response(auth::whoami_json(*identity));
}

std::shared_ptr<const Router> build_router(AppState app_state) {
  const auto state = std::make_shared<const AppState>(std::move(app_state));
  auto router = std::make_shared<Router>();
  router->route("/api/test", "GET", bind_state(state, api_test_route));
  router->route("/api/whoami", "GET", bind_state(state, api_whoami_route));
  // Root directory routes.
  router->route("/api/doc", "GET", bind_state(state, api_doc_root_get));
  router->route("/api/doc", "POST", bind_state(state, api_doc_root_post));
  // Document read, write and delete routes.
  router->route("/api/doc/{*rest}", "GET", bind_state(state, api_doc_get));
  router->route("/api/doc/{*rest}", "POST", bind_state(state, api_doc_post));
  router->route("/api/doc/{*rest}", "PUT", bind_state(state, api_doc_put));
  router->route("/api/doc/{*rest}", "PATCH", bind_state(state, api_doc_patch));
  router->route("/api/doc/{*rest}", "DELETE", bind_state(state, api_doc_delete));
  // Search.
  router->route("/api/search", "GET", bind_state(state, api_search_get));
  router->route("/api/search", "POST", bind_state(state, api_search_post));
  // WebSocket document channel.
  router->route("/ws", "GET", bind_state(state, ws_doc::ws_upgrade));
  // JSON-RPC 2.0 endpoint.
  router->route("/rpc", "POST", bind_state(state, handle_rpc));
  // The embedded web UI serves every other GET path.
  router->fallback("GET", bind_state(state, embedded_ui_route));
  // The Router pointer converts to shared_ptr<const Router> here, so nothing can add routes after
  // building.
  return router;
}

}  // namespace quillstone_server::web
