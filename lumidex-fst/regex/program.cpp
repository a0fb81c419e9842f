/*
 * Compiles a parsed regex tree into a flat byte program. Literals become one Range per UTF-8 byte.
 * Character classes go through `utf8_sequences` and become alternations of byte-range sequences.
 * Alternation and repetition are laid out with Split and Jump instructions, whose targets are
 * patched once the later code is placed. The size is checked against the byte limit as nodes are
 * emitted, and `compile_program` ends the program with one Match.
 */
#include "lumidex-fst/regex/program.hpp"

#include <cstdio>
#include <cstdlib>

#include "lumidex-fst/utf8.hpp"

namespace lumidex::fst::regex {

std::string Inst::debug() const {
  char buf[48];
  switch (op) {
    case Op::Match:
      return "Match";
    case Op::Jump:
      std::snprintf(buf, sizeof buf, "JUMP %u", a);
      return buf;
    case Op::Split:
      std::snprintf(buf, sizeof buf, "SPLIT %u, %u", a, b);
      return buf;
    case Op::Range:
      std::snprintf(buf, sizeof buf, "RANGE %X-%X", a, b);
      return buf;
  }
  return {};
}

// Works from a stack of scalar sub-ranges and splits each one until its members share an encoding
// length and every byte position covers a contiguous byte range. Each split pushes the upper half
// first, so the lower half is finished first and the output stays in increasing order.
std::vector<Utf8Sequence> utf8_sequences(char32_t lo, char32_t hi) {
  std::vector<Utf8Sequence> out;
  std::vector<std::pair<char32_t, char32_t>> todo{{lo, hi}};
  while (!todo.empty()) {
    auto [s, e] = todo.back();
    todo.pop_back();
    bool split = false;
    // Surrogates have no encoding.
    if (s <= 0xDFFF && e >= 0xD800) {
      if (e > 0xDFFF) todo.push_back({0xE000, e});
      if (s < 0xD800) todo.push_back({s, 0xD7FF});
      continue;
    }
    // One encoding length per sub-range.
    for (char32_t max : {char32_t{0x7F}, char32_t{0x7FF}, char32_t{0xFFFF}}) {
      // For example, 0x41..0x800 crosses 0x7F and splits into 0x41..0x7F and 0x80..0x800. The
      // second part later splits again at 0x7FF.
      if (s <= max && max < e) {
        todo.push_back({max + 1, e});
        todo.push_back({s, max});
        split = true;
        break;
      }
    }
    if (split) continue;
    if (e <= 0x7F) {
      Utf8Sequence q;
      q.len = 1;
      q.lo[0] = static_cast<std::uint8_t>(s);
      q.hi[0] = static_cast<std::uint8_t>(e);
      out.push_back(q);
      continue;
    }
    // Align the sub-range so that every continuation byte spans a full or a single range.
    for (int i = 1; i < 4; ++i) {
      const char32_t m = (char32_t{1} << (6 * i)) - 1;
      // Example: 0x85..0x150 first splits into 0x85..0xBF and 0xC0..0x150. The second part then
      // splits into 0xC0..0x13F and 0x140..0x150. In each piece, every continuation byte runs over
      // one value or the whole 0x80..0xBF.
      if ((s & ~m) != (e & ~m)) {
        if ((s & m) != 0) {
          todo.push_back({(s | m) + 1, e});
          todo.push_back({s, s | m});
          split = true;
          break;
        }
        if ((e & m) != m) {
          todo.push_back({e & ~m, e});
          todo.push_back({s, (e & ~m) - 1});
          split = true;
          break;
        }
      }
    }
    if (split) continue;
    // After alignment, encoding both ends gives the low and high bound at each byte position. For
    // 0x80..0x7FF this is C2..DF followed by 80..BF.
    std::uint8_t a[4], b[4];
    std::size_t n = encode_utf8(s, a);
    encode_utf8(e, b);
    Utf8Sequence q;
    q.len = static_cast<std::uint8_t>(n);
    for (std::size_t k = 0; k < n; ++k) {
      q.lo[k] = a[k];
      q.hi[k] = b[k];
    }
    out.push_back(q);
  }
  return out;
}

namespace {

class Compiler {
 public:
  explicit Compiler(std::size_t limit) : limit_(limit) {}

  // Emits n at the end of the program, then checks the limit, so a program that is too large fails
  // right after the node that made it so.
  tl::expected<void, CompileError> node(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Empty:
        break;
      case Node::Kind::Literal:
        for (unsigned char c : n.literal) emit({Inst::Op::Range, c, c});
        break;
      case Node::Kind::Class:
        if (auto r = klass(n.ranges); !r) return r;
        break;
      case Node::Kind::ByteClass:
        return tl::unexpected(CompileError{CompileErrorKind::ByteClass});
      case Node::Kind::Look:
        return tl::unexpected(CompileError{CompileErrorKind::Look});
      case Node::Kind::Repetition:
        if (auto r = repetition(n); !r) return r;
        break;
      case Node::Kind::Group:
        if (auto r = node(n.subs[0]); !r) return r;
        break;
      case Node::Kind::Concat:
        for (const auto& s : n.subs) {
          if (auto r = node(s); !r) return r;
        }
        break;
      // Each branch but the last sits behind a Split. The Split's first target is the branch and
      // its second is the next guard. Each guarded branch ends in a Jump, which is patched to the
      // end once the last branch is placed.
      case Node::Kind::Alternation: {
        if (n.subs.empty()) return {};
        std::vector<std::size_t> jumps;
        for (std::size_t i = 0; i + 1 < n.subs.size(); ++i) {
          const std::size_t split = emit({Inst::Op::Split, 0, 0});
          prog_[split].a = static_cast<std::uint32_t>(split + 1);
          if (auto r = node(n.subs[i]); !r) return r;
          jumps.push_back(emit({Inst::Op::Jump, 0, 0}));
          patch_split_second(split, prog_.size());
        }
        if (auto r = node(n.subs.back()); !r) return r;
        for (std::size_t j : jumps) patch_jump(j, prog_.size());
        break;
      }
    }
    return check_size();
  }

