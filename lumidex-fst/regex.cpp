/*
 * Builds the byte DFA behind `Regex`. The pattern is parsed and compiled into an instruction
 * program. `DfaBuilder` then determinizes that program by subset construction: each DFA state
 * stands for the Range and Match instructions reachable without consuming a byte. Every state gets
 * a full 256-entry transition table, so `matches` and the stream operations cost one table lookup
 * per byte.
 */
#include "lumidex-fst/regex.hpp"

#include <cstdio>
#include <unordered_map>

namespace lumidex::fst {
namespace {

// Constant-time membership and clearing over positions 0..n-1, keeping insertion order.
class SparseSet {
 public:
  // Both arrays are sized to the program length, so every inserted position must be below n. Stale
  // slots in `sparse_` are rejected by `contains`, which checks them against `dense_` and the
  // current size.
  explicit SparseSet(std::size_t n) : dense_(n), sparse_(n) {}
  bool contains(std::uint32_t v) const {
    std::uint32_t slot = sparse_[v];
    return slot < size_ && dense_[slot] == v;
  }
  void insert(std::uint32_t v) {
    dense_[size_] = v;
    sparse_[v] = static_cast<std::uint32_t>(size_);
    ++size_;
  }
  // Clearing only resets the count; old entries then fail the `slot < size_` test in `contains`.
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  std::uint32_t operator[](std::size_t i) const { return dense_[i]; }

 private:
  std::vector<std::uint32_t> dense_;
  std::vector<std::uint32_t> sparse_;
  std::size_t size_ = 0;
};

// 64-bit FNV-1a over the instruction positions, so equal keys find the same DFA state in `cache_`.
struct VecHash {
  std::size_t operator()(const std::vector<std::uint32_t>& v) const {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::uint32_t x : v) h = (h ^ x) * 0x100000001b3ULL;
    return static_cast<std::size_t>(h);
  }
};

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

}  // namespace

class DfaBuilder {
 public:
  using Inst = regex::Inst;

  explicit DfaBuilder(Regex& re) : re_(re), work_(re.program_.size()), closure_(re.program_.size()) {}

  // The start state is created first on an empty state list, so it gets id 0, which is what
  // `start()` returns. States are explored depth-first, and `queued` keeps each state from being
  // pushed twice.
  tl::expected<void, RegexError> run() {
    closure_.clear();
    add_closure(closure_, 0);
    const std::uint32_t start = state_for(closure_);
    std::vector<std::uint32_t> stack{start};
    std::vector<bool> queued;
    while (!stack.empty()) {
      const std::uint32_t s = stack.back();
      stack.pop_back();
      // For byte b, the successor is the closure of p + 1 for every Range in the state whose
      // bounds contain b. A successor with no Range or Match position becomes kAbsent, the dead
      // state.
      for (int b = 0; b < 256; ++b) {
        work_.clear();
        // The state's list may move while states are appended: index it freshly.
        for (std::size_t k = 0; k < re_.states_[s].insts.size(); ++k) {
          const std::uint32_t p = re_.states_[s].insts[k];
          const Inst& in = re_.program_[p];
          if (in.op == Inst::Op::Range && in.a <= static_cast<std::uint32_t>(b) &&
              static_cast<std::uint32_t>(b) <= in.b) {
            add_closure(work_, p + 1);
          }
        }
        const std::uint32_t next = state_for(work_);
        re_.states_[s].next[b] = next;
        if (next != Regex::kAbsent) {
          if (queued.size() <= next) queued.resize(next + 1, false);
          if (!queued[next]) {
            queued[next] = true;
            stack.push_back(next);
          }
        }
        // Checked after every byte, so construction fails as soon as the state count passes
        // kMaxStates.
        if (re_.states_.size() > Regex::kMaxStates) {
          return tl::unexpected(RegexError{RegexErrorKind::TooManyStates,
                                           "Compiled regex exceeds size limit of 1000 states"});
        }
      }
    }
    return {};
  }

 private:
  // Adds pos and every position reachable from it through Jump and Split edges. A position already
  // in the set ends that path, which stops loops such as a star's Jump back to its Split.
  // Positions past the program end are ignored.
  void add_closure(SparseSet& set, std::uint32_t pos) {
    stack_.clear();
    stack_.push_back(pos);
    while (!stack_.empty()) {
      std::uint32_t p = stack_.back();
      stack_.pop_back();
      for (;;) {
        if (p >= re_.program_.size() || set.contains(p)) break;
        set.insert(p);
        const Inst& in = re_.program_[p];
        if (in.op == Inst::Op::Jump) {
          p = in.a;
        } else if (in.op == Inst::Op::Split) {
          stack_.push_back(in.b);
          p = in.a;
        } else {
          break;
        }
      }
    }
  }

