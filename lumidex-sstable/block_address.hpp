// `BlockAddress`: where one block of a sorted string table lies (its byte range from the
// table's first byte) and the ordinal of its first key; `BlockIndexEntry` pairs it with the
// block key. Plain values.
#pragma once

#include <cstdint>

#include "lumidex-common/bytes.hpp"

namespace lumidex::sstable {

struct BlockAddress {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t first_ordinal = 0;
  bool operator==(const BlockAddress&) const = default;
};

struct BlockIndexEntry {
  common::ByteVec key;
  BlockAddress address;
};

}  // namespace lumidex::sstable
