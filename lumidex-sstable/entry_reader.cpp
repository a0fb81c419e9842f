/*
 * Each block opens with a value section for the reader's kind, decoded in full when the block
 * loads. Entries follow, each pairing a prefix length and a suffix length with the suffix bytes.
 * advance() loads blocks through the block reader and decodes one entry header at a time. It
 * records the suffix as offsets into the block buffer, which stay valid until the next block
 * loads.
 */
#include "lumidex-sstable/entry_reader.hpp"

#include "lumidex-sstable/leb128.hpp"
#include "lumidex-sstable/sstable_error.hpp"

namespace lumidex::sstable {

common::IoResult<void> SSTableEntryReader::read_values() {
  const common::ByteVec& b = blocks_.buffer();
  std::size_t& pos = blocks_.position();
  ranges_.clear();
  addresses_.clear();
  switch (kind_) {
    case SSTableValueKind::None:
      return {};
    // n boundaries, the first absolute and the rest deltas, give n-1 adjacent ranges. For example,
    // n = 3 with first 10 and deltas 5 and 7 gives 10..15 and 15..22.
    case SSTableValueKind::Ranges: {
      auto n = leb128_read(b.data(), pos, b.size());
      if (!n) return corrupt();
      if (*n == 0) return {};
      // Every boundary takes at least one byte: a count beyond the block is damage.
      if (*n > b.size() - pos) return corrupt();
      auto first = leb128_read(b.data(), pos, b.size());
      if (!first) return corrupt();
      std::uint64_t prev = *first;
      ranges_.reserve(*n - 1);
      for (std::uint64_t i = 1; i < *n; ++i) {
        auto d = leb128_read(b.data(), pos, b.size());
        if (!d) return corrupt();
        ranges_.push_back({prev, prev + *d});
        prev += *d;
      }
      return {};
    }
    case SSTableValueKind::BlockAddresses: {
      auto n = leb128_read(b.data(), pos, b.size());
      if (!n) return corrupt();
      if (*n == 0) return {};
      if (*n > b.size() - pos) return corrupt();
      auto start = leb128_read(b.data(), pos, b.size());
      if (!start) return corrupt();
      // Each of the n entries adds a length and an ordinal increment to running sums. From start
      // 0, the pairs (100,0) and (80,40) give {0,100,0} and {100,180,40}.
      std::uint64_t s = *start, ord = 0;
      addresses_.reserve(*n);
      for (std::uint64_t i = 0; i < *n; ++i) {
        auto len = leb128_read(b.data(), pos, b.size());
        auto inc = len ? leb128_read(b.data(), pos, b.size()) : std::nullopt;
        if (!len || !inc) return corrupt();
        ord += *inc;
        addresses_.push_back({s, s + *len, ord});
        s += *len;
      }
      return {};
    }
  }
  return {};
}

common::IoResult<bool> SSTableEntryReader::advance() {
  if (!started_ || blocks_.block_used_up()) {
    started_ = true;
    auto loaded = blocks_.read_block();
    if (!loaded) return tl::unexpected(loaded.error());
    if (!*loaded) return false;
    if (auto r = read_values(); !r) return tl::unexpected(r.error());
    entry_ = 0;
  } else {
    ++entry_;
  }
  const common::ByteVec& b = blocks_.buffer();
  std::size_t& pos = blocks_.position();
  if (pos >= b.size()) return false;
  const std::uint8_t header = b[pos++];
  std::uint64_t keep, add;
  // The header 0x01 is followed by two LEB128 values. Any other header byte holds keep in the low
  // nibble and the suffix length in the high nibble, so 0x23 means keep 3, add 2.
  if (header == 0x01) {
    auto k = leb128_read(b.data(), pos, b.size());
    auto a = k ? leb128_read(b.data(), pos, b.size()) : std::nullopt;
    if (!k || !a) return corrupt();
    keep = *k;
    add = *a;
  } else {
    keep = header & 0x0F;
    add = header >> 4;
  }
  if (add > b.size() - pos) return corrupt();
  // The entry must have a decoded value of the reader's kind.
  if (kind_ == SSTableValueKind::Ranges && entry_ >= ranges_.size()) return corrupt();
  if (kind_ == SSTableValueKind::BlockAddresses && entry_ >= addresses_.size()) return corrupt();
  keep_ = static_cast<std::size_t>(keep);
  suffix_start_ = pos;
  suffix_end_ = pos + static_cast<std::size_t>(add);
  pos = suffix_end_;
  return true;
}

common::IoResult<void> SSTableEntryReader::apply_to(common::ByteVec& key) const {
  // Example: previous key "apple" with keep 3 and suffix "ricot" gives "apricot".
  if (keep_ > key.size()) return corrupt();
  key.resize(keep_);
  auto s = suffix();
  key.insert(key.end(), s.begin(), s.end());
  return {};
}

}  // namespace lumidex::sstable
