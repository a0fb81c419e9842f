// `Regex`: a byte DFA built from a regular-expression pattern for walking transducers. The
// pattern is parsed, compiled into a Range/Split/Jump program and turned into at most 1000
// DFA states up front, so matching one byte is one table lookup. Patterns always match whole
// keys (look-around is refused). Immutable once built; share between threads freely.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lumidex-fst/regex/program.hpp"
#include "lumidex-fst/stream.hpp"

namespace lumidex::fst {

enum class RegexErrorKind { Syntax, TooLarge, TooManyStates, Lazy, LookAround, ByteClass };

struct RegexError {
  RegexErrorKind kind = RegexErrorKind::Syntax;
  std::string message;
};

class Regex {
 public:
  static constexpr std::uint32_t kMaxStates = 1000;
  static constexpr std::size_t kQuerySizeLimit = 10 * 1024 * 1024;
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;
  using State = std::uint32_t;

  static tl::expected<Regex, RegexError> build(std::string_view pattern,
                                               std::size_t size_limit = kQuerySizeLimit);

  // Automaton operations for transducer streams.
  State start() const { return 0; }
  bool is_match(State s) const { return s != kAbsent && states_[s].is_match; }
  bool can_match(State s) const { return s != kAbsent; }
  State accept(State s, std::uint8_t b) const { return s == kAbsent ? kAbsent : states_[s].next[b]; }

  // Whether the whole key is accepted.
  bool matches(std::span<const std::uint8_t> key) const;
  bool matches(std::string_view key) const {
    return matches({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  }

  const std::string& pattern() const { return pattern_; }
  std::size_t num_states() const { return states_.size(); }
  const regex::Program& program() const { return program_; }
  std::string debug() const;

 private:
  struct DfaState {
    std::vector<std::uint32_t> insts;
    std::array<std::uint32_t, 256> next;
    bool is_match = false;
  };

  std::string pattern_;
  regex::Program program_;
  std::vector<DfaState> states_;

  friend class DfaBuilder;
};

extern template class FstStream<Regex>;

}  // namespace lumidex::fst
