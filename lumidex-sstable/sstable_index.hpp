// `SSTableIndex`: the opened block index of a sorted string table, in one of three forms:
// the version-2 list of entries (read only), the version-3 transducer with its
// `BlockAddressTable`, or a single block for tables of fewer than 2 blocks. It finds the
// block that may hold a key, the block of an ordinal, and a block's address.
// Immutable once opened; shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "lumidex-common/io_error.hpp"
#include "lumidex-common/owned_bytes.hpp"
#include "lumidex-fst/fst.hpp"
#include "lumidex-sstable/block_address.hpp"
#include "lumidex-sstable/block_address_table.hpp"

namespace lumidex::sstable {

class SSTableIndex {
 public:
  enum class Form { List, Transducer, SingleBlock };

  static SSTableIndex single_block(BlockAddress address);
  // Version 2: the index area holds an inner table of block keys and block addresses.
  static common::IoResult<SSTableIndex> load_v2(common::OwnedBytes area);
  // Version 3: `index` is the index area without its length word; `fst_len` is that word.
  static common::IoResult<SSTableIndex> open_v3(common::OwnedBytes index, std::uint64_t fst_len);

  Form form() const { return form_; }

  // The first block whose block key is at least `key`; none when every block key is smaller.
  common::IoResult<std::optional<std::uint64_t>> locate_with_key(common::Bytes key) const;
  common::IoResult<std::optional<BlockAddress>> block_for_key(common::Bytes key) const;
  std::optional<BlockAddress> get_block(std::uint64_t block) const;
  // The last block whose first ordinal is at most `ordinal` (the last block past the end).
  std::uint64_t locate_with_ord(std::uint64_t ordinal) const;

 private:
  Form form_ = Form::SingleBlock;
  std::vector<BlockIndexEntry> list_;
  fst::Fst fst_;
  BlockAddressTable table_;
  BlockAddress single_;
};

}  // namespace lumidex::sstable
