/*
 * Merges streams with a binary min-heap of slots, one per stream that still has a pair, ordered by
 * key and then by output. build reads each stream's first pair. next first refills the slot handed
 * out on the previous call, then pops the smallest slot and every slot with the same key,
 * collecting their pairs and refilling the others at once. The first slot waits in returned_, so
 * the returned key stays valid until the following call. Stream errors are passed straight on.
 */
#include "lumidex-fst/union.hpp"

#include <utility>

namespace lumidex::fst {

// Equal keys fall back to output, so within one key the smaller output pops first.
bool FstUnion::less(const Slot& a, const Slot& b) {
  int c = compare_bytes(a.key, b.key);
  if (c != 0) return c < 0;
  return a.output < b.output;
}

void FstUnion::heap_push(Slot slot) {
  heap_.push_back(std::move(slot));
  std::size_t i = heap_.size() - 1;
  while (i > 0) {
    std::size_t parent = (i - 1) / 2;
    if (!less(heap_[i], heap_[parent])) break;
    std::swap(heap_[i], heap_[parent]);
    i = parent;
  }
}

// Must only be called on a non-empty heap. The last slot moves to the root and sinks toward the
// smaller child until neither child is less.
FstUnion::Slot FstUnion::heap_pop() {
  Slot top = std::move(heap_.front());
  Slot last = std::move(heap_.back());
  heap_.pop_back();
  if (!heap_.empty()) {
    heap_[0] = std::move(last);
    std::size_t i = 0;
    const std::size_t n = heap_.size();
    for (;;) {
      std::size_t l = 2 * i + 1;
      std::size_t r = l + 1;
      std::size_t m = i;
      if (l < n && less(heap_[l], heap_[m])) m = l;
      if (r < n && less(heap_[r], heap_[m])) m = r;
      if (m == i) break;
      std::swap(heap_[i], heap_[m]);
      i = m;
    }
  }
  return top;
}

// Copies the key into the slot's own vector, so the slot keeps it after the stream moves on.
tl::expected<bool, FstError> FstUnion::refill(Slot& slot) {
  auto item = streams_[slot.index]->next();
  if (!item) return tl::unexpected(item.error());
  if (!*item) return false;
  slot.key.assign((*item)->key.begin(), (*item)->key.end());
  slot.output = (*item)->output;
  return true;
}

tl::expected<FstUnion, FstError> FstUnion::Builder::build() && {
  FstUnion u;
  u.streams_ = std::move(streams_);
  for (std::size_t i = 0; i < u.streams_.size(); ++i) {
    Slot slot;
    slot.index = i;
    // Reserving space spares early regrowth for short keys; refill reuses this vector.
    slot.key.reserve(64);
    auto loaded = u.refill(slot);
    if (!loaded) return tl::unexpected(loaded.error());
    if (*loaded) u.heap_push(std::move(slot));
  }
  return u;
}

UnionNext FstUnion::next() {
  if (returned_) {
    Slot slot = std::move(*returned_);
    returned_.reset();
    auto loaded = refill(slot);
    if (!loaded) return tl::unexpected(loaded.error());
    if (*loaded) heap_push(std::move(slot));
  }
  if (heap_.empty()) return std::optional<UnionItem>{};
  Slot first = heap_pop();
  values_.clear();
  values_.push_back({first.index, first.output});
  // Slots with equal keys reach the top one after another, because the heap orders by key first.
  while (!heap_.empty() && compare_bytes(heap_.front().key, first.key) == 0) {
    Slot same = heap_pop();
    values_.push_back({same.index, same.output});
    auto loaded = refill(same);
    if (!loaded) return tl::unexpected(loaded.error());
    if (*loaded) heap_push(std::move(same));
  }
  returned_ = std::move(first);
  return UnionItem{Bytes{returned_->key.data(), returned_->key.size()}, &values_};
}

}  // namespace lumidex::fst
