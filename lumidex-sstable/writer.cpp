/*
 * Builds a sorted string table by passing every byte through `Output`, a buffering, byte-counting
 * wrapper around the caller's sink. Each `insert_value` checks the key against `previous_`,
 * appends a shared-prefix header and suffix to `keys_`, and records range boundaries. Once `keys_`
 * passes `kBlockThreshold`, `flush_block` writes the block and `index_` receives its byte span and
 * first ordinal. `finish` must be called last: it writes the pending block, the end marker, the
 * index and the footer. `Output::count()` counts from the writer's construction, so every offset
 * is relative to the table's first byte.
 */
#include "lumidex-sstable/writer.hpp"

#include <zstd.h>

#include <cstring>

#include "lumidex-sstable/leb128.hpp"
#include "lumidex-sstable/sstable_error.hpp"

namespace lumidex::sstable {

// The table's output: an 8192-byte buffer in front of the sink, counting every byte.
class SSTableWriter::Output final : public common::Writer {
 public:
  explicit Output(common::Writer& sink) : sink_(&sink) { buffer_.reserve(kCapacity); }

  common::IoResult<std::size_t> write(common::Bytes data) override {
    if (auto r = write_all(data); !r) return tl::unexpected(r.error());
    return data.size();
  }
  common::IoResult<void> write_all(common::Bytes data) override {
    // Drains first when the new bytes would not fit, so buffered bytes always reach the sink
    // before later ones.
    if (buffer_.size() + data.size() > kCapacity) {
      if (auto r = drain(); !r) return r;
    }
    // Here the buffer is empty whenever `data` is at least 8192 bytes, so large writes go straight
    // to the sink without reordering. Example: 8000 buffered plus 500 new drains the 8000, then
    // buffers the 500.
    if (data.size() >= kCapacity) {
      if (auto r = sink_->write_all(data); !r) return r;
    } else {
      buffer_.insert(buffer_.end(), data.begin(), data.end());
    }
    // Counted on both paths, so `count()` is the table offset of the next byte whether or not it
    // still sits in the buffer.
    count_ += data.size();
    return {};
  }
  common::IoResult<void> flush() override {
    if (auto r = drain(); !r) return r;
    return sink_->flush();
  }
  std::uint64_t count() const { return count_; }

