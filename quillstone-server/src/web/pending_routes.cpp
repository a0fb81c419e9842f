/*
 * Supplies a placeholder handler that ignores its state and request and answers 501.
 */
#include "quillstone-server/src/web/pending_routes.hpp"

namespace quillstone_server::web {

boost::asio::awaitable<HttpResponse> not_implemented(const AppState&, HttpRequest&) {
  co_return HttpResponse::json(501, R"({"error":"not implemented"})");
}

}  // namespace quillstone_server::web
