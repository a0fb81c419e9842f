/*
 * Turns pattern text into the syntax tree that the program compiler consumes. The pattern is first
 * decoded from UTF-8 into scalars, with each scalar's byte offset kept for error messages. A
 * recursive-descent `Parser` then reads alternations, concatenations, repetitions, groups, classes
 * and escapes, carrying the active flags by value into each group. Classes are kept as sorted,
 * merged scalar ranges built by `canonical_ranges`. Case-insensitive mode widens literals and
 * classes with `case_fold`, whose table of case pairs is built once from the C library's
 * wide-character case functions.
 */
#include "lumidex-fst/regex/regex_syntax.hpp"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "lumidex-fst/utf8.hpp"

namespace lumidex::fst::regex {
namespace {

constexpr char32_t kMaxScalar = 0x10FFFF;
// Bounds the depth of groups, repetitions and nested classes, which keeps the recursive descent's
// call depth fixed.
constexpr std::uint32_t kNestLimit = 250;

struct Flags {
  bool case_insensitive = false;
  bool multi_line = false;
  bool dot_all = false;
  bool swap_greed = false;
  bool unicode = true;
  bool verbose = false;
};

// Binary search over sorted, disjoint ranges. upper_bound finds the first range starting after c,
// so only the range before it can hold c. For {'a','f'},{'x','z'} and c = 'c', the first range is
// checked and contains it.
bool contains(const std::vector<ScalarRange>& rs, char32_t c) {
  auto it = std::upper_bound(rs.begin(), rs.end(), c,
                             [](char32_t v, const ScalarRange& r) { return v < r.lo; });
  return it != rs.begin() && std::prev(it)->hi >= c;
}

// Pairs of scalar values that are simple case variants of each other, built once.
const std::vector<std::pair<char32_t, char32_t>>& case_edges() {
  // Built on first use; a function-local static is initialized once, even with concurrent callers.
  // Each scalar up to 0x1FFFF, surrogates excepted, contributes (c, lower(c)) and (c, upper(c))
  // when those differ. If the locale cannot be created, only ASCII letters are paired.
  static const std::vector<std::pair<char32_t, char32_t>> edges = [] {
    std::vector<std::pair<char32_t, char32_t>> out;
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    for (char32_t c = 0; c <= 0x1FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      char32_t l = c, u = c;
      if (loc) {
        l = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
        u = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
      } else if (c < 128) {
        if (c >= 'A' && c <= 'Z') l = c + 32;
        if (c >= 'a' && c <= 'z') u = c - 32;
      }
      if (l != c) out.emplace_back(c, l);
      if (u != c) out.emplace_back(c, u);
    }
    if (loc) freelocale(loc);
    return out;
  }();
  return edges;
}

// Each pass adds any case variant of a member that is not yet a member, then canonicalizes. A
// variant can have variants of its own, so up to four passes run, ending early when a pass adds
// nothing. For {'a','a'}, the first pass adds 'A' and the second adds nothing.
std::vector<ScalarRange> case_fold(std::vector<ScalarRange> rs) {
  const auto& edges = case_edges();
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<ScalarRange> add;
    for (const auto& [a, b] : edges) {
      bool ia = contains(rs, a), ib = contains(rs, b);
      if (ia && !ib) add.push_back({b, b});
      if (ib && !ia) add.push_back({a, a});
    }
    if (add.empty()) break;
    rs.insert(rs.end(), add.begin(), add.end());
    rs = canonical_ranges(std::move(rs));
  }
  return rs;
}

std::vector<ScalarRange> complement(const std::vector<ScalarRange>& rs) {
  std::vector<ScalarRange> out;
  char32_t next = 0;
  for (const auto& r : rs) {
    if (r.lo > next) out.push_back({next, r.lo - 1});
    next = r.hi + 1;
  }
  if (next <= kMaxScalar) out.push_back({next, kMaxScalar});
  return canonical_ranges(std::move(out));
}

// `chars_` holds the decoded pattern and `offsets_` the byte offset of each scalar, plus one final
// entry for the pattern length. `i_` is the current index into both.
class Parser {
 public:
  explicit Parser(std::string_view pattern) : text_(pattern) {}

