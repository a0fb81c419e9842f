/*
 * Carries out one client message of the document channel. ws_handle_client_msg decodes the text
 * and answers an error frame if it is malformed; otherwise it hands the decoded kind to Handler.
 * Each Handler overload normalizes the path, checks access when an identity is present, and runs
 * its store calls through on_plain_executor, off the strand. Every refusal becomes an error frame,
 * and the call returns whether that frame went out, so a refused request ends the session only
 * when the socket itself fails.
 */
#include "quillstone-server/src/ws_doc/client_msg.hpp"

#include "platform/log/logger.hpp"
#include "quillstone-server/src/ws_doc/plain_executor.hpp"
#include "quillstone/src/db/ops/line_text.hpp"
#include "quillstone/src/db/ops/resolve.hpp"
#include "quillstone/src/db/ops/say.hpp"
#include "quillstone/src/db/ops/write_by_path.hpp"
#include "quillstone/src/resource_path.hpp"

namespace quillstone_server::ws_doc {
namespace {

using quillstone::StoreError;
namespace ops = quillstone::db::ops;

constexpr std::string_view kApiTarget = "quillstone_server::api";

// Borrows the session's store, identity, sink and slot for the span of one message and keeps no
// state of its own.
struct Handler {
  quillstone::db::Db& db;
  const std::optional<quillstone::AclContext>& identity;
  FrameSink& sink;
  SubscriptionSlot& slot;

  // The result reports whether the error frame was sent, not whether the request worked, so a
  // refused request still returns true while the socket is healthy.
  boost::asio::awaitable<bool> fail(const StoreError& e) {
    std::string message = e.to_string();
    co_return co_await ws_send_error(sink, std::move(message));
  }

  boost::asio::awaitable<bool> operator()(Subscribe& m) {
    auto canonical = quillstone::normalize_client_path(m.path);
    if (!canonical) co_return co_await fail(canonical.error());
    // Without an identity no access check is made at all; with one, a refused read ends the
    // request with an error frame.
    if (identity) {
      if (auto ok = quillstone::check_read(*identity, *canonical); !ok) co_return co_await fail(ok.error());
    }
    auto file_id = co_await on_plain_executor(ops::resolve_existing_file_path(db, *canonical));
    if (!file_id) co_return co_await fail(file_id.error());
    // The receiver is taken before the text that becomes the base, so no write in between
    // is missed.
    auto receiver = co_await on_plain_executor(db.subscribe_document_wait(*file_id));
    if (!receiver) co_return co_await fail(receiver.error());
    auto content = co_await on_plain_executor(db.get_document(*file_id));
    if (!content) co_return co_await fail(content.error());
    // The client gets only the selected lines, but the slot keeps the whole text as its base, so
    // later change notices compare against the full document.
    std::string frame = reset_frame(*canonical, selected_lines(*content, m.lines));
    const bool sent = co_await ws_send_json(sink, std::move(frame));
    // A failed send leaves the slot as it was, so an earlier subscription stays in place.
    if (!sent) co_return false;
    // The slot holds one document, so a subscribe to any path replaces the earlier subscription.
    slot.reset();
    slot.emplace(WsSubscription{std::move(*canonical), std::move(*content), m.lines, std::move(*receiver), *file_id});
    co_return true;
  }

  boost::asio::awaitable<bool> operator()(Unsubscribe& m) {
    auto canonical = quillstone::normalize_client_path(m.path);
    if (!canonical) co_return co_await fail(canonical.error());
    // Only a subscription to the same canonical path is dropped; unsubscribing from another path,
    // or with nothing subscribed, succeeds without any frame.
    if (slot && slot->path == *canonical) slot.reset();
    co_return true;
  }

  boost::asio::awaitable<bool> operator()(Append& m) {
    auto canonical = quillstone::normalize_client_path(m.path);
    if (!canonical) co_return co_await fail(canonical.error());
    if (identity) {
      if (auto ok = quillstone::check_write(*identity, *canonical); !ok) co_return co_await fail(ok.error());
    }
    const std::uint64_t length = m.data.size();
    auto written = co_await on_plain_executor(ops::append_document_by_path(db, *canonical, m.data, true));
    if (!written) co_return co_await fail(written.error());
    // The log records the raw client path and the data length, never the written text.
    QLOG_INFO(kApiTarget, "WebSocket document write", {"op", "append"}, {"path", m.path}, {"append_len", length});
    co_return true;
  }

  boost::asio::awaitable<bool> operator()(Say& m) {
    auto canonical = quillstone::normalize_client_path(m.path);
    if (!canonical) co_return co_await fail(canonical.error());
    if (identity) {
      if (auto ok = quillstone::check_write(*identity, *canonical); !ok) co_return co_await fail(ok.error());
    }
    const std::uint64_t length = m.data.size();
    auto written = co_await on_plain_executor(ops::say_document_by_path(db, *canonical, m.from_id, m.data));
    if (!written) co_return co_await fail(written.error());
    QLOG_INFO(kApiTarget, "WebSocket document write", {"op", "say"}, {"path", m.path}, {"from_id", m.from_id},
              {"content_len", length});
    co_return true;
  }
};

}  // namespace

// Mode 0 keeps the last n lines, and any other mode reads n as the first line to keep. For
// example, {0, 2} on a four-line text picks its last two lines.
std::string selected_lines(std::string_view text, LinesWire lines) {
  return ops::tail_text(text, lines.mode == 0 ? ops::TailLines::last(lines.n) : ops::TailLines::from_line(lines.n));
}

boost::asio::awaitable<bool> ws_send_json(FrameSink& sink, std::string frame_text) {
  co_return co_await sink.send_text(std::move(frame_text));
}

boost::asio::awaitable<bool> ws_send_error(FrameSink& sink, std::string message) {
  std::string frame = error_frame(message);
  co_return co_await sink.send_text(std::move(frame));
}

boost::asio::awaitable<bool> ws_handle_client_msg(std::string_view text, quillstone::db::Db& db,
                                                  const std::optional<quillstone::AclContext>& identity,
                                                  FrameSink& sink, SubscriptionSlot& slot) {
  // A decode failure is answered with the reader's message, which includes its line and column,
  // prefixed by "invalid json: ". The session continues unless that frame cannot be sent.
  auto msg = decode_client_msg(text);
  if (!msg) {
    std::string message = "invalid json: " + msg.error().text();
    co_return co_await ws_send_error(sink, std::move(message));
  }
  Handler handler{db, identity, sink, slot};
  // Dispatches to the Handler overload for the decoded kind and returns its result as the call's
  // result.
  co_return co_await std::visit([&handler](auto& m) { return handler(m); }, *msg);
}

}  // namespace quillstone_server::ws_doc
