/*
 * Appends a chat block to an existing document. It checks the speaker id, resolves the path, reads
 * the current text from the store and builds the block from that text, the escaped id and the
 * message. The block goes through Db::append_document, so the document grows and is never
 * replaced.
 */
#include "quillstone/src/db/ops/say.hpp"
#include "quillstone/src/db/ops/chat_text.hpp"
#include "quillstone/src/db/ops/ops_frame.hpp"
#include "quillstone/src/db/ops/resolve.hpp"

namespace quillstone::db::ops {

StoreTask<FileWrite> say_document_by_path(Db& db, std::string path, std::string from_id, std::string message) {
  auto body = [&]() -> StoreTask<FileWrite> {
    // The id is checked before any store access, so a bad id fails without resolving the path.
    if (auto ok = validate_chat_id(from_id); !ok) co_return tl::unexpected(ok.error());
    const std::string escaped = escape_chat_text(from_id);
    auto id = co_await resolve_file_path(db, path);
    if (!id) {
      // NotFound becomes InvalidInput naming the path, so saying to a missing document never
      // creates it.
      if (id.error().kind == StoreErrorKind::NotFound) {
        co_return tl::unexpected(StoreError::invalid_input(
            "say_document: document does not exist (create it with append_document or put_document first): " +
            path));
      }
      co_return tl::unexpected(id.error());
    }
    auto current = co_await db.storage.get_file_content(*id);
    if (!current) co_return tl::unexpected(current.error());
    // The current text is passed to chat_block together with the escaped id and the message; only
    // the returned block is appended.
    co_return co_await db.append_document(*id, chat_block(*current, escaped, message));
  };
  auto span = detail::ops_span("say_document_by_path");
  co_return co_await detail::ops_framed(std::move(span), body());
}

}  // namespace quillstone::db::ops
