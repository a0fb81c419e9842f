/*
 * Implements the read and change-wait operations. get_document picks one of three paths, depending
 * on whether the cache is on and whether it holds the document, and then always records the
 * access. The wait and subscribe operations first prove that the document exists and only then ask
 * the watchers for a sender, so an unknown id fails without leaving a watcher entry behind.
 */
#include "quillstone/src/db/mod/db.hpp"
#include "quillstone/src/db/mod/db_frame.hpp"

#include "platform/async/race.hpp"

#include <fmt/format.h>

namespace quillstone::db {

StoreTask<std::string> Db::get_document(EntryId file_id) {
  auto body = [&]() -> StoreTask<std::string> {
    std::string content;
    // With the cache off, the read goes straight to the store and nothing is looked up or
    // inserted.
    if (!cache_enabled) {
      auto read = co_await storage.get_file_content(file_id);
      if (!read) co_return tl::unexpected(read.error());
      content = std::move(*read);
    } else if (auto hit = document_cache.lookup(file_id)) {
      content = std::move(*hit);
    } else {
      // The ticket makes a fill that raced a write stale, so the cache never keeps
      // content older than a committed write.
      const auto ticket = document_cache.fill_ticket(file_id);
      // The ticket is taken before the read, so a write that starts or ends on the same stripe
      // during the read voids the later insert.
      auto read = co_await storage.get_file_content(file_id);
      if (!read) co_return tl::unexpected(read.error());
      content = std::move(*read);
      // A refused insert (stale ticket, write in progress, or content too large) only skips
      // caching; the content read is still returned.
      document_cache.insert(file_id, content, ticket);
    }
    // The access is recorded after any of the three paths. If this fails, the whole read fails
    // even though the content was obtained.
    auto touched = co_await storage.touch(file_id);
    if (!touched) co_return tl::unexpected(touched.error());
    co_return content;
  };
  auto span = detail::db_span("get_document", {{"file_id", file_id}});
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<std::vector<DirectoryEntry>> Db::list_directory(std::string dir_path) {
  auto span = detail::db_span("list_directory", {{"dir_path", dir_path}});
  co_return co_await detail::db_framed(std::move(span), storage.list_directory(std::move(dir_path)));
}

StoreTask<std::optional<std::string>> Db::entry_description(std::string path) {
  auto body = [&]() -> StoreTask<std::optional<std::string>> {
    // Parsing only validates the path; the store receives the raw text.
    if (auto parsed = parse_resource_path(path); !parsed) co_return tl::unexpected(parsed.error());
    co_return co_await storage.entry_description(path);
  };
  auto span = detail::db_span("entry_description", {{"path", path}});
  co_return co_await detail::db_framed(std::move(span), body());
}

// Does nothing unless a wait or subscription has already made the document's entry.
void Db::notify_document_changed(EntryId file_id) { document_watchers->notify(file_id); }

StoreTask<bool> Db::wait_until_document_changed(EntryId file_id, std::chrono::steady_clock::duration timeout) {
  // The span shows the time-out in seconds as a decimal, for example 1500 ms becomes "1.5s" and 2
  // s becomes "2s".
  const std::string timeout_text =
      fmt::format("{}s", std::chrono::duration_cast<std::chrono::duration<double>>(timeout).count());
  auto body = [&]() -> StoreTask<bool> {
    // Checking existence first means an unknown id fails here and no watcher entry is created for
    // it.
    auto meta = co_await storage.get_file_meta(file_id);
    if (!meta) co_return tl::unexpected(meta.error());
    // The wait's own sender keeps the channel open while it waits, so a delete meanwhile
    // lets it run into its time-out.
    ChangeSender sender = document_watchers->sender_for(file_id);
    ChangeReceiver receiver = sender.subscribe();
    auto outcome = co_await platform::async::with_timeout(receiver.changed(), timeout);
    // An empty outcome means the time-out fired before any change, which is reported as true.
    if (!outcome) co_return true;
    if (*outcome == platform::async::WatchStatus::Closed) {
      co_return tl::unexpected(StoreError::invalid_input("document wait closed"));
    }
    co_return false;
  };
  auto span = detail::db_span("wait_until_document_changed",
                              {{"timeout", platform::log::display(timeout_text)}, {"file_id", file_id}});
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<ChangeReceiver> Db::subscribe_document_wait(EntryId file_id) {
  auto body = [&]() -> StoreTask<ChangeReceiver> {
    auto meta = co_await storage.get_file_meta(file_id);
    if (!meta) co_return tl::unexpected(meta.error());
    ChangeSender sender = document_watchers->sender_for(file_id);
    // The local sender is dropped on return, so this receiver's channel closes once the map entry
    // is removed and no running wait holds a sender.
    co_return sender.subscribe();
  };
  auto span = detail::db_span("subscribe_document_wait", {{"file_id", file_id}});
  co_return co_await detail::db_framed(std::move(span), body());
}

}  // namespace quillstone::db
