// `BlockAddressTable`: the block addresses of a version-3 block index, in groups of up to 128
// blocks, each a 36-byte header (reference start and ordinal, two slopes, two residual widths,
// block count) and bit-packed residuals around the two lines. The writer fills a header
// buffer and a data buffer; the reader works in place on the index bytes and checks every
// header when it is opened. The reader is immutable and shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "lumidex-common/io_error.hpp"
#include "lumidex-common/owned_bytes.hpp"
#include "lumidex-sstable/block_address.hpp"

namespace lumidex::sstable {

inline constexpr std::size_t kBlockGroupSize = 128;
inline constexpr std::size_t kGroupHeaderLen = 36;

class BlockAddressTableWriter {
 public:
  void add(const BlockAddress& address);
  // Writes the pending group (if any); `headers` and `data` are then complete.
  void finish();
  const common::ByteVec& headers() const { return headers_; }
  const common::ByteVec& data() const { return data_; }

 private:
  void write_group();

  std::vector<BlockAddress> pending_;
  common::ByteVec headers_;
  common::ByteVec data_;
};

class BlockAddressTable {
 public:
  BlockAddressTable() = default;
  // `headers` and `data` view the index bytes; refused when a header does not fit.
  static common::IoResult<BlockAddressTable> open(common::OwnedBytes headers, common::OwnedBytes data);

  std::uint64_t num_blocks() const { return num_blocks_; }
  std::optional<BlockAddress> get(std::uint64_t block) const;
  // The last block whose first ordinal is at most `ordinal`.
  std::uint64_t locate_with_ord(std::uint64_t ordinal) const;

 private:
  struct Header {
    std::uint64_t data_offset;
    std::uint64_t ref_start;
    std::uint64_t ref_ordinal;
    std::uint32_t start_slope;
    std::uint32_t ordinal_slope;
    std::uint8_t ordinal_bits;
    std::uint8_t start_bits;
    std::uint16_t num_blocks_minus_one;
  };
  Header header(std::size_t group) const;
  std::uint64_t residual(const Header& h, std::uint64_t bit, std::uint8_t width) const;
  std::uint64_t first_ordinal_in_group(const Header& h, std::uint32_t j) const;

  common::OwnedBytes headers_;
  common::OwnedBytes data_;
  std::size_t num_groups_ = 0;
  std::uint64_t num_blocks_ = 0;
};

}  // namespace lumidex::sstable
