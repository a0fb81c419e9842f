// What one client frame of the document channel does: decode it, normalize the path,
// check access with the session's identity, run the document operation and answer the
// snapshot or error frame; "subscribe" fills the session's one subscription slot and
// "unsubscribe" empties it. Writes send no acknowledgement: a writer that follows the
// document learns of its write from the change notice like every other subscriber.
//
// Used by one session at a time on its own strand; no state of its own between frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quillstone-server/src/ws_doc/messages.hpp"
#include "quillstone/src/acl.hpp"
#include "quillstone/src/db/mod/db.hpp"

namespace quillstone_server::ws_doc {

// The sending half of the socket: true when the text frame went out.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual boost::asio::awaitable<bool> send_text(std::string text) = 0;
};

// The one document a session follows. `receiver` is handed to the session's change
// watcher once the subscription is stored (it is then empty here).
struct WsSubscription {
  std::string path;
  std::string content;  // the base: the full text as the client last knows it
  LinesWire lines;
  std::optional<quillstone::db::ChangeReceiver> receiver;
  quillstone::db::EntryId file_id = 0;
};

using SubscriptionSlot = std::optional<WsSubscription>;

boost::asio::awaitable<bool> ws_send_json(FrameSink& sink, std::string frame_text);
boost::asio::awaitable<bool> ws_send_error(FrameSink& sink, std::string message);

// False only when a frame that this call had to send could not go out.
boost::asio::awaitable<bool> ws_handle_client_msg(std::string_view text, quillstone::db::Db& db,
                                                  const std::optional<quillstone::AclContext>& identity,
                                                  FrameSink& sink, SubscriptionSlot& slot);

// The lines of the text that the selector picks, joined with "\n".
std::string selected_lines(std::string_view text, LinesWire lines);

}  // namespace quillstone_server::ws_doc
