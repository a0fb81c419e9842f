/*
 * Shortens block keys to separators and writes the version-3 block index. The index is the
 * transducer built from the block keys, each mapped to its block number. After it come a
 * little-endian u64 with the header buffer's length, the group headers, and the packed residual
 * data of a BlockAddressTableWriter.
 */
#include "lumidex-sstable/block_index_builder.hpp"

#include "lumidex-fst/builder.hpp"
#include "lumidex-fst/stream_bound.hpp"
#include "lumidex-sstable/block_address_table.hpp"
#include "lumidex-sstable/sstable_error.hpp"

namespace lumidex::sstable {

common::IoResult<void> shortest_separator(common::ByteVec& last, common::Bytes next) {
  if (fst::compare_bytes(last, next) >= 0) {
    return common::io_fail(common::IoErrorKind::InvalidInput,
                           "Keys should be increasing. (" + byte_list(last) + " > " + byte_list(next) + ")");
  }
  // Example: with last "abcde" and next "abx" the common prefix ends at 2. Byte 3, 'd', becomes
  // 'e' and the key is cut to "abce", which stays below next because byte 2 already differs.
  std::size_t p = 0;
  while (p < last.size() && p < next.size() && last[p] == next[p]) ++p;
  // last is a prefix of next and stays as it is.
  if (p == last.size()) return {};
  for (std::size_t i = p + 1; i < last.size(); ++i) {
    if (last[i] != 0xFF) {
      last[i] = static_cast<std::uint8_t>(last[i] + 1);
      last.resize(i + 1);
      return {};
    }
  }
  // When every byte after the first difference is 0xFF, or there is none, last stays unchanged.
  return {};
}

void BlockIndexBuilder::add_block(common::Bytes last_key, std::uint64_t start, std::uint64_t end,
                                  std::uint64_t first_ordinal) {
  entries_.push_back({common::ByteVec(last_key.begin(), last_key.end()), {start, end, first_ordinal}});
}

common::IoResult<void> BlockIndexBuilder::shortest_separator(common::Bytes next_key) {
  if (entries_.empty()) return {};
  return sstable::shortest_separator(entries_.back().key, next_key);
}

common::IoResult<std::uint64_t> BlockIndexBuilder::serialize_v3(common::Writer& out) const {
  // SSTableDictionary::open reads a transducer length of 0 as one block spanning all the blocks.
  if (entries_.size() < 2) return 0;
  // Transducer I/O errors pass through unchanged; other errors become Other, keeping their
  // message.
  auto to_io = [](const fst::FstError& e) {
    if (e.kind == fst::FstErrorKind::Io) return e.io;
    return common::IoError::custom(common::IoErrorKind::Other, e.message());
  };
  auto builder = fst::FstBuilder::on_writer(out);
  if (!builder) return tl::unexpected(to_io(builder.error()));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // The outputs are block numbers 0..n-1, in entry order.
    if (auto r = builder->insert(entries_[i].key, i); !r) return tl::unexpected(to_io(r.error()));
  }
  if (auto r = builder->finish(); !r) return tl::unexpected(to_io(r.error()));
  const std::uint64_t fst_len = builder->bytes_written();

  BlockAddressTableWriter table;
  for (const auto& e : entries_) table.add(e.address);
  table.finish();
  common::ByteVec h;
  common::append_u64_le(h, table.headers().size());
  if (auto r = out.write_all(h); !r) return tl::unexpected(r.error());
  if (auto r = out.write_all(table.headers()); !r) return tl::unexpected(r.error());
  if (auto r = out.write_all(table.data()); !r) return tl::unexpected(r.error());
  return fst_len;
}

}  // namespace lumidex::sstable
