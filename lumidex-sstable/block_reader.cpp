/*
 * Parses one block at a time off the front of data_. Each block is a little-endian u32 length
 * counting the flag byte and payload, a flag byte (0 raw, 1 zstd), then the payload. Every failure
 * except a failed context allocation clears data_, so later calls report the end instead of
 * reading the damaged bytes again.
 */
#include "lumidex-sstable/block_reader.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include "lumidex-sstable/sstable_error.hpp"

namespace lumidex::sstable {

namespace {

// One decompression context per thread, reused by every block reader of that thread.
ZSTD_DCtx* thread_dctx() {
  struct Holder {
    // Created at a thread's first call and freed when the thread ends; the pointer is null if
    // creation failed.
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    ~Holder() { ZSTD_freeDCtx(ctx); }
  };
  thread_local Holder holder;
  return holder.ctx;
}

}  // namespace

common::IoResult<bool> SSTableBlockReader::read_block() {
  block_.clear();
  pos_ = 0;
  if (data_.size() == 0) return false;
  if (data_.size() < 4) {
    data_ = common::OwnedBytes();
    return common::io_fail(common::IoErrorKind::UnexpectedEof, "failed to read block_len");
  }
  // Example: 06 00 00 00 00 followed by five bytes is a raw block with a 5-byte payload, and the
  // next block starts 10 bytes in.
  const std::uint32_t stored = common::load_u32_le(data_.data());
  // Stored lengths 0 and 1 carry no payload and mark the end.
  if (stored < 2) {
    data_ = common::OwnedBytes();  // the end marker: nothing more is read
    return false;
  }
  if (data_.size() < 5) {
    data_ = common::OwnedBytes();
    return corrupt();  // a length without its flag byte
  }
  const std::uint8_t flag = data_[4];
  const std::size_t len = stored - 1;
  if (data_.size() - 5 < len) {
    data_ = common::OwnedBytes();
    return common::io_fail(common::IoErrorKind::UnexpectedEof, "failed to read block content");
  }
  const std::uint8_t* payload = data_.data() + 5;
  if (flag == 1) {
    const unsigned long long declared = ZSTD_getFrameContentSize(payload, len);
    if (declared == ZSTD_CONTENTSIZE_ERROR) {
      data_ = common::OwnedBytes();
      return common::io_fail(common::IoErrorKind::Other, ZSTD_getErrorString(ZSTD_error_prefix_unknown));
    }
    // Frames with no declared size get 1 MiB of room; a larger result makes ZSTD_decompressDCtx
    // return an error rather than write past block_.
    std::size_t capacity = declared == ZSTD_CONTENTSIZE_UNKNOWN ? 1048576 : static_cast<std::size_t>(declared);
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared > kMaxBlockPayload) {
      data_ = common::OwnedBytes();
      return corrupt();
    }
    ZSTD_DCtx* dctx = thread_dctx();
    if (!dctx) return common::io_fail(common::IoErrorKind::Other, ZSTD_getErrorString(ZSTD_error_memory_allocation));
    block_.resize(capacity);
    const std::size_t n = ZSTD_decompressDCtx(dctx, block_.data(), capacity, payload, len);
    if (ZSTD_isError(n)) {
      block_.clear();
      data_ = common::OwnedBytes();
      return common::io_fail(common::IoErrorKind::Other, ZSTD_getErrorName(n));
    }
    // Shrinks the buffer to the bytes actually produced.
    block_.resize(n);
  } else if (flag == 0) {
    block_.assign(payload, payload + len);
  } else {
    data_ = common::OwnedBytes();
    return corrupt();  // no such compression
  }
  // Drops this block from data_ so that the next call reads the following one.
  auto rest = data_.slice(5 + len, data_.size());
  data_ = rest ? std::move(*rest) : common::OwnedBytes();
  return true;
}

}  // namespace lumidex::sstable
