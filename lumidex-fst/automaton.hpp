// The automaton kinds a transducer stream walks with: none (every key), the term-set
// transducer, and the Levenshtein DFA of fuzzy queries. (`Regex` is the fourth kind; it lives
// in lumidex-fst/regex.hpp.) Each kind offers start, is_match, can_match and accept
// over its own small state type. Automata are immutable; share them between streams freely.
#pragma once

#include <cstdint>
#include <vector>

#include "lumidex-fst/fst.hpp"

namespace lumidex::fst {

// Accepts every key.
struct AlwaysMatch {
  struct State {};
  State start() const { return {}; }
  bool is_match(State) const { return true; }
  bool can_match(State) const { return true; }
  State accept(State s, std::uint8_t) const { return s; }
};

// The keys of an in-memory set transducer; a state is an address of the set, or absent.
class TermSetAutomaton {
 public:
  static constexpr std::uint64_t kAbsent = ~std::uint64_t{0};
  using State = std::uint64_t;

  explicit TermSetAutomaton(Fst set) : set_(std::move(set)) {}

  State start() const { return set_.root_address(); }
  bool is_match(State s) const;
  bool can_match(State s) const { return s != kAbsent; }
  State accept(State s, std::uint8_t b) const;

 private:
  Fst set_;
};

// A Levenshtein DFA over bytes, built by the fuzzy term query: 256 transitions per state and
// a distance record per state. State 0 is dead: no key through it can match.
struct LevenshteinDistance {
  std::uint8_t kind = 1;  // 0: exact distance (a match), 1: a lower bound
  std::uint8_t distance = 0;
};

class LevenshteinDfa {
 public:
  using State = std::uint32_t;

  LevenshteinDfa(std::uint32_t initial, std::vector<std::uint32_t> transitions,
                 std::vector<LevenshteinDistance> distances)
      : initial_(initial), transitions_(std::move(transitions)), distances_(std::move(distances)) {}

  std::uint32_t num_states() const { return static_cast<std::uint32_t>(distances_.size()); }
  LevenshteinDistance distance(State s) const {
    return s < distances_.size() ? distances_[s] : LevenshteinDistance{};
  }
  State transition(State s, std::uint8_t b) const {
    std::size_t i = std::size_t{s} * 256 + b;
    return i < transitions_.size() ? transitions_[i] : 0;
  }

  State start() const { return initial_; }
  bool is_match(State s) const { return distance(s).kind == 0; }
  bool can_match(State s) const { return s != 0; }
  State accept(State s, std::uint8_t b) const { return transition(s, b); }

 private:
  std::uint32_t initial_;
  std::vector<std::uint32_t> transitions_;
  std::vector<LevenshteinDistance> distances_;
};

}  // namespace lumidex::fst
