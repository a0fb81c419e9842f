// `SSTableBlockReader`: loads the blocks of a contiguous run of table blocks one at a time,
// decompressing zstd blocks into one reused buffer. Decompressed sizes are capped by the
// frame's declared size and by `kMaxBlockPayload`; unknown compression flags and short
// blocks are refused. Belongs to one thread (each thread keeps one zstd context for all its
// readers).
#pragma once

#include <cstdint>

#include "lumidex-common/io_error.hpp"
#include "lumidex-common/owned_bytes.hpp"

namespace lumidex::sstable {

// The largest uncompressed block payload a reader accepts.
inline constexpr std::size_t kMaxBlockPayload = 64 * 1024 * 1024;

class SSTableBlockReader {
 public:
  SSTableBlockReader() = default;
  explicit SSTableBlockReader(common::OwnedBytes data) : data_(std::move(data)) {}

  // Loads the next block: true when one was loaded, false at the end of the run.
  common::IoResult<bool> read_block();

  const common::ByteVec& buffer() const { return block_; }
  std::size_t& position() { return pos_; }
  std::size_t position() const { return pos_; }
  bool block_used_up() const { return pos_ >= block_.size(); }

 private:
  common::OwnedBytes data_;
  common::ByteVec block_;
  std::size_t pos_ = 0;
};

}  // namespace lumidex::sstable
