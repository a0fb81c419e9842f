/*
 * Instantiates the stream template for each automaton kind and wraps an unfiltered stream behind
 * KeyStream, owning its own match-everything automaton.
 */
#include "lumidex-fst/stream.hpp"

#include "lumidex-fst/regex.hpp"
#include "lumidex-fst/stream_impl.hpp"

namespace lumidex::fst {

template class FstStream<AlwaysMatch>;
template class FstStream<TermSetAutomaton>;
template class FstStream<LevenshteinDfa>;
template class FstStream<Regex>;

namespace {

// Owns the automaton of an unfiltered stream so the boxed stream stands alone.
class BoxedStream final : public KeyStream {
 public:
  BoxedStream(const Fst& fst, StreamBound lower, StreamBound upper)
      : stream_(fst, automaton_, std::move(lower), std::move(upper)) {}
  StreamNext next() override { return stream_.next(); }

 private:
  // Declared before stream_ so it is built first: the stream's constructor already asks it for a
  // start state. Heap allocation keeps its address fixed for the borrowed pointer.
  AlwaysMatch automaton_;
  FstStream<AlwaysMatch> stream_;
};

}  // namespace

std::unique_ptr<KeyStream> fst_stream_boxed(const Fst& fst, StreamBound lower, StreamBound upper) {
  return std::make_unique<BoxedStream>(fst, std::move(lower), std::move(upper));
}

}  // namespace lumidex::fst
