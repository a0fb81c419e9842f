/*
 * Builds an SSTableIndex in one of its three forms and answers every lookup by switching on form_.
 * load_v2 reads the inner table's entries into list_ in stored order, and key and ordinal lookups
 * binary-search that vector. open_v3 splits the index area into a transducer and an address table;
 * lookups then stream the transducer or ask the table. Each lookup first picks a block number, and
 * get_block turns that number into an address, so block_for_key is locate_with_key followed by
 * get_block.
 */
#include "lumidex-sstable/sstable_index.hpp"

#include <algorithm>

#include "lumidex-fst/stream.hpp"
#include "lumidex-sstable/entry_reader.hpp"
#include "lumidex-sstable/sstable_error.hpp"

namespace lumidex::sstable {

SSTableIndex SSTableIndex::single_block(BlockAddress address) {
  SSTableIndex idx;
  idx.form_ = Form::SingleBlock;
  idx.single_ = address;
  return idx;
}

common::IoResult<SSTableIndex> SSTableIndex::load_v2(common::OwnedBytes area) {
  SSTableIndex idx;
  idx.form_ = Form::List;
  SSTableEntryReader reader(std::move(area), SSTableValueKind::BlockAddresses);
  common::ByteVec key;
  // key lives outside the loop because each entry's apply_to works on the key left by the previous
  // entry.
  for (;;) {
    auto more = reader.advance();
    // advance reports a read failure as an error and the end of entries as false; both end the
    // loop, but only the first makes the table damaged.
    if (!more) return corrupt();
    if (!*more) break;
    if (!reader.apply_to(key)) return corrupt();
    idx.list_.push_back({key, reader.address_value()});
  }
  return idx;
}

common::IoResult<SSTableIndex> SSTableIndex::open_v3(common::OwnedBytes index, std::uint64_t fst_len) {
  // An FST length larger than the whole area is refused before the split.
  if (fst_len > index.size()) return corrupt();
  auto parts = index.split(static_cast<std::size_t>(fst_len));
  if (!parts) return corrupt();
  auto fst = fst::Fst::open(parts->first);
  if (!fst) return corrupt();
  common::OwnedBytes rest = parts->second;
  // After the transducer comes an 8-byte little-endian length h, then h bytes of group headers,
  // then the packed address data.
  if (rest.size() < 8) return corrupt();
  const std::uint64_t h = common::load_u64_le(rest.data());
  // Checking h against rest.size() - 8 rather than 8 + h against rest.size() keeps a huge h from
  // wrapping around the sum.
  if (h > rest.size() - 8) return corrupt();
  auto headers = rest.slice(8, 8 + static_cast<std::size_t>(h));
  auto data = rest.slice(8 + static_cast<std::size_t>(h), rest.size());
  if (!headers || !data) return corrupt();
  auto table = BlockAddressTable::open(std::move(*headers), std::move(*data));
  // Errors from the address table pass through unchanged instead of becoming the corruption error.
  if (!table) return tl::unexpected(table.error());
  SSTableIndex idx;
  idx.form_ = Form::Transducer;
  idx.fst_ = std::move(*fst);
  idx.table_ = std::move(*table);
  return idx;
}

common::IoResult<std::optional<std::uint64_t>> SSTableIndex::locate_with_key(common::Bytes key) const {
  switch (form_) {
    case Form::SingleBlock:
      // A single-block table answers block 0 for every key, even one above every stored key.
      return std::optional<std::uint64_t>{0};
    case Form::List: {
      // lower_bound yields the first entry whose key is not less than key; with block keys b and
      // c, "bb" gives index 1.
      auto it = std::lower_bound(list_.begin(), list_.end(), key, [](const BlockIndexEntry& e, common::Bytes k) {
        return fst::compare_bytes(e.key, k) < 0;
      });
      if (it == list_.end()) return std::optional<std::uint64_t>{};
      return std::optional<std::uint64_t>{static_cast<std::uint64_t>(it - list_.begin())};
    }
    case Form::Transducer: {
      fst::AlwaysMatch all;
      // With AlwaysMatch and an included lower bound, the first streamed item is the smallest
      // transducer key at least `key`, and its output is the block number.
      auto stream = fst::fst_stream_open(fst_, all, fst::StreamBound::included(key));
      auto item = stream.next();
      if (!item) return corrupt();
      if (!*item) return std::optional<std::uint64_t>{};
      return std::optional<std::uint64_t>{(*item)->output};
    }
  }
  return std::optional<std::uint64_t>{};
}

common::IoResult<std::optional<BlockAddress>> SSTableIndex::block_for_key(common::Bytes key) const {
  auto block = locate_with_key(key);
  if (!block) return tl::unexpected(block.error());
  if (!*block) return std::optional<BlockAddress>{};
  return get_block(**block);
}

std::optional<BlockAddress> SSTableIndex::get_block(std::uint64_t block) const {
  switch (form_) {
    case Form::SingleBlock:
      // single_ is returned whatever the block number.
      return single_;
    case Form::List:
      // Numbers past the end give none, which is how callers count the blocks.
      if (block >= list_.size()) return std::nullopt;
      return list_[block].address;
    case Form::Transducer:
      return table_.get(block);
  }
  return std::nullopt;
}

std::uint64_t SSTableIndex::locate_with_ord(std::uint64_t ordinal) const {
  switch (form_) {
    case Form::SingleBlock:
      return 0;
    case Form::List: {
      // upper_bound finds the first entry whose first ordinal exceeds ordinal, so the entry before
      // it is the answer; with first ordinals 0 and 2, ordinal 1 gives 0 and ordinal 2 gives 1.
      auto it = std::upper_bound(list_.begin(), list_.end(), ordinal, [](std::uint64_t o, const BlockIndexEntry& e) {
        return o < e.address.first_ordinal;
      });
      // No entry starts at or below ordinal, or the list is empty: block 0.
      if (it == list_.begin()) return 0;
      return static_cast<std::uint64_t>(it - list_.begin()) - 1;
    }
    case Form::Transducer:
      return table_.locate_with_ord(ordinal);
  }
  return 0;
}

}  // namespace lumidex::sstable