 private:
  static constexpr std::size_t kCapacity = 8192;
  common::IoResult<void> drain() {
    if (buffer_.empty()) return {};
    auto r = sink_->write_all(buffer_);
    // The buffer is cleared even when the sink write fails.
    buffer_.clear();
    return r;
  }
  common::Writer* sink_;
  common::ByteVec buffer_;
  std::uint64_t count_ = 0;
};

SSTableWriter::SSTableWriter(common::Writer& sink, SSTableValueKind kind)
    : out_(std::make_unique<Output>(sink)), kind_(kind) {
  // Reservations only; nothing here limits key length or block size.
  previous_.reserve(50);
  keys_.reserve(8000);
}

SSTableWriter::SSTableWriter(SSTableWriter&&) noexcept = default;
SSTableWriter::~SSTableWriter() = default;

common::IoResult<void> SSTableWriter::insert(common::Bytes key) { return insert_value(key, nullptr); }

common::IoResult<void> SSTableWriter::insert_range(common::Bytes key, ByteRange range) {
  return insert_value(key, &range);
}

common::IoResult<void> SSTableWriter::insert_value(common::Bytes key, const ByteRange* range) {
  // A Ranges table requires a range with every key, and a None table requires none.
  if ((kind_ == SSTableValueKind::Ranges) != (range != nullptr)) {
    return common::io_fail(common::IoErrorKind::InvalidInput, "value does not match the table's value kind");
  }
  // True only for a block's first key: right after construction, or right after a block flush.
  if (num_terms_ == block_first_ordinal_) {
    if (auto r = index_.shortest_separator(key); !r) return r;
  }
  std::size_t keep = 0;
  while (keep < previous_.size() && keep < key.size() && previous_[keep] == key[keep]) ++keep;
  const std::size_t add = key.size() - keep;
  // Rejects a key equal to, or a prefix of, the previous key, and any key that is smaller at the
  // first differing byte. Example: previous "abc" rejects "ab", "abc" and "abb", and accepts
  // "abcd" and "abd".
  if (!previous_.empty() && (keep == key.size() || (keep < previous_.size() && key[keep] < previous_[keep]))) {
    return common::io_fail(common::IoErrorKind::InvalidInput,
                           "Keys should be increasing. (" + byte_list(previous_) + " > " + byte_list(key) + ")");
  }
  if (range) {
    if (!boundaries_.empty() && range->start != boundaries_.back()) {
      return common::io_fail(common::IoErrorKind::InvalidInput,
                             "Range values of a block must be contiguous: " + std::to_string(range->start) +
                                 " does not follow " + std::to_string(boundaries_.back()));
    }
    if (range->end < range->start) {
      return common::io_fail(common::IoErrorKind::InvalidInput, "Range value ends before it starts");
    }
  }
  // The shared prefix is already in place, so only the new suffix is copied.
  previous_.resize(key.size());
  std::memcpy(previous_.data() + keep, key.data() + keep, add);

  std::uint8_t header[20];
  std::size_t n = 0;
  // Example: previous "apple", key "apply" gives keep 4 and add 1, so the header is 0x14 followed
  // by "y". A lone 0x01 byte would mean add 0 with keep 1. That pairing cannot occur, because add
  // is 0 only for an empty first key, so 0x01 can mark the LEB128 form.
  if (keep <= 15 && add <= 15) {
    header[n++] = static_cast<std::uint8_t>(add << 4 | keep);
  } else {
    header[n++] = 0x01;
    n += leb128_encode(keep, header + n);
    n += leb128_encode(add, header + n);
  }
  keys_.insert(keys_.end(), header, header + n);
  keys_.insert(keys_.end(), key.begin() + static_cast<std::ptrdiff_t>(keep), key.end());

  if (range) {
    // A block's boundaries hold its first range's start, then each range's end. Ranges [10,15) and
    // [15,22) give 10, 15, 22.
    if (boundaries_.empty()) boundaries_.push_back(range->start);
    boundaries_.push_back(range->end);
  }
  ++num_terms_;

  // Only key bytes count toward the threshold; range values are encoded at flush time.
  if (keys_.size() > kBlockThreshold) {
    auto block = flush_block();
    if (!block) return tl::unexpected(block.error());
    if (*block) {
      // `previous_` still holds the block's last key at this point.
      index_.add_block(previous_, (*block)->start, (*block)->end, block_first_ordinal_);
      block_first_ordinal_ = num_terms_;
      // The next block's first key is then stored whole, with keep 0.
      previous_.clear();
    }
  }
  return {};
}

common::IoResult<std::optional<ByteRange>> SSTableWriter::flush_block() {
  // An empty pending block writes nothing, so `finish` after a threshold flush adds no empty
  // block.
  if (keys_.empty()) return std::optional<ByteRange>{};
  const std::uint64_t start = out_->count();
  scratch_.clear();
  if (kind_ == SSTableValueKind::Ranges) {
    // Count, first boundary, then deltas. Boundaries 10, 15, 22 become LEB128 values 3, 10, 5, 7.
    leb128_append(scratch_, boundaries_.size());
    if (!boundaries_.empty()) {
      leb128_append(scratch_, boundaries_[0]);
      for (std::size_t i = 1; i < boundaries_.size(); ++i) leb128_append(scratch_, boundaries_[i] - boundaries_[i - 1]);
    }
    boundaries_.clear();
  }
  const std::size_t len = scratch_.size() + keys_.size();
  auto write_u32 = [&](std::uint32_t v) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    return out_->write_all(common::Bytes(b, 4));
  };
  auto write_byte = [&](std::uint8_t v) { return out_->write_all(common::Bytes(&v, 1)); };
  // Block layout: 4-byte length, a flag byte (0 plain, 1 zstd), then the body. The body is the
  // values followed by the keys.
  if (len <= kCompressionThreshold) {
    // The +1 covers the flag byte that follows the length.
    if (auto r = write_u32(static_cast<std::uint32_t>(len + 1)); !r) return tl::unexpected(r.error());
    if (auto r = write_byte(0); !r) return tl::unexpected(r.error());
    if (auto r = out_->write_all(scratch_); !r) return tl::unexpected(r.error());
    if (auto r = out_->write_all(keys_); !r) return tl::unexpected(r.error());
  } else {
    // `scratch_` becomes the whole uncompressed payload, and `keys_` is reused as the output
    // buffer sized by `ZSTD_compressBound`.
    scratch_.insert(scratch_.end(), keys_.begin(), keys_.end());
    keys_.clear();
    keys_.resize(ZSTD_compressBound(len));
    const std::size_t c = ZSTD_compress(keys_.data(), keys_.size(), scratch_.data(), len, kZstdLevel);
    if (ZSTD_isError(c)) return common::io_fail(common::IoErrorKind::Other, ZSTD_getErrorName(c));
    // Compressed output is kept only when strictly smaller; otherwise the plain payload in
    // `scratch_` is stored with flag 0.
    const bool compressed = c < len;
    const std::size_t stored = compressed ? c : len;
    if (auto r = write_u32(static_cast<std::uint32_t>(stored + 1)); !r) return tl::unexpected(r.error());
    if (auto r = write_byte(compressed ? 1 : 0); !r) return tl::unexpected(r.error());
    const common::Bytes body = compressed ? common::Bytes(keys_.data(), c) : common::Bytes(scratch_);
    if (auto r = out_->write_all(body); !r) return tl::unexpected(r.error());
  }
  const std::uint64_t end = out_->count();
  keys_.clear();
  scratch_.clear();
  return std::optional<ByteRange>{ByteRange{start, end}};
}

common::IoResult<void> SSTableWriter::finish() {
  auto block = flush_block();
  if (!block) return tl::unexpected(block.error());
  if (*block) index_.add_block(previous_, (*block)->start, (*block)->end, block_first_ordinal_);
  common::ByteVec tail;
  // A zero length word ends the block sequence. Real blocks store at least 1 because of the flag
  // byte.
  common::append_u32_le(tail, 0);
  if (auto r = out_->write_all(tail); !r) return r;
  // The index starts right after the end marker.
  const std::uint64_t index_offset = out_->count();
  auto fst_len = index_.serialize_v3(*out_);
  if (!fst_len) return tl::unexpected(fst_len.error());
  tail.clear();
  // The footer is 28 bytes: index length, index offset and term count as u64, then the version as
  // u32.
  common::append_u64_le(tail, *fst_len);
  common::append_u64_le(tail, index_offset);
  common::append_u64_le(tail, num_terms_);
  common::append_u32_le(tail, kSSTableVersion);
  if (auto r = out_->write_all(tail); !r) return r;
  return out_->flush();
}

common::IoResult<common::ByteVec> build_sstable(const std::vector<common::ByteVec>& sorted_keys) {
  common::ByteVec out;
  common::VecWriter sink(&out);
  SSTableWriter w(sink, SSTableValueKind::None);
  for (const auto& k : sorted_keys) {
    if (auto r = w.insert(k); !r) return tl::unexpected(r.error());
  }
  if (auto r = w.finish(); !r) return tl::unexpected(r.error());
  return out;
}

}  // namespace lumidex::sstable
