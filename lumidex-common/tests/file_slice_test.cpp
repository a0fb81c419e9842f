/*
 * Checks FileSlice narrowing, splitting and range reads over a ten-byte buffer, plus the split,
 * advance, pop and debug behaviour of OwnedBytes. Out-of-range requests come back as errors, and
 * the tests pin their messages exactly. Offsets given to a narrowed slice are relative to that
 * slice, which the nested cases rely on.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "lumidex-common/file_slice.hpp"
#include "lumidex-common/owned_bytes.hpp"

using namespace lumidex::common;

namespace {

// Byte i holds the value i, so every byte read back names its own offset.
FileSlice ten_bytes() {
  ByteVec v(10);
  std::iota(v.begin(), v.end(), 0);
  return FileSlice::from_bytes(OwnedBytes::from_vec(std::move(v)));
}

// Renders read bytes as "n," per byte, or a read error as "error: <message>", so one string can
// describe either outcome in a table row.
std::string read_text(const FileSlice& s) {
  auto b = s.read_bytes();
  if (!b) return "error: " + b.error().message;
  std::string out;
  for (std::size_t i = 0; i < b->size(); ++i) out += std::to_string((*b)[i]) + ",";
  return out;
}

TEST(FileSlice, EmptyAndReversedRange) {
  FileSlice e = FileSlice::empty();
  EXPECT_EQ(e.len(), 0u);
  auto b = e.read_bytes();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size(), 0u);
  // A start past the end gives an empty range rather than a failure.
  EXPECT_EQ(FileSlice::with_range(std::make_shared<OwnedBytes>(), 5, 2).len(), 0u);
}

struct NarrowCase {
  const char* name;
  std::function<IoResult<FileSlice>(const FileSlice&)> op;
  std::string expected;  // bytes read, or "error: <message>"
};

TEST(FileSlice, Narrowing) {
  // slice(2,8) then slice(1,3) covers offsets 3 and 4. slice(0,7) on that six-byte slice would end
  // at offset 9, past its end 8, so it fails even though the buffer has ten bytes. The huge end
  // must be reported as a reversed range rather than pass the bound check.
  const NarrowCase cases[] = {
      {"slice 2..5", [](const FileSlice& s) { return s.slice(2, 5); }, "2,3,4,"},
      {"slice_from 8", [](const FileSlice& s) { return s.slice_from(8); }, "8,9,"},
      {"slice_to 2", [](const FileSlice& s) { return s.slice_to(2); }, "0,1,"},
      {"tail 0", [](const FileSlice& s) { return s.tail(0); }, ""},
      {"tail all", [](const FileSlice& s) { return s.tail(10); }, "0,1,2,3,4,5,6,7,8,9,"},
      {"tail too long", [](const FileSlice& s) { return s.tail(11); },
       "error: assertion failed: start <= orig_range.end"},
      {"start past end", [](const FileSlice& s) { return s.slice(11, 12); },
       "error: assertion failed: start <= orig_range.end"},
      {"reversed", [](const FileSlice& s) { return s.slice(5, 4); }, "error: assertion failed: end >= start"},
      {"overflowing end", [](const FileSlice& s) { return s.slice(2, 8)->slice(1, ~std::uint64_t{0}); },
       "error: assertion failed: end >= start"},
      {"end past end", [](const FileSlice& s) { return s.slice(0, 11); },
       "error: assertion failed: end <= orig_range.end"},
      {"nested", [](const FileSlice& s) { return s.slice(2, 8)->slice(1, 3); }, "3,4,"},
      {"nested escape", [](const FileSlice& s) { return s.slice(2, 8)->slice(0, 7); },
       "error: assertion failed: end <= orig_range.end"},
  };
  const FileSlice s = ten_bytes();
  for (const auto& c : cases) {
    auto r = c.op(s);
    // A failed narrowing and a failed read are rendered the same way, so either one can match an
    // "error: ..." row.
    EXPECT_EQ(r ? read_text(*r) : "error: " + r.error().message, c.expected) << c.name;
  }
}

TEST(FileSlice, Splits) {
  const FileSlice s = ten_bytes();
  // Splitting at 0 or at the length yields an empty half. One past the length fails with the same
  // bound message as slicing.
  auto at0 = s.split(0);
  ASSERT_TRUE(at0);
  EXPECT_EQ(at0->first.len(), 0u);
  EXPECT_EQ(at0->second.len(), 10u);
  auto atlen = s.split(10);
  ASSERT_TRUE(atlen);
  EXPECT_EQ(atlen->second.len(), 0u);
  auto past = s.split(11);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message, "assertion failed: end <= orig_range.end");

  // The split counts from the end: the first part keeps 6 bytes and the second holds offsets 6 to
  // 9.
  auto fe = s.split_from_end(4);
  ASSERT_TRUE(fe);
  EXPECT_EQ(fe->first.len(), 6u);
  EXPECT_EQ(read_text(fe->second), "6,7,8,9,");
  EXPECT_FALSE(s.split_from_end(11));
}

TEST(FileSlice, ReadRange) {
  const FileSlice s = ten_bytes();
  auto whole = s.read_range(0, 10);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 10u);
  auto over = s.read_range(0, 11);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "end of requested range exceeds the fileslice length (11 > 10)");
  EXPECT_FALSE(s.read_range(5, 3));
  // The narrowed slice covers offsets 2 and 3, so an async read of 0..3 runs past its two bytes
  // and fails with the async reader's own message.
  auto async = s.slice(2, 4)->read_bytes_async(0, 3).get();
  ASSERT_FALSE(async);
  EXPECT_EQ(async.error().message, "`to` exceeds the fileslice length");
}

TEST(FileSlice, BytesOutliveTheSlice) {
  OwnedBytes kept;
  {
    const FileSlice s = ten_bytes();
    // The OwnedBytes read out must stay valid after the slice and its buffer go out of scope.
    kept = *s.slice(3, 6)->read_bytes();
  }
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], 3);
  EXPECT_EQ(kept.debug(), "OwnedBytes([3, 4, 5], len=3)");
  // rfind from position 0 only tests that the debug text starts with this prefix.
  EXPECT_EQ(ten_bytes().debug().rfind("FileSlice(OwnedBytes([0, 1, 2, 3, 4, 5, 6, 7, 8, 9], len=10), 0..10)", 0), 0u);
}

TEST(OwnedBytes, SplitAdvanceDebug) {
  auto nine = OwnedBytes::from_vec(ByteVec(9, 1));
  // The debug form lists at most ten bytes while len keeps the full size, as the twelve-byte case
  // shows.
  EXPECT_EQ(nine.debug(), "OwnedBytes([1, 1, 1, 1, 1, 1, 1, 1, 1], len=9)");
  auto twelve = OwnedBytes::from_vec(ByteVec(12, 2));
  EXPECT_EQ(twelve.debug(), "OwnedBytes([2, 2, 2, 2, 2, 2, 2, 2, 2, 2], len=12)");

  auto parts = twelve.split(12);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->second.size(), 0u);
  // Both halves of a split refer to the same owner as the source.
  EXPECT_EQ(parts->first.owner(), twelve.owner());
  auto bad = twelve.split(13);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "mid > len");

  auto tail = twelve.split_from_end(4);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->first.size(), 8u);
  EXPECT_EQ(tail->second.size(), 4u);
  EXPECT_FALSE(twelve.split_from_end(13));

  OwnedBytes two = OwnedBytes::from_vec(ByteVec{5, 6});
  EXPECT_EQ(two.pop_front(), 5);
  EXPECT_EQ(two.pop_front(), 6);
  EXPECT_EQ(two.pop_front(), std::nullopt);

  // b is a copy, so advancing it leaves twelve at 12 bytes for the read_bytes check below.
  OwnedBytes b = twelve;
  ASSERT_TRUE(b.advance(12));
  EXPECT_TRUE(b.is_empty());
  EXPECT_FALSE(b.advance(1));
  EXPECT_FALSE(twelve.read_bytes(4, 13));
  EXPECT_EQ(OwnedBytes::empty().size(), 0u);
}

}  // namespace
