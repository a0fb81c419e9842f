// Sets of document ids: `BitSet`, a mutable in-memory set of ids below a bound, and
// `StoredBitSet`, the read-only view of its serialised form (u32 max_value, then the
// 64-bit words little-endian), used for a segment's alive documents.
// A BitSet is owned by one thread while it is built; a StoredBitSet is immutable and shared.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "lumidex-common/io_error.hpp"
#include "lumidex-common/owned_bytes.hpp"
#include "lumidex-common/writer.hpp"

namespace lumidex::common {

class StoredBitSet;

class BitSet {
 public:
  // All ids below max_value clear.
  static BitSet with_max_value(std::uint32_t max_value);
  // All ids below max_value set.
  static BitSet with_max_value_and_full(std::uint32_t max_value);

  // Ids whose word lies outside the set are refused (false) and change nothing.
  bool insert(std::uint32_t id);
  bool remove(std::uint32_t id);
  bool contains(std::uint32_t id) const;
  std::uint64_t len() const { return len_; }
  std::uint32_t max_value() const { return max_value_; }
  std::size_t num_words() const { return words_.size(); }

  // Keeps only the ids also set in `other`; recounts len.
  void intersect_update(const StoredBitSet& other);
  // The first non-zero word at or after `word`, if any.
  std::optional<std::uint32_t> next_non_empty_word(std::uint32_t word) const;
  // The word itself; 0 for a word index outside the set.
  std::uint64_t word_at(std::uint32_t word) const { return word < words_.size() ? words_[word] : 0; }

  // Writes max_value and the words, then flushes the writer (it is not finished).
  IoResult<void> serialize(Writer& writer) const;
  // The serialised form as bytes.
  ByteVec to_bytes() const;

 private:
  std::vector<std::uint64_t> words_;
  std::uint64_t len_ = 0;
  std::uint32_t max_value_ = 0;
};

class StoredBitSet {
 public:
  StoredBitSet() = default;
  // Splits off the 4-byte max_value; fewer than 4 bytes ("mid > len") or a words part that
  // is not a whole number of words is refused as invalid data.
  static IoResult<StoredBitSet> open(OwnedBytes bytes);

  std::uint32_t max_value() const { return max_value_; }
  const OwnedBytes& data() const { return data_; }
  std::size_t num_words() const { return data_.size() / 8; }
  std::uint64_t word_at(std::size_t word) const;
  // Byte-wise test; an id past the data is not contained.
  bool contains(std::uint32_t id) const;
  // Number of set bits of the stored words (below max_value).
  std::uint64_t count() const;
  // The ids set in both; sets of different size are refused.
  static IoResult<StoredBitSet> intersect(const StoredBitSet& a, const StoredBitSet& b);

  // Ascending iteration over the set ids below max_value.
  class Iterator {
   public:
    explicit Iterator(const StoredBitSet& set) : set_(&set) {}
    std::optional<std::uint32_t> next();
    // Skips n ids; returns the next id after them (like nth).
    std::optional<std::uint32_t> nth(std::size_t n);

   private:
    const StoredBitSet* set_;
    std::size_t word_index_ = 0;
    std::uint64_t current_ = 0;
    bool loaded_ = false;
  };
  Iterator iter() const { return Iterator(*this); }
  std::vector<std::uint32_t> to_vector() const;

 private:
  OwnedBytes data_;
  std::uint32_t max_value_ = 0;
};

}  // namespace lumidex::common
