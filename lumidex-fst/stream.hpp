// `FstStream<A>`: walks a transducer in increasing key order and yields the keys that lie
// within a lower and an upper bound and that the automaton `A` accepts, with their outputs.
// Generic over the automaton kind (no dynamic dispatch per key byte). A stream belongs to one
// thread; it keeps the transducer bytes alive and borrows the automaton, which must outlive it.
// Damaged transducer bytes end the stream with a `Corrupted` error instead of a wild read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "lumidex-fst/automaton.hpp"
#include "lumidex-fst/fst.hpp"
#include "lumidex-fst/stream_bound.hpp"

namespace lumidex::fst {

// One key of a stream; the key views the stream's buffer and is valid until the next call.
struct StreamItem {
  Bytes key;
  std::uint64_t output = 0;
};

using StreamNext = tl::expected<std::optional<StreamItem>, FstError>;

// A key stream behind a dynamic interface (what the stream union takes).
class KeyStream {
 public:
  virtual ~KeyStream() = default;
  virtual StreamNext next() = 0;
};

template <typename A>
class FstStream final : public KeyStream {
 public:
  using State = typename A::State;

  FstStream(const Fst& fst, const A& automaton, StreamBound lower = {}, StreamBound upper = {});

  StreamNext next() override;

 private:
  struct Frame {
    std::uint32_t index;
    std::uint64_t output;
    FstNode node;
    State state;
    bool done;
  };

  void position(const StreamBound& lower);
  bool fail(FstError e);

  Fst fst_;
  FstView view_;
  const A* aut_;
  StreamBound upper_;
  std::optional<std::uint64_t> empty_output_;
  std::vector<Frame> stack_;
  ByteVec key_;
  std::optional<FstError> error_;
  bool ended_ = false;
};

template <typename A>
FstStream<A> fst_stream_open(const Fst& fst, const A& automaton, StreamBound lower = {},
                             StreamBound upper = {}) {
  return FstStream<A>(fst, automaton, std::move(lower), std::move(upper));
}

// A stream over every key within the bounds, boxed for the stream union.
std::unique_ptr<KeyStream> fst_stream_boxed(const Fst& fst, StreamBound lower = {},
                                            StreamBound upper = {});

extern template class FstStream<AlwaysMatch>;
extern template class FstStream<TermSetAutomaton>;
extern template class FstStream<LevenshteinDfa>;

}  // namespace lumidex::fst
