// Waiting for a document to change: woken by a content write, ended by its time-out, and
// the cases where no wait starts at all.
#include "quillstone/src/db/mod/tests/db_fixture.hpp"

#include <boost/asio/detached.hpp>

namespace quillstone::db::testing {
namespace {

using namespace std::chrono_literals;

// A spawned wait keeps its arguments in its own frame.
boost::asio::awaitable<void> wait_into(Db& db, EntryId id, std::chrono::steady_clock::duration timeout,
                                       std::vector<tl::expected<bool, StoreError>>* out) {
  // The stored value is false when a change woke the wait and true when its time-out ended it, as
  // the tests below read it.
  out->push_back(co_await db.wait_until_document_changed(id, timeout));
}

class WaitTest : public DbTest {
 protected:
  // Waits until the document's channel has at least `receivers` receivers.
  boost::asio::awaitable<void> until_waiting(EntryId id, std::size_t receivers) {
    // Yields until the watcher entry exists and has enough receivers, so the write that follows
    // cannot come before the waits have subscribed.
    while (!db().document_watchers->contains(id) ||
           db().document_watchers->sender_for(id).receiver_count() < receivers) {
      co_await yield_a_moment();
    }
  }
};

// Two one-hour waits subscribe before a single append, and both must end woken, with false, not by
// their time-out.
TEST_F(WaitTest, TwoWaitsAreWokenByOneAppend) {
  const EntryId id = mkfile("/chat.md", "hi");
  std::vector<tl::expected<bool, StoreError>> outcomes;
  auto scenario = [&]() -> boost::asio::awaitable<int> {
    auto ex = co_await boost::asio::this_coro::executor;
    for (int i = 0; i < 2; ++i) boost::asio::co_spawn(ex, wait_into(db(), id, 1h, &outcomes), boost::asio::detached);
    co_await until_waiting(id, 2);
    auto appended = co_await db().append_document(id, "there");
    EXPECT_TRUE(appended.has_value());
    co_return 0;
  };
  run(scenario());
  ASSERT_EQ(outcomes.size(), 2U);
  for (const auto& o : outcomes) {
    ASSERT_TRUE(o.has_value()) << o.error().to_string();
    EXPECT_FALSE(*o) << "woken by the change, not by the time-out";
  }
}

TEST_F(WaitTest, AWaitWithoutAChangeEndsByItsTimeOut) {
  const EntryId id = mkfile("/quiet.md", "x");
  // A notification before the wait starts is not seen by it.
  db().notify_document_changed(id);
  EXPECT_FALSE(db().document_watchers->contains(id)) << "notify never creates an entry";
  // No change arrives within 20 ms, so the wait ends with true and leaves its watcher entry in
  // place.
  auto r = run(db().wait_until_document_changed(id, 20ms));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(*r);
  EXPECT_TRUE(db().document_watchers->contains(id)) << "the entry stays after the wait";
}

// Deleting the document while a 50 ms wait is pending must still end that wait with true, not with
// an error.
TEST_F(WaitTest, AWaitWhoseDocumentIsDeletedEndsByItsTimeOut) {
  const EntryId id = mkfile("/doomed.md", "x");
  std::vector<tl::expected<bool, StoreError>> outcome;
  auto scenario = [&]() -> boost::asio::awaitable<int> {
    auto ex = co_await boost::asio::this_coro::executor;
    boost::asio::co_spawn(ex, wait_into(db(), id, 50ms, &outcome), boost::asio::detached);
    co_await until_waiting(id, 1);
    EXPECT_TRUE((co_await db().delete_document(id)).has_value());
    co_return 0;
  };
  run(scenario());
  ASSERT_EQ(outcome.size(), 1U);
  ASSERT_TRUE(outcome[0].has_value()) << outcome[0].error().to_string();
  EXPECT_TRUE(*outcome[0]);
}

TEST_F(WaitTest, NoWaitOnWhatIsNotADocument) {
  const EntryId dir_id = mkdir("/d");
  // An unknown id, a directory and the root must all fail the same way, both for a wait and for a
  // subscribe. They must also leave no watcher entry.
  for (EntryId id : {EntryId{999}, dir_id, kRootId}) {
    auto wait = run(db().wait_until_document_changed(id, 1h));
    ASSERT_FALSE(wait.has_value()) << id;
    EXPECT_EQ(wait.error().to_string(), "not found: file " + std::to_string(id));
    EXPECT_FALSE(db().document_watchers->contains(id)) << id;
    auto subscribed = run_sync([&]() -> boost::asio::awaitable<std::string> {
      auto r = co_await db().subscribe_document_wait(id);
      co_return r ? std::string("subscribed") : r.error().to_string();
    }());
    EXPECT_EQ(subscribed, "not found: file " + std::to_string(id));
  }
}

// The cases share one document and run in order; the rename to `/v.md` gives the path the touch
// and description cases use. Each case takes a fresh receiver. Only update, non-empty append and a
// touch without a timestamp must mark it changed.
TEST_F(WaitTest, OnlyContentWritesAndPlainTouchWake) {
  const EntryId id = mkfile("/w.md", "a");
  struct Case {
    const char* name;
    std::function<StoreTask<void>()> op;
    bool wakes;
  };
  // Drops the `FileWrite` value and keeps only the success or the error, so every case returns
  // `StoreTask<void>`.
  auto discard = [](StoreTask<FileWrite> t) -> StoreTask<void> {
    auto r = co_await std::move(t);
    if (!r) co_return tl::unexpected(r.error());
    co_return tl::expected<void, StoreError>{};
  };
  const Case cases[] = {
      {"update", [&] { return discard(db().update_document(id, "b")); }, true},
      {"append", [&] { return discard(db().append_document(id, "c")); }, true},
      {"empty append", [&] { return discard(db().append_document(id, "")); }, false},
      {"rename", [&] { return discard(db().rename_document(id, "v.md")); }, false},
      {"plain touch", [&] { return db().touch_document_by_path("/v.md", std::nullopt); }, true},
      {"exact touch", [&] { return db().touch_document_by_path("/v.md", Timestamp{100, 5}); }, false},
      {"description", [&]() -> StoreTask<void> {
         auto r = co_await db().set_entry_description("/v.md", "about");
         if (!r) co_return tl::unexpected(r.error());
         co_return tl::expected<void, StoreError>{};
       }, false},
      {"failed update", [&] { return discard(db().update_document_if_revision(id, "z", "not-it")); }, false},
  };
  for (const auto& c : cases) {
    auto receiver = subscribe(id);
    ASSERT_TRUE(receiver.has_value()) << c.name;
    (void)run(c.op());
    EXPECT_EQ(receiver->has_changed(), c.wakes) << c.name;
  }
}

}  // namespace
}  // namespace quillstone::db::testing
