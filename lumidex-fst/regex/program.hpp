// The instruction program of the transducer regex (Match, Jump, Split, Range over bytes) and
// its compiler from the syntax tree, with the UTF-8 split of Unicode scalar ranges into byte
// ranges. Programs are plain data; compilation is a pure function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "lumidex-fst/regex/regex_syntax.hpp"

namespace lumidex::fst::regex {

struct Inst {
  enum class Op : std::uint8_t { Match, Jump, Split, Range };
  Op op = Op::Match;
  std::uint32_t a = 0;  // Jump target, Split first target, Range low byte
  std::uint32_t b = 0;  // Split second target, Range high byte

  // "Match", "JUMP t", "SPLIT x, y", "RANGE 61-7A".
  std::string debug() const;
};

using Program = std::vector<Inst>;

// Each instruction counts this many bytes against the size limit.
inline constexpr std::size_t kInstBytes = 24;

enum class CompileErrorKind { TooLarge, Lazy, Look, ByteClass };

struct CompileError {
  CompileErrorKind kind;
};

tl::expected<Program, CompileError> compile_program(const Node& root, std::size_t size_limit);

// The byte-range sequences whose UTF-8 encodings cover exactly the scalar values lo..hi,
// in increasing order. Each sequence holds 1 to 4 (low, high) byte pairs.
struct Utf8Sequence {
  std::uint8_t len = 0;
  std::uint8_t lo[4] = {};
  std::uint8_t hi[4] = {};
};
std::vector<Utf8Sequence> utf8_sequences(char32_t lo, char32_t hi);

}  // namespace lumidex::fst::regex
