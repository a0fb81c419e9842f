// The document channel's session. Three kinds of coroutine share one strand and feed one
// event channel, so the session itself only ever waits on that channel:
//   - the reader: reads whole messages off the socket and forwards them; it is never
//     cancelled, so no read stops in the middle of a frame (the socket is closed instead
//     when the session ends);
//   - one change watcher per subscription: waits on the document's change receiver and
//     forwards each notice, tagged with its subscription's number so that a notice of a
//     replaced subscription is ignored;
//   - the session loop: handles one event completely before it takes the next.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/async/cancellation_token.hpp"
#include "platform/async/race.hpp"
#include "quillstone-server/src/web/upgrade.hpp"
#include "quillstone-server/src/ws_doc/client_msg.hpp"
#include "quillstone-server/src/ws_doc/plain_executor.hpp"
#include "quillstone-server/src/ws_doc/ws_doc.hpp"

namespace quillstone_server::ws_doc {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Incoming messages up to 64 MiB.
constexpr std::size_t kMessageLimit = 64ULL * 1024 * 1024;
constexpr std::string_view kWaitClosed = "invalid input: document wait closed";

struct Event {
  enum class Kind { Text, Binary, ReadEnd, Changed, Closed };
  Kind kind = Kind::ReadEnd;
  std::string payload;
  std::uint64_t subscription = 0;
};

using EventChannel = asio::experimental::channel<void(boost::system::error_code, Event)>;
using Socket = websocket::stream<beast::tcp_stream>;

struct Shared {
  Shared(beast::tcp_stream stream, asio::any_io_executor executor)
      : socket(std::move(stream)), events(executor, 1) {}
  Socket socket;
  EventChannel events;
};

class SocketSink final : public FrameSink {
 public:
  explicit SocketSink(Shared& shared) : shared_(shared) {}
  asio::awaitable<bool> send_text(std::string text) override {
    boost::system::error_code ec;
    shared_.socket.text(true);
    co_await shared_.socket.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }

