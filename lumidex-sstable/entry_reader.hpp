// `SSTableEntryReader`: walks the entries of a run of table blocks: for each entry the number
// of bytes it shares with the previous key, its suffix, and its value (none, a byte range, or
// a block address in the inner table of a version-2 index). The caller rebuilds keys (see
// `apply_to`). Headers, suffixes and value sections that run past their block are refused as
// corruption. Belongs to one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "lumidex-common/io_error.hpp"
#include "lumidex-common/owned_bytes.hpp"
#include "lumidex-sstable/block_address.hpp"
#include "lumidex-sstable/block_reader.hpp"

namespace lumidex::sstable {

enum class SSTableValueKind { None, Ranges, BlockAddresses };

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

class SSTableEntryReader {
 public:
  SSTableEntryReader() = default;
  SSTableEntryReader(common::OwnedBytes blocks, SSTableValueKind kind)
      : blocks_(std::move(blocks)), kind_(kind) {}

  // Moves to the next entry, loading blocks as needed; false at the end.
  common::IoResult<bool> advance();

  std::size_t keep() const { return keep_; }
  common::Bytes suffix() const {
    return {blocks_.buffer().data() + suffix_start_, suffix_end_ - suffix_start_};
  }
  // Rebuilds the current key from the previous one; refused when keep exceeds it.
  common::IoResult<void> apply_to(common::ByteVec& key) const;

  // The current entry's value (for the matching kind).
  const ByteRange& range_value() const { return ranges_[entry_]; }
  const BlockAddress& address_value() const { return addresses_[entry_]; }
  std::size_t entry_index() const { return entry_; }

 private:
  common::IoResult<void> read_values();

  SSTableBlockReader blocks_;
  SSTableValueKind kind_ = SSTableValueKind::None;
  std::size_t keep_ = 0;
  std::size_t suffix_start_ = 0;
  std::size_t suffix_end_ = 0;
  std::size_t entry_ = 0;
  bool started_ = false;
  std::vector<ByteRange> ranges_;
  std::vector<BlockAddress> addresses_;
};

}  // namespace lumidex::sstable
