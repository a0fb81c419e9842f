/*
 * Implements the two document-id sets. BitSet keeps 64-bit words in a vector plus a running count
 * len_, which insert and remove change only when a bit actually flips, and which intersect_update
 * recomputes with popcount. to_bytes writes max_value as a little-endian u32 followed by each word
 * as a little-endian u64, and StoredBitSet::open splits that same layout back into max_value and
 * the word bytes. StoredBitSet reads its words on demand from the owned bytes, so count and the
 * Iterator mask or stop at max_value themselves instead of relying on the tail of the last word.
 */
#include "lumidex-common/bitset.hpp"

#include <bit>
#include <cstring>

namespace lumidex::common {

BitSet BitSet::with_max_value(std::uint32_t max_value) {
  BitSet s;
  s.max_value_ = max_value;
  // Rounds up to whole words: max_value 70 gives (70 + 63) / 64 = 2 words, and max_value 0 gives
  // no words at all.
  s.words_.assign((static_cast<std::size_t>(max_value) + 63) / 64, 0);
  return s;
}

BitSet BitSet::with_max_value_and_full(std::uint32_t max_value) {
  BitSet s;
  s.max_value_ = max_value;
  s.words_.assign((static_cast<std::size_t>(max_value) + 63) / 64, ~std::uint64_t{0});
  // Clears the bits at and above max_value in the last word: for 70, 70 % 64 = 6 keeps mask 0x3F,
  // so ids 64..69 are set and bits 70..127 stay clear.
  if (max_value % 64 != 0) s.words_.back() = (std::uint64_t{1} << (max_value % 64)) - 1;
  s.len_ = max_value;
  return s;
}

bool BitSet::insert(std::uint32_t id) {
  const std::size_t w = id / 64;
  if (w >= words_.size()) return false;
  const std::uint64_t bit = std::uint64_t{1} << (id % 64);
  // Counting only on a 0-to-1 change keeps len_ right when the same id is inserted twice.
  if (!(words_[w] & bit)) {
    words_[w] |= bit;
    ++len_;
  }
  return true;
}

bool BitSet::remove(std::uint32_t id) {
  const std::size_t w = id / 64;
  if (w >= words_.size()) return false;
  const std::uint64_t bit = std::uint64_t{1} << (id % 64);
  if (words_[w] & bit) {
    words_[w] &= ~bit;
    --len_;
  }
  return true;
}

bool BitSet::contains(std::uint32_t id) const {
  const std::size_t w = id / 64;
  return w < words_.size() && (words_[w] >> (id % 64)) & 1;
}

void BitSet::intersect_update(const StoredBitSet& other) {
  const std::size_t n = std::min(words_.size(), other.num_words());
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    words_[i] &= other.word_at(i);
    count += static_cast<std::uint64_t>(std::popcount(words_[i]));
  }
  // len_ is rebuilt from the ANDed words rather than adjusted, since any number of bits may have
  // dropped.
  len_ = count;
}

std::optional<std::uint32_t> BitSet::next_non_empty_word(std::uint32_t word) const {
  for (std::size_t i = word; i < words_.size(); ++i) {
    if (words_[i] != 0) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

IoResult<void> BitSet::serialize(Writer& writer) const {
  const ByteVec bytes = to_bytes();
  if (auto r = writer.write_all(bytes); !r) return r;
  return writer.flush();
}

ByteVec BitSet::to_bytes() const {
  ByteVec out;
  out.reserve(4 + 8 * words_.size());
  append_u32_le(out, max_value_);
  for (std::uint64_t w : words_) append_u64_le(out, w);
  return out;
}

IoResult<StoredBitSet> StoredBitSet::open(OwnedBytes bytes) {
  auto parts = bytes.split(4);
  if (!parts) return tl::unexpected(parts.error());
  // After the 4-byte header the rest must be whole u64 words; 4 + 12 bytes, for example, is
  // refused.
  if (parts->second.size() % 8 != 0) {
    return io_fail(IoErrorKind::InvalidData, "bit set words are not a whole number of 8 bytes");
  }
  StoredBitSet s;
  s.max_value_ = load_u32_le(parts->first.data());
  s.data_ = std::move(parts->second);
  return s;
}

std::uint64_t StoredBitSet::word_at(std::size_t word) const {
  if (word >= num_words()) return 0;
  return load_u64_le(data_.data() + 8 * word);
}

bool StoredBitSet::contains(std::uint32_t id) const {
  const std::size_t byte = id / 8;
  if (byte >= data_.size()) return false;
  // Id sits in byte id / 8 at bit id % 8, which matches the word layout because the words are
  // stored little-endian.
  return (data_[byte] >> (id % 8)) & 1;
}

std::uint64_t StoredBitSet::count() const {
  std::uint64_t c = 0;
  for (std::size_t i = 0; i < num_words(); ++i) {
    std::uint64_t w = word_at(i);
    const std::uint64_t base = 64 * static_cast<std::uint64_t>(i);
    if (base >= max_value_) break;
    // Masks off the bits at or above max_value in the word that straddles it; with max_value 70,
    // word 1 keeps only its low 6 bits.
    if (max_value_ - base < 64) w &= (std::uint64_t{1} << (max_value_ - base)) - 1;
    c += static_cast<std::uint64_t>(std::popcount(w));
  }
  return c;
}

IoResult<StoredBitSet> StoredBitSet::intersect(const StoredBitSet& a, const StoredBitSet& b) {
  if (a.max_value_ != b.max_value_ || a.data_.size() != b.data_.size()) {
    return io_fail(IoErrorKind::InvalidData, "bit sets of different size cannot be intersected");
  }
  ByteVec out(a.data_.size());
  // A byte-wise AND is enough because both sides share the same layout and size, as checked above.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = a.data_[i] & b.data_[i];
  StoredBitSet s;
  s.max_value_ = a.max_value_;
  s.data_ = OwnedBytes::from_vec(std::move(out));
  return s;
}

std::optional<std::uint32_t> StoredBitSet::Iterator::next() {
  const std::size_t words = set_->num_words();
  while (true) {
    if (!loaded_) {
      if (word_index_ >= words) return std::nullopt;
      current_ = set_->word_at(word_index_);
      loaded_ = true;
    }
    if (current_ != 0) {
      const auto bit = static_cast<std::uint32_t>(std::countr_zero(current_));
      const std::uint64_t id = 64 * static_cast<std::uint64_t>(word_index_) + bit;
      // Clears the lowest set bit that was just reported, so the next round finds the following
      // one.
      current_ &= current_ - 1;
      if (id < set_->max_value_) return static_cast<std::uint32_t>(id);
      current_ = 0;  // bits at or above max_value end the word
    }
    ++word_index_;
    loaded_ = false;
  }
}

std::optional<std::uint32_t> StoredBitSet::Iterator::nth(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!next()) return std::nullopt;
  }
  return next();
}

std::vector<std::uint32_t> StoredBitSet::to_vector() const {
  std::vector<std::uint32_t> out;
  auto it = iter();
  while (auto id = it.next()) out.push_back(*id);
  return out;
}

}  // namespace lumidex::common
