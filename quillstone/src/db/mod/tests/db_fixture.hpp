// Test support for the facade and the path operations: a temporary folder with a real
// SQLite file, a Db over it with a recording search index, and helpers that run
// coroutines to completion.
#pragma once

#include "quillstone/src/db/mod/db.hpp"
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quillstone::db::testing {

using sqlite::testing::RawDb;
using sqlite::testing::TempDir;

// Records every call in order and keeps the rows it was given; searches answer with the
// scripted result. A hook runs inside upsert_file before it returns, to look at the state
// of the store, the cache and the waiters at that moment.
class RecordingIndex final : public search_index::SearchIndex {
 public:
  StoreTask<void> upsert_file(EntryId file_id, FileIndexRow row) override {
    if (on_upsert) on_upsert(file_id);
    record("upsert " + std::to_string(file_id));
    if (slow_early_upserts) {
      // Earlier calls take longer, as a busy engine might: their commits land last.
      const int pending = slow_early_upserts--;
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(10 * pending));
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    if (auto failure = take_failure()) co_return tl::unexpected(*failure);
    std::lock_guard lock(mutex_);
    rows_[file_id] = std::move(row);
    co_return tl::expected<void, StoreError>{};
  }
  StoreTask<void> delete_file(EntryId file_id) override {
    record("delete " + std::to_string(file_id));
    if (auto failure = take_failure()) co_return tl::unexpected(*failure);
    std::lock_guard lock(mutex_);
    rows_.erase(file_id);
    co_return tl::expected<void, StoreError>{};
  }
  StoreTask<void> upsert_batch(search_index::IndexRows rows) override {
    record("batch " + std::to_string(rows.size()));
    if (auto failure = take_failure()) co_return tl::unexpected(*failure);
    std::lock_guard lock(mutex_);
    for (auto& [id, row] : rows) rows_[id] = std::move(row);
    co_return tl::expected<void, StoreError>{};
  }
  StoreTask<void> replace_all_from_rows(search_index::IndexRows rows) override {
    record("replace " + std::to_string(rows.size()));
    if (auto failure = take_failure()) co_return tl::unexpected(*failure);
    std::lock_guard lock(mutex_);
    rows_.clear();
    for (auto& [id, row] : rows) rows_[id] = std::move(row);
    co_return tl::expected<void, StoreError>{};
  }
  StoreTask<std::vector<search_index::ScoredDoc>> search_scored(std::string query,
                                                                std::optional<std::string> directory_prefix,
                                                                std::optional<EntryId> restrict_doc_id) override {
    {
      std::lock_guard lock(mutex_);
      last_query = query;
      last_prefix = directory_prefix;
      last_doc = restrict_doc_id;
    }
    record("search");
    co_return scripted_hits;
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  std::map<EntryId, FileIndexRow> rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }
  // The next write call fails with this error.
  void fail_next(StoreError error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }

  std::function<void(EntryId)> on_upsert;
  // When positive, the next upserts wait ten times that many milliseconds, and it drops
  // by one each call.
  int slow_early_upserts = 0;
  std::vector<search_index::ScoredDoc> scripted_hits;
  std::string last_query;
  std::optional<std::string> last_prefix;
  std::optional<EntryId> last_doc;

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::optional<StoreError> take_failure() {
    std::lock_guard lock(mutex_);
    auto out = std::move(failure_);
    failure_.reset();
    return out;
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<EntryId, FileIndexRow> rows_;
  std::optional<StoreError> failure_;
};

// Runs `task` on a fresh io_context on this thread (one thread: spans entered by the
// operations stay current across their suspensions).
template <class T>
T run_sync(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> out;
  std::exception_ptr failure;
  auto wrapper = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); };
  boost::asio::co_spawn(io, wrapper(), [&](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

// Suspends for a moment so that other tasks and the store's completions can run.
inline boost::asio::awaitable<void> yield_a_moment() {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(1));
  co_await timer.async_wait(boost::asio::use_awaitable);
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override { open(256); }

  void open(std::uint64_t cache_size) {
    db_file_ = dir_.path() / "store.sqlite";
    auto store = run(sqlite::sqlite_storage_connect("sqlite://" + db_file_.string()));
    ASSERT_TRUE(store.has_value()) << store.error().to_string();
    index_ = std::make_shared<RecordingIndex>();
    db_ = std::make_shared<Db>(std::move(*store), index_, cache_size);
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return run_sync(std::move(task));
  }

  Db& db() { return *db_; }
  RecordingIndex& index() { return *index_; }
  RawDb raw() { return RawDb(db_file_); }

  EntryId mkdir(const std::string& path) {
    auto r = run(db().create_directory(path, std::nullopt, true));
    EXPECT_TRUE(r.has_value()) << path << ": " << r.error().to_string();
    return r.value_or(0);
  }
  // Creates the document (and its parents) straight in the store.
  EntryId mkfile(const std::string& path, const std::string& content) {
    auto split = split_parent_and_name(path);
    EXPECT_TRUE(split.has_value());
    if (split->parent != "/") run(db().storage.ensure_directory_path(split->parent));
    auto r = run(db().storage.create_file(path, content));
    EXPECT_TRUE(r.has_value()) << path << ": " << r.error().to_string();
    return r ? r->id : 0;
  }
  std::string content_of(EntryId id) {
    return raw().value("SELECT content FROM entries WHERE id = " + std::to_string(id)).value_or("<null>");
  }
  std::string column(EntryId id, const std::string& col) {
    return raw().value("SELECT " + col + " FROM entries WHERE id = " + std::to_string(id)).value_or("<null>");
  }
  // A waiter on the document, or nothing when subscribing fails.
  std::optional<ChangeReceiver> subscribe(EntryId id) {
    return run(
        [](Db& d, EntryId file_id) -> boost::asio::awaitable<std::optional<ChangeReceiver>> {
          auto r = co_await d.subscribe_document_wait(file_id);
          if (!r) co_return std::nullopt;
          co_return std::move(*r);
        }(db(), id));
  }
  bool exists(EntryId id) { return raw().integer("SELECT count(*) FROM entries WHERE id = " + std::to_string(id)) == 1; }
  std::optional<EntryId> id_at(const std::string& path, std::optional<EntryKind> kind = std::nullopt) {
    auto r = run(db().storage.resolve_path(path, kind));
    if (!r) return std::nullopt;
    return *r;
  }

  TempDir dir_;
  std::filesystem::path db_file_;
  std::shared_ptr<RecordingIndex> index_;
  std::shared_ptr<Db> db_;
};

}  // namespace quillstone::db::testing
