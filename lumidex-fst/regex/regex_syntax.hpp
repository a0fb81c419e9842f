// The pattern parser of the transducer regex: turns pattern text into a syntax tree of
// literals, Unicode classes, repetitions, groups, concatenations and alternations. Byte
// classes and look-around assertions are kept as nodes so that compilation can refuse them.
// Syntax: the usual Perl-style operators; flags i, m, s, U, u, x; classes with ranges,
// negation, nesting, ASCII classes ([:alpha:]) and \d \s \w (ASCII, as in the rest of the
// system's regular expressions); escapes \a \f \t \n \r \v \xHH \x{H..} \uHHHH \u{..}
// \UHHHHHHHH \U{..}. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace lumidex::fst::regex {

struct ScalarRange {
  char32_t lo;
  char32_t hi;
  bool operator==(const ScalarRange&) const = default;
};

struct Node {
  enum class Kind { Empty, Literal, Class, ByteClass, Look, Repetition, Group, Concat, Alternation };
  Kind kind = Kind::Empty;
  std::string literal;               // Literal: UTF-8 bytes
  std::vector<ScalarRange> ranges;   // Class: sorted, disjoint, no surrogates
  std::uint32_t min = 0;             // Repetition
  std::optional<std::uint32_t> max;  // Repetition
  bool greedy = true;                // Repetition
  std::vector<Node> subs;            // Repetition and Group: one; Concat, Alternation: many
};

// Parses a pattern; the error is the parser's message.
tl::expected<Node, std::string> parse_pattern(std::string_view pattern);

// Sorts and merges ranges, dropping surrogates.
std::vector<ScalarRange> canonical_ranges(std::vector<ScalarRange> ranges);

}  // namespace lumidex::fst::regex
