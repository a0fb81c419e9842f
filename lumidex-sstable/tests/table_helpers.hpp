// Test helpers for sorted string tables: build tables in memory and read them back whole.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumidex-fst/tests/hex.hpp"
#include "lumidex-sstable/dictionary.hpp"
#include "lumidex-sstable/writer.hpp"

namespace lumidex::sstable::testing {

using lumidex::testing::bytes_of;
using lumidex::testing::hex;
using lumidex::testing::to_hex;

// One decoded table entry. For None tables `range` stays default, so equality then compares keys
// only.
struct Entry {
  common::ByteVec key;
  ByteRange range;
  bool operator==(const Entry&) const = default;
};

// Failures are recorded as test failures without stopping. The bytes written so far are returned.
inline common::ByteVec build_ranges(const std::vector<Entry>& entries) {
  common::ByteVec out;
  common::VecWriter sink(&out);
  SSTableWriter w(sink, SSTableValueKind::Ranges);
  for (const auto& e : entries) EXPECT_TRUE(w.insert_range(e.key, e.range));
  EXPECT_TRUE(w.finish());
  return out;
}

inline common::ByteVec build_keys(const std::vector<common::ByteVec>& keys) {
  auto out = build_sstable(keys);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().display());
  // Returns an empty vector when building fails, after the failure message has been recorded.
  return out ? *out : common::ByteVec{};
}

// Every entry of a reader, keys rebuilt; stops at the first error (returned in `error`).
inline std::vector<Entry> read_all(SSTableEntryReader& r, SSTableValueKind kind, std::string* error = nullptr) {
  std::vector<Entry> out;
  // Reused across entries: `apply_to` rebuilds each key from the previous one.
  common::ByteVec key;
  for (;;) {
    auto more = r.advance();
    if (!more) {
      if (error) *error = more.error().display();
      break;
    }
    // An `advance` result of false means the entries are exhausted.
    if (!*more) break;
    if (auto a = r.apply_to(key); !a) {
      if (error) *error = a.error().display();
      break;
    }
    out.push_back({key, kind == SSTableValueKind::Ranges ? r.range_value() : ByteRange{}});
  }
  return out;
}

// Reads a little-endian u64 ending from_end bytes before the table's end. With the 28-byte footer,
// 28 gives the index length, 20 the index offset and 12 the term count.
inline std::uint64_t footer_u64(const common::ByteVec& t, std::size_t from_end) {
  return common::load_u64_le(t.data() + t.size() - from_end);
}

}  // namespace lumidex::sstable::testing