  // Appends the one Match, which is the program's only accepting point.
  Program take() {
    prog_.push_back({Inst::Op::Match, 0, 0});
    return std::move(prog_);
  }

 private:
  std::size_t emit(Inst i) {
    prog_.push_back(i);
    return prog_.size() - 1;
  }
  // A kind mismatch means an internal index is wrong, so the process aborts instead of writing a
  // bad target.
  void patch_split_second(std::size_t at, std::size_t target) {
    if (prog_[at].op != Inst::Op::Split) {
      std::fputs("BUG: Invalid split index.\n", stderr);
      std::abort();
    }
    prog_[at].b = static_cast<std::uint32_t>(target);
  }
  void patch_jump(std::size_t at, std::size_t target) {
    if (prog_[at].op != Inst::Op::Jump) {
      std::fputs("BUG: Invalid jump index.\n", stderr);
      std::abort();
    }
    prog_[at].a = static_cast<std::uint32_t>(target);
  }
  // Example: with a limit of 240 bytes, ten instructions pass and an eleventh fails.
  tl::expected<void, CompileError> check_size() const {
    if (prog_.size() * kInstBytes > limit_) return tl::unexpected(CompileError{CompileErrorKind::TooLarge});
    return {};
  }

  // An alternation of the ranges, each an alternation of its UTF-8 sequences.
  tl::expected<void, CompileError> klass(const std::vector<ScalarRange>& ranges) {
    if (ranges.empty()) {
      // A class without members matches nothing: a byte range that no byte is in.
      emit({Inst::Op::Range, 0xFF, 0x00});
      return {};
    }
    // Inner Jumps are patched to the end of their range's code. Outer Jumps are patched to the end
    // of the whole class once it is placed.
    std::vector<std::size_t> jumps;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const bool last = i + 1 == ranges.size();
      std::size_t split = 0;
      if (!last) {
        split = emit({Inst::Op::Split, 0, 0});
        prog_[split].a = static_cast<std::uint32_t>(split + 1);
      }
      auto seqs = utf8_sequences(ranges[i].lo, ranges[i].hi);
      std::vector<std::size_t> inner;
      for (std::size_t k = 0; k < seqs.size(); ++k) {
        const bool inner_last = k + 1 == seqs.size();
        std::size_t s2 = 0;
        if (!inner_last) {
          s2 = emit({Inst::Op::Split, 0, 0});
          prog_[s2].a = static_cast<std::uint32_t>(s2 + 1);
        }
        for (std::uint8_t b = 0; b < seqs[k].len; ++b) emit({Inst::Op::Range, seqs[k].lo[b], seqs[k].hi[b]});
        if (!inner_last) {
          inner.push_back(emit({Inst::Op::Jump, 0, 0}));
          patch_split_second(s2, prog_.size());
        }
      }
      for (std::size_t j : inner) patch_jump(j, prog_.size());
      if (!last) {
        jumps.push_back(emit({Inst::Op::Jump, 0, 0}));
        patch_split_second(split, prog_.size());
      }
      if (auto r = check_size(); !r) return r;
    }
    for (std::size_t j : jumps) patch_jump(j, prog_.size());
    return {};
  }

  // The minimum is emitted as that many copies of sub. With no maximum, a loop follows: Split,
  // sub, and a Jump back to the Split, whose second target leaves the loop. A bounded maximum adds
  // max - min optional copies, each behind a Split whose second target is the end. For a{1,3} the
  // program is a, Split, a, Split, a.
  tl::expected<void, CompileError> repetition(const Node& n) {
    if (!n.greedy) return tl::unexpected(CompileError{CompileErrorKind::Lazy});
    const Node& sub = n.subs[0];
    for (std::uint32_t k = 0; k < n.min; ++k) {
      const std::size_t before = prog_.size();
      if (auto r = node(sub); !r) return r;
      // A sub-expression that emits nothing emits nothing every time.
      if (prog_.size() == before) break;
    }
    if (!n.max) {
      const std::size_t loop = emit({Inst::Op::Split, 0, 0});
      prog_[loop].a = static_cast<std::uint32_t>(loop + 1);
      if (auto r = node(sub); !r) return r;
      emit({Inst::Op::Jump, static_cast<std::uint32_t>(loop), 0});
      patch_split_second(loop, prog_.size());
      return {};
    }
    std::vector<std::size_t> splits;
    for (std::uint32_t k = n.min; k < *n.max; ++k) {
      const std::size_t split = emit({Inst::Op::Split, 0, 0});
      prog_[split].a = static_cast<std::uint32_t>(split + 1);
      splits.push_back(split);
      if (auto r = node(sub); !r) return r;
    }
    for (std::size_t s : splits) patch_split_second(s, prog_.size());
    return {};
  }

  std::size_t limit_;
  Program prog_;
};

}  // namespace

// Compilation stops at the first error, and the Match is appended only to a program that compiled.
tl::expected<Program, CompileError> compile_program(const Node& root, std::size_t size_limit) {
  Compiler c(size_limit);
  if (auto r = c.node(root); !r) return tl::unexpected(r.error());
  return c.take();
}

}  // namespace lumidex::fst::regex