  // The key keeps only Range and Match positions, in set order, because Jump and Split never
  // affect later transitions. Closures that differ only in those positions share one state.
  std::uint32_t state_for(const SparseSet& set) {
    key_.clear();
    bool is_match = false;
    for (std::size_t i = 0; i < set.size(); ++i) {
      const std::uint32_t p = set[i];
      const Inst& in = re_.program_[p];
      if (in.op == Inst::Op::Range || in.op == Inst::Op::Match) key_.push_back(p);
      if (in.op == Inst::Op::Match) is_match = true;
    }
    if (key_.empty()) return Regex::kAbsent;
    auto it = cache_.find(key_);
    if (it != cache_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(re_.states_.size());
    Regex::DfaState st;
    st.insts = key_;
    st.next.fill(Regex::kAbsent);
    st.is_match = is_match;
    re_.states_.push_back(std::move(st));
    cache_.emplace(key_, id);
    return id;
  }

  Regex& re_;
  SparseSet work_;
  SparseSet closure_;
  std::vector<std::uint32_t> stack_;
  std::vector<std::uint32_t> key_;
  std::unordered_map<std::vector<std::uint32_t>, std::uint32_t, VecHash> cache_;
};

// Compile errors are mapped to RegexError kinds with fixed messages; only a program that compiled
// goes on to DFA construction.
tl::expected<Regex, RegexError> Regex::build(std::string_view pattern, std::size_t size_limit) {
  auto tree = regex::parse_pattern(pattern);
  if (!tree) return tl::unexpected(RegexError{RegexErrorKind::Syntax, tree.error()});
  auto prog = regex::compile_program(*tree, size_limit);
  if (!prog) {
    switch (prog.error().kind) {
      case regex::CompileErrorKind::TooLarge:
        return tl::unexpected(RegexError{
            RegexErrorKind::TooLarge,
            "Compiled regex exceeds size limit of " + std::to_string(size_limit) + " bytes"});
      case regex::CompileErrorKind::Lazy:
        return tl::unexpected(RegexError{RegexErrorKind::Lazy,
                                         "Lazy reptition operators such as '+?' are not allowed."});
      case regex::CompileErrorKind::Look:
        return tl::unexpected(RegexError{
            RegexErrorKind::LookAround, "Empty match operators are not allowed (hopefully temporary)."});
      case regex::CompileErrorKind::ByteClass:
        return tl::unexpected(RegexError{RegexErrorKind::ByteClass, "Byte literals are not allowed."});
    }
  }
  Regex re;
  re.pattern_ = std::string(pattern);
  re.program_ = std::move(*prog);
  DfaBuilder builder(re);
  if (auto r = builder.run(); !r) return tl::unexpected(r.error());
  return re;
}

// Stops at the first byte that reaches the dead state. An empty key is accepted only when the
// start state is a match state.
bool Regex::matches(std::span<const std::uint8_t> key) const {
  State s = start();
  for (std::uint8_t b : key) {
    s = accept(s, b);
    if (s == kAbsent) return false;
  }
  return is_match(s);
}

// Instructions are listed by position. Each state line starts with '*' for a match state and lists
// its key positions. It is followed by every byte with a live successor, in hex.
std::string Regex::debug() const {
  std::string out = "Regex(" + quoted(pattern_) + ")\n";
  for (std::size_t i = 0; i < program_.size(); ++i) {
    out += std::to_string(i) + ": " + program_[i].debug() + "\n";
  }
  out += "------------\n";
  for (std::size_t s = 0; s < states_.size(); ++s) {
    const DfaState& st = states_[s];
    out += st.is_match ? "* " : "  ";
    out += "S" + std::to_string(s) + ": (";
    for (std::size_t k = 0; k < st.insts.size(); ++k) {
      if (k) out += ", ";
      out += std::to_string(st.insts[k]);
    }
    out += ")\n";
    for (int b = 0; b < 256; ++b) {
      if (st.next[b] == kAbsent) continue;
      char buf[32];
      std::snprintf(buf, sizeof buf, "    %02X => S%u\n", b, st.next[b]);
      out += buf;
    }
  }
  return out;
}

}  // namespace lumidex::fst
