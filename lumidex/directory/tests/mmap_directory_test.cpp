/*
 * Tests MmapDirectory on a temporary folder: opening errors, the write, read and delete cycle,
 * shared mappings, atomic replacement, refusal of any path other than a plain file name, flock
 * locks within one process and across processes, and the meta.json watcher. open_dir, write_file
 * and read_text wrap the Directory interface so results compare as text. CallCounter lets the
 * watcher tests wait for callbacks with a time limit. The last tests also cover
 * WatchCallbackRegistry on its own and the watcher's trace log lines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lumidex-common/debug_text.hpp"
#include "lumidex/directory/mmap_directory.hpp"
#include "lumidex/directory/tests/temp_dir.hpp"
#include "lumidex/directory/watch_callback_registry.hpp"
#include "platform/log/logger.hpp"

using namespace lumidex::directory;
using lumidex::common::IoErrorKind;
using lumidex::common::OwnedBytes;
using lumidex::testing::TempDir;

namespace {

MmapDirectory open_dir(const TempDir& tmp) {
  auto d = MmapDirectory::open(tmp.path());
  EXPECT_TRUE(d);
  return *d;
}

// Calls finish after writing, so the content is synced before any read.
void write_file(const Directory& dir, const std::string& name, std::string_view content) {
  auto w = dir.open_write(name);
  ASSERT_TRUE(w) << name;
  ASSERT_TRUE(w->write_all(lumidex::common::as_bytes(content)));
  ASSERT_TRUE(w->finish());
}

// Prefixes "error: " to the error's debug text, so a missing file compares as a plain string.
std::string read_text(const Directory& dir, const std::string& name) {
  auto s = dir.open_read(name);
  if (!s) return "error: " + s.error().debug();
  auto b = s->read_bytes();
  return b ? std::string(b->as_string_view()) : "error";
}

TEST(MmapDirectory, OpenErrors) {
  TempDir tmp;
  auto missing = MmapDirectory::open(tmp.file("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, lumidex::common::OpenDirectoryError::Kind::DoesNotExist);
  std::ofstream(tmp.file("plain")) << "x";
  auto plain = MmapDirectory::open(tmp.file("plain"));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().debug(), "NotADirectory(\"" + tmp.file("plain") + "\")");
  // A trailing "/." opens the same folder, and debug shows the canonical path.
  auto ok = MmapDirectory::open(tmp.path() + "/.");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->debug(), "MmapDirectory(\"" + std::filesystem::canonical(tmp.path()).string() + "\")");
}

TEST(MmapDirectory, WriteReadDeleteExists) {
  TempDir tmp;
  const MmapDirectory dir = open_dir(tmp);
  write_file(dir, "a.bin", "hello");
  EXPECT_EQ(read_text(dir, "a.bin"), "hello");
  EXPECT_EQ(*dir.exists("a.bin"), true);
  EXPECT_EQ(*dir.exists("b.bin"), false);

  // open_write refuses a name that already exists rather than truncating the file.
  auto again = dir.open_write("a.bin");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().debug(), "FileAlreadyExists(\"a.bin\")");
  EXPECT_EQ(read_text(dir, "b.bin"), "error: FileDoesNotExist(\"b.bin\")");

  ASSERT_TRUE(dir.delete_file("a.bin"));
  auto gone = dir.delete_file("a.bin");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, lumidex::common::DeleteError::Kind::FileDoesNotExist);

  // An empty file still yields a handle, of length 0.
  write_file(dir, "empty", "");
  auto e = dir.get_file_handle("empty");
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)->len(), 0u);
}

TEST(MmapDirectory, MappingsAreSharedWhileAlive) {
  TempDir tmp;
  const MmapDirectory dir = open_dir(tmp);
  write_file(dir, "seg.idx", "0123456789");
  auto first = dir.get_file_handle("seg.idx");
  auto second = dir.get_file_handle("seg.idx");
  ASSERT_TRUE(first && second);
  const auto& a = static_cast<const OwnedBytes&>(**first);
  const auto& b = static_cast<const OwnedBytes&>(**second);
  // Two lookups of one path share the same memory and the same owner through the cache of weak
  // references.
  EXPECT_TRUE(a.same_memory(b));
  EXPECT_EQ(a.owner(), b.owner());

  // Keyed by path alone: while mapped, a replaced file still reads as the old mapping.
  ASSERT_TRUE(dir.delete_file("seg.idx"));
  write_file(dir, "seg.idx", "abc");
  auto third = dir.get_file_handle("seg.idx");
  ASSERT_TRUE(third);
  // The length is still 10, the old content, because first and second keep the old mapping alive
  // under the same path.
  EXPECT_EQ((*third)->len(), 10u);

  // Once all three handles are dropped the cache entry expires, so the next read maps the new
  // 3-byte file.
  first->reset();
  second->reset();
  third->reset();
  EXPECT_EQ(read_text(dir, "seg.idx"), "abc");
}

TEST(MmapDirectory, AtomicWriteReplacesDurablyWithoutLeftovers) {
  TempDir tmp;
  const MmapDirectory dir = open_dir(tmp);
  ASSERT_TRUE(dir.atomic_write("meta.json", lumidex::common::as_bytes("{\"a\":1}")));
  ASSERT_TRUE(dir.atomic_write("meta.json", lumidex::common::as_bytes("{\"a\":2}")));
  auto content = dir.atomic_read("meta.json");
  ASSERT_TRUE(content);
  EXPECT_EQ(std::string(content->begin(), content->end()), "{\"a\":2}");
  // The replaced file must have mode 0600.
  struct stat st {};
  ASSERT_EQ(::stat(tmp.file("meta.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  // Exactly one entry, meta.json, may remain, and no name may start with ".tmp".
  for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
    EXPECT_NE(e.path().filename().string().rfind(".tmp", 0), 0u) << e.path();
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  auto missing = dir.atomic_read("other.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, lumidex::common::OpenReadError::Kind::FileDoesNotExist);
}

TEST(MmapDirectory, RefusesAnythingButPlainFileNames) {
  TempDir tmp;
  const MmapDirectory dir = open_dir(tmp);
  // A file just outside the folder that every operation below must leave in place.
  std::ofstream(tmp.path() + "/../lumidex-outside-victim") << "x";
  // An empty name, ".", "..", names with a slash, and a 3-byte string with an embedded NUL are all
  // refused; open_read must report InvalidInput for each.
  const std::string bad[] = {"../lumidex-outside-victim", "/etc/passwd", "a/b", "", ".", "..",
                             std::string("a\0b", 3)};
  for (const auto& p : bad) {
    const std::string name = lumidex::common::debug_quoted(p);
    auto r = dir.open_read(p);
    ASSERT_FALSE(r) << name;
    ASSERT_TRUE(r.error().io_error) << name;
    EXPECT_EQ(r.error().io_error->kind, IoErrorKind::InvalidInput) << name;
    EXPECT_FALSE(dir.delete_file(p)) << name;
    EXPECT_FALSE(dir.exists(p)) << name;
    EXPECT_FALSE(dir.open_write(p)) << name;
    EXPECT_FALSE(dir.atomic_read(p)) << name;
    EXPECT_FALSE(dir.atomic_write(p, {})) << name;
    EXPECT_FALSE(dir.acquire_lock(LockRequest{p, false})) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(tmp.path() + "/../lumidex-outside-victim"));
  std::filesystem::remove(tmp.path() + "/../lumidex-outside-victim");
}

TEST(MmapDirectory, NonBlockingLockConflictsInProcessAndAcrossProcesses) {
  TempDir tmp;
  const MmapDirectory dir = open_dir(tmp);
  {
    // A second acquire in the same process fails with LockBusy, and the flock utility in another
    // process also fails while the lock is held.
    auto first = dir.acquire_lock(writer_lock_request());
    ASSERT_TRUE(first);
    auto second = dir.acquire_lock(writer_lock_request());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().debug(), "LockBusy");
    const std::string cmd = "flock -n '" + tmp.file(".lumidex-writer.lock") + "' true";
    EXPECT_NE(std::system(cmd.c_str()), 0);
  }
  // Releasing the lock leaves the lock file on disk, and the lock can be taken again.
  EXPECT_TRUE(std::filesystem::exists(tmp.file(".lumidex-writer.lock")));
  auto after = dir.acquire_lock(writer_lock_request());
  EXPECT_TRUE(after);
  const std::string cmd = "flock -n '" + tmp.file(".lumidex-meta.lock") + "' true";
  // The writer lock taken as after does not hold the separate meta lock file, which another
  // process can still lock.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(MmapDirectory, BlockingLockWaitsForTheHolder) {
  TempDir tmp;
  const MmapDirectory dir = open_dir(tmp);
  auto held = dir.acquire_lock(meta_lock_request());
  ASSERT_TRUE(held);
  std::atomic<bool> released{false};
  std::atomic<bool> acquired_before_release{false};
  // The waiter blocks until held is released. released is set before the reset, so an acquire that
  // came earlier would have seen it still false.
  std::thread waiter([&] {
    auto l = dir.acquire_lock(meta_lock_request());
    ASSERT_TRUE(l);
    if (!released.load()) acquired_before_release = true;
  });
  // Gives the waiter time to reach the blocking acquire before the holder lets go.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  released = true;
  held->reset();
  waiter.join();
  EXPECT_FALSE(acquired_before_release.load());
}

// Counts callback calls and lets a test wait for a given count.
struct CallCounter {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  void hit() {
    std::lock_guard l(m);
    ++calls;
    cv.notify_all();
  }
  // Returns false if the count is not reached within the limit, five seconds by default, so a
  // broken watcher fails the test instead of hanging it.
  bool wait_for_calls(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock l(m);
    return cv.wait_for(l, limit, [&] { return calls >= n; });
  }
  int count() {
    std::lock_guard l(m);
    return calls;
  }
};

// The timings rest on the 500 ms poll period: 1500 ms spans three polls and 1200 ms spans more
// than two.
TEST(MmapDirectory, MetaFileChangesWakeTheCallbacks) {
  TempDir tmp;
  auto counter = std::make_shared<CallCounter>();
  std::weak_ptr<const void> watcher;
  {
    const MmapDirectory dir = open_dir(tmp);
    ASSERT_TRUE(dir.atomic_write("meta.json", lumidex::common::as_bytes("{\"v\":1}")));
    auto guard = dir.watch([counter] { counter->hit(); });
    ASSERT_TRUE(guard);
    watcher = dir.watcher_liveness();
    ASSERT_TRUE(counter->wait_for_calls(1)) << "the first read counts as a change";

    // Each write goes through atomic_write, the replace-by-rename path, and the watcher notices it
    // through a change in the CRC.
    ASSERT_TRUE(dir.atomic_write("meta.json", lumidex::common::as_bytes("{\"v\":2}")));
    ASSERT_TRUE(counter->wait_for_calls(2)) << "a changed byte wakes the callback";

    ASSERT_TRUE(dir.atomic_write("meta.json", lumidex::common::as_bytes("{\"v\":2}")));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // three polls
    EXPECT_EQ(counter->count(), 2) << "an identical rewrite wakes nobody";

    *guard = WatchGuard();
    // The guard was replaced by an empty one just before this write, which removes the
    // subscription.
    ASSERT_TRUE(dir.atomic_write("meta.json", lumidex::common::as_bytes("{\"v\":3}")));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(counter->count(), 2) << "a dropped guard unsubscribes";
  }
  // With the last handle gone the watcher thread ends.
  for (int i = 0; i < 500 && !watcher.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Polls for up to 500 × 10 ms = 5 s for the watcher thread to end after the last handle went
  // away.
  EXPECT_TRUE(watcher.expired());
}

// A throwing callback makes the broadcast result an error while the other callback still runs
// once. Dropping each guard shrinks the registry, and broadcasting to an empty registry succeeds.
TEST(WatchCallbackRegistry, FailingCallbackIsReportedNotHung) {
  WatchCallbackRegistry registry;
  std::atomic<int> calls{0};
  auto ok = registry.subscribe([&] { ++calls; });
  auto bad = registry.subscribe([] { throw std::runtime_error("callback failure"); });
  auto r = std::move(registry.broadcast()).wait();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "System error.'One of the callback panicked.'");
  EXPECT_EQ(calls.load(), 1);

  bad = WatchGuard();
  EXPECT_TRUE(std::move(registry.broadcast()).wait());
  EXPECT_EQ(registry.size(), 1u);
  ok = WatchGuard();
  EXPECT_TRUE(std::move(registry.broadcast()).wait());
  EXPECT_EQ(registry.size(), 0u);
}

}  // namespace

namespace {

TEST(MmapDirectory, WatcherLogsMissingAndModifiedMetaFile) {
  // Captures trace-level log lines for the rest of the test.
  platform::log::ScopedCapture capture("trace");
  TempDir tmp;
  auto counter = std::make_shared<CallCounter>();
  const MmapDirectory dir = open_dir(tmp);
  auto guard = dir.watch([counter] { counter->hit(); });
  ASSERT_TRUE(guard);
  // The watcher logs the canonical folder path joined with meta.json, so the expected text is
  // built the same way.
  const std::string meta = std::filesystem::canonical(tmp.path()).string() + "/meta.json";
  auto has_line = [&](const std::string& text) {
    for (const auto& line : capture.lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  // Waits up to 5 s for the first poll to log the failed open before checking the line. With no
  // meta.json present, no callback runs.
  for (int i = 0; i < 500 && !has_line("Failed to open meta file \"" + meta + "\": Os {"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(has_line("Failed to open meta file \"" + meta + "\": Os { code: 2, kind: NotFound")) << capture.text();
  EXPECT_EQ(counter->count(), 0);

  // The atomic write produces both a "was modified" line from the watcher and an "Atomic Write"
  // line naming the relative path.
  ASSERT_TRUE(dir.atomic_write("meta.json", lumidex::common::as_bytes("{}")));
  ASSERT_TRUE(counter->wait_for_calls(1));
  EXPECT_TRUE(has_line("Meta file \"" + meta + "\" was modified")) << capture.text();
  EXPECT_TRUE(has_line("Atomic Write \"meta.json\"")) << capture.text();
}

}  // namespace
