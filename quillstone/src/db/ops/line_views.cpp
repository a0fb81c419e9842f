/*
 * Each view reads the whole text with get_document inside a body coroutine, then applies a pure
 * helper from line_text. The body runs in ops_framed under an INFO span, so a failed read or an
 * invalid slice range gives one ERROR event.
 */
#include "quillstone/src/db/ops/line_views.hpp"
#include "quillstone/src/db/ops/ops_frame.hpp"

namespace quillstone::db::ops {

StoreTask<std::string> document_head(Db& db, EntryId file_id, std::uint32_t lines) {
  auto body = [&]() -> StoreTask<std::string> {
    auto text = co_await db.get_document(file_id);
    if (!text) co_return tl::unexpected(text.error());
    co_return head_text(*text, lines);
  };
  auto span = detail::ops_span("document_head", {{"file_id", file_id}, {"lines", lines}});
  co_return co_await detail::ops_framed(std::move(span),
                                        body());
}

StoreTask<std::string> document_tail(Db& db, EntryId file_id, TailLines tail) {
  // Rendered once, as "Last(10)" or "FromLine(5)", and used for the span's fields.
  const std::string tail_form = tail.debug_string();
  auto body = [&]() -> StoreTask<std::string> {
    auto text = co_await db.get_document(file_id);
    if (!text) co_return tl::unexpected(text.error());
    co_return tail_text(*text, tail);
  };
  auto span = detail::ops_span("document_tail", {{"mode", platform::log::display(tail_form)},
                                                 {"file_id", file_id},
                                                 {"tail", platform::log::display(tail_form)}});
  co_return co_await detail::ops_framed(std::move(span), body());
}

StoreTask<std::string> document_slice(Db& db, EntryId file_id, std::uint32_t start_line, std::uint32_t end_line) {
  auto body = [&]() -> StoreTask<std::string> {
    // The check sits inside the body, so ops_framed logs the failure and no read happens. Example:
    // start 5 with end 3 gives InvalidInput.
    if (start_line == 0 || end_line < start_line) {
      co_return tl::unexpected(StoreError::invalid_input("line range invalid"));
    }
    auto text = co_await db.get_document(file_id);
    if (!text) co_return tl::unexpected(text.error());
    // An end past the last line is clamped; a start past it gives "" rather than an error.
    co_return slice_lines(*text, start_line, end_line);
  };
  auto span = detail::ops_span("document_slice",
                               {{"file_id", file_id}, {"start_line", start_line}, {"end_line", end_line}});
  co_return co_await detail::ops_framed(std::move(span), body());
}

StoreTask<DocumentCounts> document_wc(Db& db, EntryId file_id) {
  auto body = [&]() -> StoreTask<DocumentCounts> {
    auto text = co_await db.get_document(file_id);
    if (!text) co_return tl::unexpected(text.error());
    co_return count_lines(*text);
  };
  auto span = detail::ops_span("document_wc", {{"file_id", file_id}});
  co_return co_await detail::ops_framed(std::move(span), body());
}

}  // namespace quillstone::db::ops