 private:
  Shared& shared_;
};

asio::awaitable<void> post_event(Shared& shared, Event event) {
  boost::system::error_code ec;
  co_await shared.events.async_send(boost::system::error_code{}, std::move(event),
                                    asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> read_loop(std::shared_ptr<Shared> shared) {
  for (;;) {
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    co_await shared->socket.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      Event end{Event::Kind::ReadEnd, {}, 0};
      co_await post_event(*shared, std::move(end));
      co_return;
    }
    const bool text = shared->socket.got_text();
    Event event{text ? Event::Kind::Text : Event::Kind::Binary, text ? beast::buffers_to_string(buffer.data()) : "", 0};
    co_await post_event(*shared, std::move(event));
    if (!shared->events.is_open()) co_return;
  }
}

// Runs until its subscription is replaced or the session ends (`stop` is cancelled), or the
// document's change source closes.
asio::awaitable<void> watch_changes(std::shared_ptr<Shared> shared, quillstone::db::ChangeReceiver receiver,
                                    std::uint64_t subscription, platform::async::CancellationToken stop) {
  while (shared->events.is_open() && !stop.is_cancelled()) {
    const auto status = co_await platform::async::until_cancelled(receiver.changed(), stop);
    if (!status) co_return;
    const bool closed = *status == platform::async::WatchStatus::Closed;
    Event event{closed ? Event::Kind::Closed : Event::Kind::Changed, {}, subscription};
    const bool posted = co_await platform::async::until_cancelled(post_event(*shared, std::move(event)), stop);
    if (!posted || closed) co_return;
  }
}

class Session {
 public:
  Session(std::shared_ptr<Shared> shared, std::shared_ptr<DbHandle> db, std::optional<quillstone::AclContext> identity)
      : shared_(std::move(shared)), db_(std::move(db)), identity_(std::move(identity)), sink_(*shared_) {}

  ~Session() { stop_watcher(); }

  asio::awaitable<void> run() {
    for (;;) {
      boost::system::error_code ec;
      Event event = co_await shared_->events.async_receive(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      switch (event.kind) {
        case Event::Kind::Text: {
          const bool go_on = co_await ws_handle_client_msg(event.payload, *db_, identity_, sink_, slot_);
          if (!go_on) co_return;
          follow_slot();
          break;
        }
        case Event::Kind::Binary: break;
        case Event::Kind::ReadEnd: co_return;
        case Event::Kind::Closed:
          if (!current(event)) break;
          {
            std::string message(kWaitClosed);
            co_await ws_send_error(sink_, std::move(message));
          }
          co_return;
        case Event::Kind::Changed:
          if (!current(event)) break;
          {
            const bool go_on = co_await handle_change();
            if (!go_on) co_return;
          }
          break;
      }
    }
  }

 private:
  bool current(const Event& e) const { return slot_ && e.subscription == subscription_; }

  // Starts a watcher for a subscription the last message stored, stops the old one when
  // the slot was replaced or emptied.
  void follow_slot() {
    if (!slot_) {
      stop_watcher();
      return;
    }
    if (!slot_->receiver) return;
    stop_watcher();
    ++subscription_;
    watcher_ = platform::async::CancellationToken();
    asio::co_spawn(shared_->events.get_executor(),
                   watch_changes(shared_, std::move(*slot_->receiver), subscription_, *watcher_), asio::detached);
    slot_->receiver.reset();
  }

  void stop_watcher() {
    if (watcher_) watcher_->cancel();
    watcher_.reset();
  }

  asio::awaitable<bool> handle_change() {
    WsSubscription& sub = *slot_;
    auto text = co_await on_plain_executor(db_->get_document(sub.file_id));
    if (!text) {
      std::string message = text.error().to_string();
      co_return co_await ws_send_error(sink_, std::move(message));
    }
    const std::string& base = sub.content;
    std::string frame;
    if (text->size() >= base.size() && text->compare(0, base.size(), base) == 0) {
      if (text->size() > base.size()) frame = append_frame(sub.path, std::string_view(*text).substr(base.size()));
    } else {
      frame = reset_frame(sub.path, selected_lines(*text, sub.lines));
    }
    if (!frame.empty()) {
      const bool sent = co_await ws_send_json(sink_, std::move(frame));
      if (!sent) co_return false;
    }
    sub.content = std::move(*text);
    co_return true;
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<DbHandle> db_;
  std::optional<quillstone::AclContext> identity_;
  SocketSink sink_;
  SubscriptionSlot slot_;
  std::uint64_t subscription_ = 0;
  std::optional<platform::async::CancellationToken> watcher_;
};

}  // namespace

asio::awaitable<void> ws_session(std::unique_ptr<web::UpgradedConnection> connection, std::shared_ptr<DbHandle> db,
                                 std::optional<quillstone::AclContext> identity,
                                 platform::async::CancellationToken shutdown) {
  const auto executor = co_await asio::this_coro::executor;
  connection->stream.expires_never();
  auto shared = std::make_shared<Shared>(std::move(connection->stream), executor);
  shared->socket.read_message_max(kMessageLimit);
  shared->socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  // No idle time-out: a session lives as long as its connection.
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(30);
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  shared->socket.set_option(timeouts);
  boost::system::error_code ec;
  co_await shared->socket.async_accept(connection->request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  connection.reset();

  asio::co_spawn(executor, read_loop(shared), asio::detached);
  bool finished = false;
  {
    Session session(shared, std::move(db), std::move(identity));
    finished = co_await platform::async::until_cancelled(session.run(), std::move(shutdown));
  }
  if (!finished) {
    // The server is stopping: tell the client it is going away (1001) before the socket
    // closes, waiting only briefly for its answer. The session's writes have ended, so the
    // close frame is the only write; the reader's pending read takes the client's answer.
    websocket::stream_base::timeout closing{};
    closing.handshake_timeout = std::chrono::seconds(2);
    closing.idle_timeout = websocket::stream_base::none();
    closing.keep_alive_pings = false;
    shared->socket.set_option(closing);
    boost::system::error_code ignored;
    co_await shared->socket.async_close(websocket::close_code::going_away,
                                        asio::redirect_error(asio::use_awaitable, ignored));
  }
  // Ending the session closes the connection; the reader's read fails and it ends too.
  shared->events.close();
  beast::get_lowest_layer(shared->socket).close();
}

}  // namespace quillstone_server::ws_doc
