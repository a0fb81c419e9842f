// `BlockIndexBuilder`: collects one entry per written block of a sorted string table (block
// key and address), shortens block keys to the shortest separator against the next block's
// first key, and serialises the version-3 index: a transducer from block keys to block
// numbers, then the bit-packed `BlockAddressTable`. Owned by one table writer.
#pragma once

#include <cstdint>
#include <vector>

#include "lumidex-common/io_error.hpp"
#include "lumidex-common/writer.hpp"
#include "lumidex-sstable/block_address.hpp"

namespace lumidex::sstable {

// Shortens `last` to a key K with last <= K < next. Refused when last is not below next.
common::IoResult<void> shortest_separator(common::ByteVec& last, common::Bytes next);

class BlockIndexBuilder {
 public:
  void add_block(common::Bytes last_key, std::uint64_t start, std::uint64_t end, std::uint64_t first_ordinal);
  // Shortens the last entry's key against the next block's first key (nothing without entries).
  common::IoResult<void> shortest_separator(common::Bytes next_key);
  // Writes index version 3 and gives the transducer's length; 0 and nothing written for
  // fewer than 2 blocks.
  common::IoResult<std::uint64_t> serialize_v3(common::Writer& out) const;

  const std::vector<BlockIndexEntry>& entries() const { return entries_; }

 private:
  std::vector<BlockIndexEntry> entries_;
};

}  // namespace lumidex::sstable
