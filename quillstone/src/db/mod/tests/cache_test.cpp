// The document cache: entry and byte bounds, least recently used out first, and fills
// that raced a write are never kept.
#include "quillstone/src/db/mod/document_cache.hpp"

#include <gtest/gtest.h>

namespace quillstone::db {
namespace {

// With room for two entries, reading 1 moves it to the front, so inserting 3 evicts 2 rather than
// the older 1.
TEST(DocumentCache, KeepsAtMostItsEntryBoundDroppingTheLeastRecentlyUsed) {
  DocumentCache cache(2, 1000);
  EXPECT_TRUE(cache.insert(1, "one", cache.fill_ticket(1)));
  EXPECT_TRUE(cache.insert(2, "two", cache.fill_ticket(2)));
  EXPECT_EQ(cache.lookup(1), "one");  // 2 is now the least recently used
  EXPECT_TRUE(cache.insert(3, "three", cache.fill_ticket(3)));
  EXPECT_EQ(cache.entry_count(), 2U);
  EXPECT_TRUE(cache.contains(1));
  EXPECT_FALSE(cache.contains(2));
  EXPECT_TRUE(cache.contains(3));
}

TEST(DocumentCache, KeepsAtMostItsByteBound) {
  // Ten bytes hold two four-byte contents; a third makes 12, so the least recently used entry, 1,
  // is evicted, leaving 8.
  DocumentCache cache(256, 10);
  EXPECT_TRUE(cache.insert(1, "aaaa", cache.fill_ticket(1)));
  EXPECT_TRUE(cache.insert(2, "bbbb", cache.fill_ticket(2)));
  EXPECT_TRUE(cache.insert(3, "cccc", cache.fill_ticket(3)));  // 12 bytes would not fit: 1 goes
  EXPECT_EQ(cache.byte_count(), 8U);
  EXPECT_FALSE(cache.contains(1));
  EXPECT_FALSE(cache.insert(4, std::string(11, 'x'), cache.fill_ticket(4))) << "larger than the whole bound";
  EXPECT_FALSE(cache.contains(4));
  // The refused oversized fill leaves the existing entries and their 8 bytes untouched.
  EXPECT_EQ(cache.byte_count(), 8U);
  // Replacing an entry counts only its new size.
  EXPECT_TRUE(cache.insert(2, "bbbbbb", cache.fill_ticket(2)));
  // Entry 3's 4 bytes plus the new 6 for entry 2 exactly meet the bound of 10, so nothing is
  // evicted.
  EXPECT_EQ(cache.byte_count(), 10U);
}

TEST(DocumentCache, ZeroEntriesMeansOne) {
  // A zero entry bound is raised to one, and the byte bound falls back to the 64 MiB default.
  DocumentCache cache(0);
  EXPECT_EQ(cache.max_entries(), 1U);
  EXPECT_EQ(cache.max_bytes(), 64U * 1024 * 1024);
}

TEST(DocumentCache, RefusesFillsThatRacedAWrite) {
  struct Case {
    const char* name;
    // What happens between taking the ticket and offering the content.
    void (*between)(DocumentCache&);
    bool kept;
  };
  const Case cases[] = {
      {"nothing", [](DocumentCache&) {}, true},
      {"a whole write", [](DocumentCache& c) { c.begin_write(7); c.end_write(7); }, false},
      {"a write still in flight", [](DocumentCache& c) { c.begin_write(7); }, false},
      {"an invalidation", [](DocumentCache& c) { c.invalidate(7); }, false},
  };
  for (const auto& c : cases) {
    // A fresh cache per case gives id 7 the same starting stripe state, and the ticket is always
    // taken before the racing action.
    DocumentCache cache(8);
    const auto ticket = cache.fill_ticket(7);
    c.between(cache);
    EXPECT_EQ(cache.insert(7, "old", ticket), c.kept) << c.name;
    EXPECT_EQ(cache.contains(7), c.kept) << c.name;
  }
}

TEST(DocumentCache, MissesWhileAWriteIsInFlightAndDropsTheEntryAfter) {
  DocumentCache cache(8);
  ASSERT_TRUE(cache.insert(7, "old", cache.fill_ticket(7)));
  cache.begin_write(7);
  EXPECT_EQ(cache.lookup(7), std::nullopt);
  // A ticket taken while the write is in flight is refused too, since the in-flight mark alone
  // blocks fills.
  EXPECT_FALSE(cache.insert(7, "during", cache.fill_ticket(7)));
  cache.end_write(7);
  EXPECT_FALSE(cache.contains(7));
  EXPECT_TRUE(cache.insert(7, "new", cache.fill_ticket(7)));
  EXPECT_EQ(cache.lookup(7), "new");
}

TEST(DocumentCache, TwoWritesInFlightKeepTheDocumentUncachedUntilBothEnd) {
  DocumentCache cache(8);
  cache.begin_write(7);
  cache.begin_write(7);
  cache.end_write(7);
  // One write is still in flight after the first end_write, so fills stay refused until both have
  // ended.
  EXPECT_FALSE(cache.insert(7, "x", cache.fill_ticket(7)));
  cache.end_write(7);
  EXPECT_TRUE(cache.insert(7, "x", cache.fill_ticket(7)));
}

}  // namespace
}  // namespace quillstone::db
