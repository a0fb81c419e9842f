/*
 * Opens a table from its 20-byte footer, which holds the index offset, the term count and the
 * format version, all little-endian. The table splits into the blocks before the index offset and
 * the index area between them and the footer. A range query asks the index for the first and last
 * block that can hold its bounds and hands the bytes between them to an entry reader.
 */
#include "lumidex-sstable/dictionary.hpp"

#include <algorithm>

#include "lumidex-sstable/sstable_error.hpp"

namespace lumidex::sstable {

common::IoResult<SSTableDictionary> SSTableDictionary::open_bytes(common::OwnedBytes table) {
  return open(common::FileSlice::from_bytes(std::move(table)));
}

common::IoResult<SSTableDictionary> SSTableDictionary::open(const common::FileSlice& table) {
  const std::uint64_t len = table.len();
  if (len < 20) return corrupt();
  auto footer = table.read_range(len - 20, len);
  if (!footer) return tl::unexpected(footer.error());
  const std::uint64_t index_offset = common::load_u64_le(footer->data());
  const std::uint64_t num_terms = common::load_u64_le(footer->data() + 8);
  const std::uint32_t version = common::load_u32_le(footer->data() + 16);
  if (version != 2 && version != 3) {
    return common::io_fail(common::IoErrorKind::Other,
                           "Unsuported sstable version, expected one of [2, 3], found " + std::to_string(version));
  }
  // The index must start inside the table, before the footer.
  if (index_offset > len - 20) return corrupt();
  auto blocks = table.slice_to(index_offset);
  if (!blocks) return corrupt();
  auto area = table.read_range(index_offset, len - 20);
  if (!area) return tl::unexpected(area.error());

  SSTableDictionary dict;
  dict.blocks_ = std::move(*blocks);
  dict.num_terms_ = num_terms;
  if (version == 2) {
    auto idx = SSTableIndex::load_v2(std::move(*area));
    if (!idx) return corrupt();
    dict.index_ = std::move(*idx);
    return dict;
  }
  // A version-3 index area ends with the transducer's length as a u64.
  if (area->size() < 8) return corrupt();
  const std::uint64_t fst_len = common::load_u64_le(area->data() + area->size() - 8);
  if (fst_len == 0) {
    // With no transducer there is one block covering all of blocks_, with first ordinal 0.
    dict.index_ = SSTableIndex::single_block({0, index_offset, 0});
    return dict;
  }
  auto index_bytes = area->slice(0, area->size() - 8);
  if (!index_bytes) return corrupt();
  auto idx = SSTableIndex::open_v3(std::move(*index_bytes), fst_len);
  if (!idx) return corrupt();
  dict.index_ = std::move(*idx);
  return dict;
}

common::IoResult<SSTableEntryReader> SSTableDictionary::slice_for_range(const fst::StreamBound& lower,
                                                                        const fst::StreamBound& upper,
                                                                        std::optional<std::uint64_t> limit,
                                                                        SSTableValueKind kind) const {
  std::uint64_t start = 0;
  std::uint64_t next = 0;
  if (!lower.is_unbounded()) {
    auto first = index_.locate_with_key(lower.key);
    if (!first) return tl::unexpected(first.error());
    // When the index gives no block for the lower key, the reader has no entries.
    if (!*first) return SSTableEntryReader(common::OwnedBytes(), kind);
    auto address = index_.get_block(**first);
    if (!address) return SSTableEntryReader(common::OwnedBytes(), kind);
    start = address->start;
    // next is the block the limit counts from: block 0 without a lower bound, otherwise the block
    // after the lower one.
    next = **first + 1;
  }
  std::optional<std::uint64_t> last;
  if (!upper.is_unbounded()) {
    auto found = index_.locate_with_key(upper.key);
    if (!found) return tl::unexpected(found.error());
    // When no block is found for the upper key, last stays unset and the run reaches the end of
    // the blocks.
    last = *found;
  }
  if (limit) {
    if (auto next_block = index_.get_block(next)) {
      // Example: with limit 100 and a next block whose first ordinal is 500, the run ends at the
      // last block whose first ordinal is at most 600.
      const std::uint64_t limited = index_.locate_with_ord(next_block->first_ordinal + *limit);
      last = last ? std::min(*last, limited) : limited;
    }
  }
  // Without a last block the run includes the end marker, where the block reader stops.
  std::uint64_t end = blocks_.len();
  if (last) {
    if (auto address = index_.get_block(*last)) end = address->end;
  }
  // Block ranges come from the index: a range outside the blocks is a damaged table.
  if (start > end || end > blocks_.len()) return corrupt();
  auto bytes = blocks_.read_range(start, end);
  if (!bytes) return tl::unexpected(bytes.error());
  return SSTableEntryReader(std::move(*bytes), kind);
}

}  // namespace lumidex::sstable
