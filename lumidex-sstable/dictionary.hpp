// `SSTableDictionary`: an opened sorted string table: the blocks slice (every block and the
// end marker), the block index and the number of terms. Turns a key range, with an optional
// limit on the number of terms, into an entry reader over the smallest run of whole blocks
// that can hold it. Footer, index area and block ranges are checked against the table's
// length. Immutable once opened; shared between threads.
#pragma once

#include <cstdint>
#include <optional>

#include "lumidex-common/file_slice.hpp"
#include "lumidex-common/io_error.hpp"
#include "lumidex-common/owned_bytes.hpp"
#include "lumidex-fst/stream_bound.hpp"
#include "lumidex-sstable/entry_reader.hpp"
#include "lumidex-sstable/sstable_index.hpp"

namespace lumidex::sstable {

class SSTableDictionary {
 public:
  static common::IoResult<SSTableDictionary> open(const common::FileSlice& table);
  static common::IoResult<SSTableDictionary> open_bytes(common::OwnedBytes table);

  std::uint64_t num_terms() const { return num_terms_; }
  const SSTableIndex& index() const { return index_; }
  const common::FileSlice& blocks() const { return blocks_; }

  // An entry reader over the blocks that can hold [lower, upper], at most `limit` terms
  // after the lower bound's block (a superset: the caller skips what falls outside). Its
  // first entry has the first ordinal of `first_block_for(lower)`.
  common::IoResult<SSTableEntryReader> slice_for_range(const fst::StreamBound& lower,
                                                       const fst::StreamBound& upper,
                                                       std::optional<std::uint64_t> limit,
                                                       SSTableValueKind kind) const;
  // The same for tables without values.
  common::IoResult<SSTableEntryReader> dictionary_file_slice_for_range(const fst::StreamBound& lower,
                                                                       const fst::StreamBound& upper,
                                                                       std::optional<std::uint64_t> limit) const {
    return slice_for_range(lower, upper, limit, SSTableValueKind::None);
  }

 private:
  common::FileSlice blocks_;
  SSTableIndex index_;
  std::uint64_t num_terms_ = 0;
};

}  // namespace lumidex::sstable
