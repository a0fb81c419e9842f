// The WebSocket document channel on GET /ws: the upgrade checks (answered in plain text
// before authentication), a cross-site check of Origin against Host, authentication at
// the upgrade, and the session that follows one document at a time and sends "reset" and
// "append" frames after each change.
//
// ws_upgrade runs as an ordinary route handler; the session then owns the connection on
// the connection's strand until the client leaves, a send fails, the followed document is
// deleted or the server stops.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone-server/src/web/http_message.hpp"
#include "quillstone/src/acl.hpp"

namespace quillstone_server::ws_doc {

// The status and plain-text body of the first failed upgrade check, if any.
std::optional<web::HttpResponse> upgrade_refusal(const web::HttpRequest& request);

// 403 when an Origin header is present and its host and port differ from Host.
std::optional<web::HttpResponse> origin_refusal(const web::HttpRequest& request);

boost::asio::awaitable<web::HttpResponse> ws_upgrade(const AppState& state, web::HttpRequest& request);

// Runs one session over the taken-over connection until it ends.
boost::asio::awaitable<void> ws_session(std::unique_ptr<web::UpgradedConnection> connection,
                                        std::shared_ptr<DbHandle> db, std::optional<quillstone::AclContext> identity,
                                        platform::async::CancellationToken shutdown);

}  // namespace quillstone_server::ws_doc