  // Invalid UTF-8 anywhere fails the parse before any syntax is read.
  tl::expected<Node, std::string> run() {
    std::size_t pos = 0;
    auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text_.data()),
                                               text_.size());
    while (pos < bytes.size()) {
      std::size_t at = pos;
      auto c = decode_utf8(bytes, pos);
      if (!c) return tl::unexpected(std::string("regex parse error: pattern is not valid UTF-8"));
      chars_.push_back(*c);
      offsets_.push_back(at);
    }
    offsets_.push_back(text_.size());
    Flags flags;
    auto node = parse_body(flags, 0, false);
    if (!node) return node;
    return node;
  }

 private:
  // Reports the byte offset of the current scalar. At the end of input this is the pattern length,
  // taken from the extra entry in `offsets_`.
  tl::unexpected<std::string> error(const std::string& what) const {
    return tl::unexpected("regex parse error: " + what + " (at offset " +
                          std::to_string(offsets_[std::min(i_, chars_.size())]) + ")");
  }
  bool at_end() const { return i_ >= chars_.size(); }
  // Past the end it gives 0xFFFFFFFF, which is above every scalar value, so comparisons with any
  // pattern character fail there.
  char32_t peek(std::size_t ahead = 0) const {
    return i_ + ahead < chars_.size() ? chars_[i_ + ahead] : 0xFFFFFFFF;
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  static bool is_space(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  // In verbose mode, skips whitespace and '#' comments. A comment stops before its newline, which
  // the next iteration skips as whitespace.
  void skip_verbose(const Flags& flags) {
    if (!flags.verbose) return;
    while (!at_end()) {
      if (is_space(peek())) {
        ++i_;
      } else if (peek() == '#') {
        while (!at_end() && peek() != '\n') ++i_;
      } else {
        break;
      }
    }
  }

  // With Unicode off the node becomes a ByteClass, which the compiler refuses.
  static Node make_class(std::vector<ScalarRange> rs, const Flags& flags) {
    Node n;
    n.kind = flags.unicode ? Node::Kind::Class : Node::Kind::ByteClass;
    n.ranges = canonical_ranges(std::move(rs));
    return n;
  }

  // Under case-insensitive mode, a character with case variants becomes a class: 'a' becomes
  // {'A','a'}. A character whose fold is only itself, such as '1', stays a Literal holding its
  // UTF-8 bytes.
  Node literal_node(char32_t c, const Flags& flags) const {
    if (flags.case_insensitive) {
      auto folded = case_fold({{c, c}});
      if (folded.size() != 1 || folded[0].lo != folded[0].hi) return make_class(std::move(folded), flags);
    }
    Node n;
    n.kind = Node::Kind::Literal;
    append_utf8(n.literal, c);
    return n;
  }

  // `items` collects the current concatenation, and `branches` holds the alternatives already
  // split off at '|'. A ')' is left for the caller to consume. `flags` is a reference, so a
  // flags-only group changes flags for the rest of this body. For "ab|c" the result is
  // Alternation[Concat[a, b], c]. An empty alternative, as in "a|", becomes an Empty node.
  tl::expected<Node, std::string> parse_body(Flags& flags, std::uint32_t depth, bool in_group) {
    std::vector<Node> branches;
    std::vector<Node> items;
    auto close_concat = [&]() {
      Node c;
      if (items.empty()) {
        c.kind = Node::Kind::Empty;
      } else if (items.size() == 1) {
        c = std::move(items[0]);
      } else {
        c.kind = Node::Kind::Concat;
        c.subs = std::move(items);
      }
      items.clear();
      branches.push_back(std::move(c));
    };
    for (;;) {
      skip_verbose(flags);
      if (at_end()) {
        if (in_group) return error("unclosed group");
        break;
      }
      char32_t c = peek();
      if (c == ')') {
        if (!in_group) return error("unopened group");
        break;
      }
      if (c == '|') {
        ++i_;
        close_concat();
        continue;
      }
      // The operator wraps only the last item, so "ab*" repeats just 'b'. In "a**" the second
      // operator wraps the first Repetition again.
      if (c == '*' || c == '+' || c == '?' || c == '{') {
        if (items.empty()) return error("repetition operator missing expression");
        auto rep = parse_repetition(flags, std::move(items.back()), depth);
        if (!rep) return tl::unexpected(rep.error());
        items.back() = std::move(*rep);
        continue;
      }
      auto atom = parse_atom(flags, depth);
      if (!atom) return tl::unexpected(atom.error());
      if (*atom) items.push_back(std::move(**atom));
    }
    close_concat();
    if (branches.size() == 1) return std::move(branches[0]);
    Node alt;
    alt.kind = Node::Kind::Alternation;
    alt.subs = std::move(branches);
    return alt;
  }

  // Reads decimal digits into 64 bits and fails once the value passes 0xFFFFFFFF, so the
  // multiplication cannot overflow. At least one digit is required.
  tl::expected<std::uint32_t, std::string> parse_count() {
    std::uint64_t v = 0;
    std::size_t digits = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      v = v * 10 + (peek() - '0');
      if (v > 0xFFFFFFFFULL) return error("repetition count too large");
      ++i_;
      ++digits;
    }
    if (digits == 0) return error("invalid repetition count");
    return static_cast<std::uint32_t>(v);
  }

  // '*' and '+' set only the minimum, and '?' gives 0..1. "{n}" sets both bounds to n. "{n,}"
  // leaves max empty, which the compiler treats as unbounded. "{n,m}" requires m >= n.
  tl::expected<Node, std::string> parse_repetition(const Flags& flags, Node sub, std::uint32_t depth) {
    if (depth + 1 > kNestLimit) return error("exceeds the nest limit");
    Node rep;
    rep.kind = Node::Kind::Repetition;
    char32_t c = peek();
    ++i_;
    if (c == '*') {
      rep.min = 0;
    } else if (c == '+') {
      rep.min = 1;
    } else if (c == '?') {
      rep.min = 0;
      rep.max = 1;
    } else {
      skip_verbose(flags);
      auto lo = parse_count();
      if (!lo) return tl::unexpected(lo.error());
      rep.min = *lo;
      skip_verbose(flags);
      if (eat(',')) {
        skip_verbose(flags);
        if (peek() == '}') {
          rep.max.reset();
        } else {
          auto hi = parse_count();
          if (!hi) return tl::unexpected(hi.error());
          rep.max = *hi;
        }
      } else {
        rep.max = rep.min;
      }
      skip_verbose(flags);
      if (!eat('}')) return error("unclosed counted repetition");
      if (rep.max && *rep.max < rep.min) return error("invalid repetition count range");
    }
    // A trailing '?' makes the repetition lazy, and the U flag swaps the meaning. The compiler
    // refuses lazy repetitions, so "a*?" fails while "(?U)a*?" compiles.
    bool greedy = true;
    if (eat('?')) greedy = false;
    rep.greedy = flags.swap_greed ? !greedy : greedy;
    rep.subs.push_back(std::move(sub));
    return rep;
  }

  // A group, class, escape or literal; none for a flags-only group.
  tl::expected<std::optional<Node>, std::string> parse_atom(Flags& flags, std::uint32_t depth) {
    char32_t c = peek();
    switch (c) {
      case '(':
        return parse_group(flags, depth);
      case '[': {
        ++i_;
        auto rs = parse_class(flags, depth + 1);
        if (!rs) return tl::unexpected(rs.error());
        return make_class(std::move(*rs), flags);
      }
      // Without the s flag, '.' excludes only '\n'.
      case '.': {
        ++i_;
        std::vector<ScalarRange> rs;
        if (flags.dot_all) {
          rs = {{0, kMaxScalar}};
        } else {
          rs = {{0, '\n' - 1}, {'\n' + 1, kMaxScalar}};
        }
        return make_class(std::move(rs), flags);
      }
      // Anchors become Look nodes, which the compiler refuses.
      case '^':
      case '$': {
        ++i_;
        Node n;
        n.kind = Node::Kind::Look;
        return n;
      }
      case '\\': {
        ++i_;
        auto e = parse_escape(flags, false);
        if (!e) return tl::unexpected(e.error());
        return std::move(*e);
      }
      // Any other scalar, including an unmatched ']' or '}', is a literal.
      default:
        ++i_;
        return literal_node(c, flags);
    }
  }

  static bool set_flag(Flags& f, char32_t c, bool on) {
    switch (c) {
      case 'i': f.case_insensitive = on; return true;
      case 'm': f.multi_line = on; return true;
      case 's': f.dot_all = on; return true;
      case 'U': f.swap_greed = on; return true;
      case 'u': f.unicode = on; return true;
      case 'x': f.verbose = on; return true;
      default: return false;
    }
  }

  // The body is parsed with a copy of the flags, so flag changes inside the group never reach the
  // enclosing body. Group names are checked and then dropped; the Group node carries no name.
  tl::expected<std::optional<Node>, std::string> parse_group(Flags& flags, std::uint32_t depth) {
    if (depth + 1 > kNestLimit) return error("exceeds the nest limit");
    ++i_;  // '('
    Flags inner = flags;
    if (eat('?')) {
      if (peek() == 'P' && peek(1) == '<') {
        i_ += 2;
        if (auto r = parse_group_name(); !r) return tl::unexpected(r.error());
      } else if (peek() == '<') {
        ++i_;
        if (auto r = parse_group_name(); !r) return tl::unexpected(r.error());
      } else {
        // Flags before '-' are switched on and flags after it off, so "(?i-s:x)" parses x
        // case-insensitively, with '.' excluding newline. A second '-', or a '-' followed by no
        // flag, is an error.
        bool on = true;
        bool any = false;
        bool negation_seen = false;
        for (;;) {
          if (at_end()) return error("unclosed group");
          char32_t f = peek();
          if (f == ':' || f == ')') break;
          if (f == '-') {
            if (negation_seen) return error("repeated negation in flags");
            negation_seen = true;
            on = false;
            ++i_;
            continue;
          }
          if (!set_flag(inner, f, on)) return error("unrecognized flag");
          any = true;
          ++i_;
        }
        if (negation_seen && !any) return error("dangling flag negation operator");
        // "(?i)" has no body: its flags replace the enclosing body's flags and no node is
        // produced.
        if (eat(')')) {
          flags = inner;  // flags apply to the rest of the enclosing group
          return std::optional<Node>{};
        }
        // The flag loop stops only at ':' or ')', and ')' was handled above, so this skips ':'.
        ++i_;  // ':'
      }
    }
    auto body = parse_body(inner, depth + 1, true);
    if (!body) return tl::unexpected(body.error());
    if (!eat(')')) return error("unclosed group");
    Node g;
    g.kind = Node::Kind::Group;
    g.subs.push_back(std::move(*body));
    return g;
  }

  // Accepts letters, digits, '_', '.', '[' and ']' up to '>'. The name must not be empty.
  tl::expected<void, std::string> parse_group_name() {
    std::size_t n = 0;
    while (!at_end() && peek() != '>') {
      char32_t c = peek();
      bool ok = c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                (c >= 'A' && c <= 'Z') || c == '.' || c == '[' || c == ']';
      if (!ok) return error("invalid capture group character");
      ++i_;
      ++n;
    }
    if (n == 0) return error("empty capture group name");
    if (!eat('>')) return error("unclosed capture group name");
    return {};
  }

  // The braced form reads any number of hex digits up to 32 bits; for example "{1F600}" gives
  // 0x1F600. Otherwise exactly `fixed` digits must follow, as in "\x41". The caller checks whether
  // the value is a scalar.
  tl::expected<char32_t, std::string> parse_hex(std::size_t fixed) {
    std::uint64_t v = 0;
    auto digit = [](char32_t c) -> int {
      if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
      if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
      if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
      return -1;
    };
    if (eat('{')) {
      std::size_t n = 0;
      while (!at_end() && peek() != '}') {
        int d = digit(peek());
        if (d < 0) return error("invalid hexadecimal digit");
        v = v * 16 + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFULL) return error("invalid Unicode scalar value");
        ++i_;
        ++n;
      }
      if (!eat('}')) return error("unclosed hexadecimal literal");
      if (n == 0) return error("empty hexadecimal literal");
    } else {
      for (std::size_t k = 0; k < fixed; ++k) {
        int d = at_end() ? -1 : digit(peek());
        if (d < 0) return error("invalid hexadecimal digit");
        v = v * 16 + static_cast<unsigned>(d);
        ++i_;
      }
    }
    return static_cast<char32_t>(v);
  }

  // These sets are ASCII only. An uppercase escape gets the same set, and the caller complements
  // it. The space set holds tab, line feed, form feed, carriage return and space.
  static std::vector<ScalarRange> perl_class(char32_t c) {
    switch (c) {
      case 'd': case 'D': return {{'0', '9'}};
      case 's': case 'S': return {{'\t', '\n'}, {'\f', '\r'}, {' ', ' '}};
      default: return {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    }
  }

  // After a backslash. In a class, look-around escapes are errors; a result that is a single
  // character comes back as a Literal node (its `min` holds the scalar value).
  tl::expected<std::optional<Node>, std::string> parse_escape(const Flags& flags, bool in_class) {
    if (at_end()) return error("incomplete escape sequence");
    char32_t c = peek();
    ++i_;
    // With Unicode off, a value in 0x80..0xFF becomes a ByteClass, which the compiler refuses.
    // Otherwise, values above 0x10FFFF and surrogates are errors. Outside a class the value
    // becomes a literal node, case-folded when that flag is on.
    auto scalar = [&](char32_t v) -> tl::expected<std::optional<Node>, std::string> {
      if (!flags.unicode && v >= 0x80 && v <= 0xFF) {
        Node n;
        n.kind = Node::Kind::ByteClass;
        return n;
      }
      if (v > kMaxScalar || (v >= 0xD800 && v <= 0xDFFF)) return error("invalid Unicode scalar value");
      Node n = in_class ? Node{} : literal_node(v, flags);
      if (in_class) {
        n.kind = Node::Kind::Literal;
        n.min = v;
      }
      return n;
    };
    switch (c) {
      case 'a': return scalar(0x07);
      case 'f': return scalar(0x0C);
      case 't': return scalar('\t');
      case 'n': return scalar('\n');
      case 'r': return scalar('\r');
      case 'v': return scalar(0x0B);
      case 'x': {
        auto v = parse_hex(2);
        if (!v) return tl::unexpected(v.error());
        return scalar(*v);
      }
      case 'u': {
        auto v = parse_hex(4);
        if (!v) return tl::unexpected(v.error());
        return scalar(*v);
      }
      case 'U': {
        auto v = parse_hex(8);
        if (!v) return tl::unexpected(v.error());
        return scalar(*v);
      }
      // Inside a class, the caller merges these ranges into the class being built.
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W': {
        auto rs = canonical_ranges(perl_class(c));
        bool negated = c == 'D' || c == 'S' || c == 'W';
        if (negated) rs = complement(rs);
        return make_class(std::move(rs), flags);
      }
      case 'b': case 'B': case 'A': case 'z': case '<': case '>': {
        if (in_class) return error("unrecognized escape sequence");
        Node n;
        n.kind = Node::Kind::Look;
        return n;
      }
      case 'p': case 'P':
        return error("Unicode property classes are not supported");
      default:
        break;
    }
    // Escaped punctuation stands for itself; an escaped space does so only in verbose mode. Any
    // other escaped character is an error.
    const bool meta = c == '\\' || c == '.' || c == '+' || c == '*' || c == '?' || c == '(' ||
                      c == ')' || c == '|' || c == '[' || c == ']' || c == '{' || c == '}' ||
                      c == '^' || c == '$' || c == '#' || c == '&' || c == '-' || c == '~' ||
                      (c == ' ' && flags.verbose);
    if (meta) return scalar(c);
    return error("unrecognized escape sequence");
  }

  bool parse_ascii_class(std::vector<ScalarRange>& out) {
    // At "[:"; leaves the position unchanged when this is not an ASCII class.
    static const std::pair<std::string_view, std::vector<ScalarRange>> kClasses[] = {
        {"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
        {"alpha", {{'A', 'Z'}, {'a', 'z'}}},
        {"ascii", {{0, 0x7F}}},
        {"blank", {{'\t', '\t'}, {' ', ' '}}},
        {"cntrl", {{0, 0x1F}, {0x7F, 0x7F}}},
        {"digit", {{'0', '9'}}},
        {"graph", {{'!', '~'}}},
        {"lower", {{'a', 'z'}}},
        {"print", {{' ', '~'}}},
        {"punct", {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}}},
        {"space", {{'\t', '\r'}, {' ', ' '}}},
        {"upper", {{'A', 'Z'}}},
        {"word", {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}},
        {"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
    };
    // For "[:^digit:]", `j` starts after "[:", sees '^' and reads the lowercase name "digit",
    // which must be followed by ":]". The complement of 0..9 is then added, and `i_` moves past
    // ":]".
    std::size_t j = i_ + 2;
    bool negated = false;
    if (j < chars_.size() && chars_[j] == '^') {
      negated = true;
      ++j;
    }
    std::string name;
    while (j < chars_.size() && chars_[j] >= 'a' && chars_[j] <= 'z') name.push_back(static_cast<char>(chars_[j++]));
    if (j + 1 >= chars_.size() || chars_[j] != ':' || chars_[j + 1] != ']') return false;
    for (const auto& [n, rs] : kClasses) {
      if (n == name) {
        auto v = canonical_ranges(rs);
        if (negated) v = complement(v);
        out.insert(out.end(), v.begin(), v.end());
        i_ = j + 2;
        return true;
      }
    }
    return false;
  }

  // After '['. Gives the class's scalar ranges, folded and negated as asked.
  tl::expected<std::vector<ScalarRange>, std::string> parse_class(const Flags& flags, std::uint32_t depth) {
    // Each nesting level of a class counts against the depth limit.
    if (depth > kNestLimit) return error("exceeds the nest limit");
    const bool negated = eat('^');
    std::vector<ScalarRange> rs;
    bool first = true;
    bool byte_class = false;
    for (;;) {
      if (flags.verbose) {
        while (!at_end() && is_space(peek())) ++i_;
      }
      if (at_end()) return error("unclosed character class");
      char32_t c = peek();
      // A ']' that comes first, as in "[]a]" or "[^]a]", is a member rather than the end of the
      // class.
      if (c == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      if (c == '[') {
        // "[:" tries an ASCII class first. Otherwise '[' opens a nested class whose members are
        // added, which makes a union.
        if (peek(1) == ':' && parse_ascii_class(rs)) continue;
        ++i_;
        auto nested = parse_class(flags, depth + 1);
        if (!nested) return nested;
        rs.insert(rs.end(), nested->begin(), nested->end());
        continue;
      }
      if ((c == '&' || c == '-' || c == '~') && peek(1) == c) {
        return error("character class set operations are not supported");
      }
      auto lo = parse_class_atom(flags, rs, byte_class);
      if (!lo) return tl::unexpected(lo.error());
      if (!*lo) continue;  // a class escape, already added
      char32_t hi = **lo;
      // A '-' forms a range unless ']' or the end follows it, so "[a-]" holds 'a' and '-'. Both
      // ends must be single characters, so "[a-\d]" is an error. A reversed range such as "[z-a]"
      // is also an error.
      if (peek() == '-' && peek(1) != ']' && peek(1) != 0xFFFFFFFF) {
        ++i_;
        auto h = parse_class_atom(flags, rs, byte_class);
        if (!h) return tl::unexpected(h.error());
        if (!*h) return error("invalid character class range");
        hi = **h;
        if (hi < **lo) return error("invalid character class range");
      }
      rs.push_back({**lo, hi});
    }
    // Folding happens before negation, so "(?i)[^a]" excludes both 'a' and 'A'.
    rs = canonical_ranges(std::move(rs));
    if (flags.case_insensitive) rs = case_fold(std::move(rs));
    if (negated) rs = complement(rs);
    return rs;
  }

  // One member of a class: a character (returned) or a class escape (added to `rs`).
  tl::expected<std::optional<char32_t>, std::string> parse_class_atom(const Flags& flags,
                                                                      std::vector<ScalarRange>& rs,
                                                                      bool& byte_class) {
    char32_t c = peek();
    ++i_;
    if (c != '\\') return std::optional<char32_t>{c};
    auto e = parse_escape(flags, true);
    if (!e) return tl::unexpected(e.error());
    Node& n = **e;
    if (n.kind == Node::Kind::Literal) return std::optional<char32_t>{static_cast<char32_t>(n.min)};
    if (n.kind == Node::Kind::ByteClass) {
      byte_class = true;
      // A byte literal inside a class: keep its value so the class is still well formed;
      // compilation refuses the whole class because Unicode mode is off.
      return std::optional<char32_t>{0x80};
    }
    rs.insert(rs.end(), n.ranges.begin(), n.ranges.end());
    return std::optional<char32_t>{};
  }

  std::string_view text_;
  std::vector<char32_t> chars_;
  std::vector<std::size_t> offsets_;
  std::size_t i_ = 0;
};

}  // namespace

