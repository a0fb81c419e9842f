// `SSTableWriter`: writes a sorted string table: keys in strictly increasing byte order
// (each stored as shared-prefix length plus suffix) with their values, in blocks of about
// 4000 key bytes (zstd level 3 for payloads over 2048 bytes when that is smaller), then the
// end marker, the version-3 block index and the 28-byte footer. Offsets count from the
// table's first byte. A writer belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "lumidex-common/io_error.hpp"
#include "lumidex-common/writer.hpp"
#include "lumidex-sstable/block_index_builder.hpp"
#include "lumidex-sstable/entry_reader.hpp"

namespace lumidex::sstable {

inline constexpr std::uint32_t kSSTableVersion = 3;
inline constexpr std::size_t kBlockThreshold = 4000;
inline constexpr std::size_t kCompressionThreshold = 2048;
inline constexpr int kZstdLevel = 3;

class SSTableWriter {
 public:
  // Writes into `sink`, which must outlive the writer. `kind` is None or Ranges.
  SSTableWriter(common::Writer& sink, SSTableValueKind kind);
  SSTableWriter(SSTableWriter&&) noexcept;
  ~SSTableWriter();

  // A key of a table without values.
  common::IoResult<void> insert(common::Bytes key);
  // A key whose value is a byte range; it must start where the block's previous range ended.
  common::IoResult<void> insert_range(common::Bytes key, ByteRange range);
  // Writes the last block, the end marker, the index and the footer, and flushes the sink.
  common::IoResult<void> finish();

  std::uint64_t num_terms() const { return num_terms_; }

 private:
  class Output;
  common::IoResult<void> insert_value(common::Bytes key, const ByteRange* range);
  // Writes the pending block; its byte range, or none when it holds no key.
  common::IoResult<std::optional<ByteRange>> flush_block();

  std::unique_ptr<Output> out_;
  SSTableValueKind kind_;
  common::ByteVec previous_;
  BlockIndexBuilder index_;
  common::ByteVec keys_;
  std::vector<std::uint64_t> boundaries_;
  common::ByteVec scratch_;
  std::uint64_t num_terms_ = 0;
  std::uint64_t block_first_ordinal_ = 0;
};

// Builds a table in memory (handy for dictionaries and tests).
common::IoResult<common::ByteVec> build_sstable(const std::vector<common::ByteVec>& sorted_keys);

}  // namespace lumidex::sstable
