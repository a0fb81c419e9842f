// `FstUnion`: merges ordered key streams into one ordered stream in which every key comes
// out once, with the (stream index, output) pairs of the streams that hold it, smallest
// output first. The union owns its streams; it belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "lumidex-fst/stream.hpp"

namespace lumidex::fst {

struct IndexedValue {
  std::size_t index = 0;
  std::uint64_t value = 0;
  bool operator==(const IndexedValue&) const = default;
};

struct UnionItem {
  Bytes key;
  const std::vector<IndexedValue>* values = nullptr;
};

using UnionNext = tl::expected<std::optional<UnionItem>, FstError>;

class FstUnion {
 public:
  class Builder {
   public:
    // Adds a stream; its index is the number of streams added before it.
    void push(std::unique_ptr<KeyStream> stream) { streams_.push_back(std::move(stream)); }
    // Reads every stream's first key; a stream failing here fails the union.
    tl::expected<FstUnion, FstError> build() &&;

   private:
    std::vector<std::unique_ptr<KeyStream>> streams_;
  };

  // The next key and its values, valid until the following call; or the end.
  UnionNext next();

 private:
  struct Slot {
    std::size_t index = 0;
    ByteVec key;
    std::uint64_t output = 0;
  };

  // Loads the slot's next pair; false at the end of its stream.
  tl::expected<bool, FstError> refill(Slot& slot);
  void heap_push(Slot slot);
  Slot heap_pop();
  static bool less(const Slot& a, const Slot& b);

  std::vector<std::unique_ptr<KeyStream>> streams_;
  std::vector<Slot> heap_;
  std::optional<Slot> returned_;
  std::vector<IndexedValue> values_;
};

}  // namespace lumidex::fst