// Produces sorted ranges that neither overlap nor touch. Reversed ends are swapped, values are
// clamped to 0x10FFFF, the surrogate block is cut out, and overlapping or touching ranges are
// merged. For {'z','a'}, {'b','c'}, {'0','9'} the result is {'0','9'}, {'a','z'}.
std::vector<ScalarRange> canonical_ranges(std::vector<ScalarRange> rs) {
  std::vector<ScalarRange> cut;
  cut.reserve(rs.size() + 1);
  for (auto r : rs) {
    if (r.lo > r.hi) std::swap(r.lo, r.hi);
    // Clamping keeps hi at most 0x10FFFF, so hi + 1 in the merge step cannot overflow.
    if (r.hi > kMaxScalar) r.hi = kMaxScalar;
    if (r.lo > kMaxScalar) continue;
    if (r.lo <= 0xDFFF && r.hi >= 0xD800) {
      if (r.lo < 0xD800) cut.push_back({r.lo, 0xD7FF});
      if (r.hi > 0xDFFF) cut.push_back({0xE000, r.hi});
    } else {
      cut.push_back(r);
    }
  }
  std::sort(cut.begin(), cut.end(), [](const ScalarRange& a, const ScalarRange& b) { return a.lo < b.lo; });
  std::vector<ScalarRange> out;
  for (const auto& r : cut) {
    // Touching ranges such as {'a','c'} and {'d','f'} merge into {'a','f'}.
    if (!out.empty() && r.lo <= out.back().hi + 1 && !(out.back().hi == 0xD7FF && r.lo == 0xE000)) {
      out.back().hi = std::max(out.back().hi, r.hi);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// Each call uses a fresh Parser, so no state carries over between patterns.
tl::expected<Node, std::string> parse_pattern(std::string_view pattern) {
  return Parser(pattern).run();
}

}  // namespace lumidex::fst::regex
