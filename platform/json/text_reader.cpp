/*
 * Reads JSON text one value at a time as a decoder asks for it, moving `index_` forward through a
 * `string_view` without copying more than the strings it returns. `next_key` sets `colon_pending_`
 * and `value_pending_`, and the next read clears them through `prepare_value`, which checks the
 * `:`; `next_key` and `end_object` skip a member value that was never read. `begin_object` and
 * `begin_array` push a `Frame` on `frames_` and spend one unit of the `remaining_depth_` nesting
 * budget, which the `end_*` and `close_*_after_error` methods pop and restore. Error places come
 * from a byte offset turned into line and column. Whole values are built into a `Node` or a
 * `boost::json::value` through `scan_tree`, and `skip` discards a value with an explicit bracket
 * stack instead of recursion.
 */
#include "platform/json/text_reader.hpp"

#include <charconv>
#include <limits>

#include <boost/json/value.hpp>

#include "platform/json/messages.hpp"
#include "platform/text/utf8.hpp"

namespace platform::json {

namespace {

// Messages shared by several scanners, so each end-of-input case reports the same words wherever
// it is found.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kControl = "control character (\\u0000-\\u001F) found while parsing a string";

// Takes an `int` so that `peek_byte`'s -1 for end of text can be passed straight in; -1 fails both
// bounds.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15 for a hex digit of either case and -1 for any other byte; callers treat a negative
// result as an invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number text that a double cannot hold is too large (else too small).
bool magnitude_too_large(std::string_view text) {
  // Decimal exponent of the first significant digit.
  std::size_t i = text.front() == '-' ? 1 : 0;
  // `position` counts digits only, so `point` is the number of digits before the decimal point and
  // `first` is the index of the first nonzero digit. Together with the exponent they give the
  // decimal order of the value.
  long point = 0;
  long first = 0;
  bool seen_point = false;
  bool found = false;
  long position = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      seen_point = true;
      point = position;
      continue;
    }
    if (!found && text[i] != '0') {
      found = true;
      first = position;
    }
    ++position;
  }
  // Without a `.` every digit is in the integer part, so the point sits after the last digit.
  if (!seen_point) point = position;
  long exp = 0;
  if (i < text.size()) {
    ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // Growth stops at 100000 so that a very long exponent cannot overflow `long`; the sign is
      // applied afterwards.
      if (exp < 100000) exp = exp * 10 + (text[i] - '0');
    }
    if (neg) exp = -exp;
  }
  // Only zeros means a zero value, which is reported as too small rather than too large.
  if (!found) return false;
  // The value lies in [10^(s-1), 10^s) with s = (point - first) + exp, so s > 0 means a magnitude
  // of at least 1. Example: "1e400" gives 1 - 0 + 400 = 401, too large; "0.0012e-400" gives 1 - 3
  // - 400 = -402, too small.
  return (point - first) + exp > 0;
}

}  // namespace

TextReader::TextReader(std::string_view text) : text_(text) {}

// Bytes are widened as unsigned, so 0x80 to 0xFF come out as 128 to 255 and -1 can only mean end
// of text.
int TextReader::peek_byte() const {
  return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
}

// Only JSON's four white-space bytes are skipped. Any other byte, including other Unicode spaces,
// ends the run.
void TextReader::skip_whitespace() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++index_;
  }
}

Error TextReader::error_at(std::size_t index, std::string message, ErrorCategory category) const {
  Error e;
  e.message = std::move(message);
  e.category = category;
  e.line = 1;
  e.column = 0;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  return e;
}

Error TextReader::error_here(std::string message, ErrorCategory category) const {
  return error_at(index_, std::move(message), category);
}

// Places the error one byte past `index_`, so the byte that was looked at but not consumed is
// counted. The position is clamped to the text size, so at the end of the text it points at the
// end. For "x" this gives column 1.
Error TextReader::error_peek(std::string message, ErrorCategory category) const {
  return error_at(std::min(index_ + 1, text_.size()), std::move(message), category);
}

// Errors raised by decoders carry no place. They get the current read position here, and the
// decoder's path is kept.
Error TextReader::locate(Error e) {
  if (e.has_position()) return e;
  Error placed = error_here(std::move(e.message), e.category);
  placed.path = std::move(e.path);
  return placed;
}

// Must run before every value read. It clears `value_pending_` because a value is now being
// consumed, and if a key was just returned it consumes the `:` that separates the key from this
// value, skipping white space first.
Status TextReader::prepare_value() {
  value_pending_ = false;
  if (!colon_pending_) return {};
  colon_pending_ = false;
  skip_whitespace();
  const int c = peek_byte();
  if (c == ':') {
    ++index_;
    return {};
  }
  if (c < 0) return fail(error_peek(kEofObject, ErrorCategory::Eof));
  return fail(error_peek("expected `:`", ErrorCategory::Syntax));
}

Status TextReader::finish() {
  skip_whitespace();
  if (index_ < text_.size()) return fail(error_peek("trailing characters", ErrorCategory::Syntax));
  return {};
}

// Decrements before the test. Starting from 128, 127 nested containers are accepted and the 128th
// fails. Each successful call is matched by `leave`.
Status TextReader::enter() {
  if (--remaining_depth_ == 0) return fail(error_peek("recursion limit exceeded", ErrorCategory::Syntax));
  return {};
}

void TextReader::leave() { ++remaining_depth_; }

// Matches the rest of a literal after its first byte has been consumed. The mismatching byte is
// consumed before the error, so the column counts it.
Status TextReader::scan_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return fail(error_here(kEofValue, ErrorCategory::Eof));
    const char c = text_[index_++];
    if (c != expected) return fail(error_here("expected ident", ErrorCategory::Syntax));
  }
  return {};
}

// Expects `index_` just past the opening quote and leaves it just past the closing one. Plain
// bytes are not copied one by one: the run from `run` up to each backslash or the closing quote is
// appended in bulk, with decoded escapes in between.
Result<std::string> TextReader::scan_string() {
  std::string out;
  std::size_t run = index_;
  // Reads exactly four hex digits into a code unit. If fewer than four bytes remain, it jumps to
  // the end so the EOF error points there. Bad digits still consume all four bytes, so the error
  // lands after the escape.
  auto decode_hex = [this]() -> Result<char32_t> {
    if (text_.size() - index_ < 4) {
      index_ = text_.size();
      return fail(error_here(kEofString, ErrorCategory::Eof));
    }
    char32_t v = 0;
    bool ok = true;
    for (int j = 0; j < 4; ++j) {
      const int h = hex_value(text_[index_ + static_cast<std::size_t>(j)]);
      if (h < 0) ok = false;
      v = (v << 4) | static_cast<char32_t>(h < 0 ? 0 : h);
    }
    index_ += 4;
    if (!ok) return fail(error_here("invalid escape", ErrorCategory::Syntax));
    return v;
  };
  for (;;) {
    if (index_ >= text_.size()) return fail(error_here(kEofString, ErrorCategory::Eof));
    const auto c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      out.append(text_.data() + run, index_ - run);
      ++index_;
      // Raw bytes are copied without checks, so the whole decoded string is validated once here.
      // The error is placed after the closing quote.
      if (!text::is_valid_utf8(out)) return fail(error_here("invalid unicode code point", ErrorCategory::Syntax));
      return out;
    }
    // JSON strings may not hold raw bytes below 0x20; the offending byte is counted in the error
    // place.
    if (c < 0x20) {
      ++index_;
      return fail(error_here(kControl, ErrorCategory::Syntax));
    }
    if (c != '\\') {
      ++index_;
      continue;
    }
    // Flushes the plain run that ends at this backslash before the escape's own bytes are handled.
    out.append(text_.data() + run, index_ - run);
    ++index_;
    if (index_ >= text_.size()) return fail(error_here(kEofString, ErrorCategory::Eof));
    const char e = text_[index_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto n = decode_hex();
        if (!n) return fail(std::move(n.error()));
        char32_t cp = *n;
        // A code unit in DC00 to DFFF can only end a surrogate pair, so it cannot appear first.
        if (cp >= 0xdc00 && cp <= 0xdfff)
          return fail(error_here("lone leading surrogate in hex escape", ErrorCategory::Syntax));
        if (cp >= 0xd800 && cp <= 0xdbff) {
          if (index_ >= text_.size()) return fail(error_here(kEofString, ErrorCategory::Eof));
          if (text_[index_] != '\\') {
            ++index_;
            return fail(error_here("unexpected end of hex escape", ErrorCategory::Syntax));
          }
          ++index_;
          if (index_ >= text_.size()) return fail(error_here(kEofString, ErrorCategory::Eof));
          if (text_[index_] != 'u') {
            ++index_;
            return fail(error_here("unexpected end of hex escape", ErrorCategory::Syntax));
          }
          ++index_;
          auto n2 = decode_hex();
          if (!n2) return fail(std::move(n2.error()));
          if (*n2 < 0xdc00 || *n2 > 0xdfff)
            return fail(error_here("lone leading surrogate in hex escape", ErrorCategory::Syntax));
          // Combines the pair into one code point. Example: D83D and DE00 give (0x3D << 10 |
          // 0x200) + 0x10000 = 0x1F600.
          cp = (((cp - 0xd800) << 10) | (*n2 - 0xdc00)) + 0x10000;
        }
        text::append_utf8(out, cp);  // a scalar value: surrogates were paired above
        break;
      }
      default: return fail(error_here("invalid escape", ErrorCategory::Syntax));
    }
    // The next plain run starts after the escape just decoded.
    run = index_;
  }
}

// Follows the JSON number grammar. Integer digits are accumulated into a `uint64_t` until one more
// would overflow. A fraction, an exponent or an overflow makes the number a float, and a float is
// parsed again from the whole text with `std::from_chars`.
Result<Number> TextReader::scan_number() {
  const std::size_t start = index_;
  bool positive = true;
  if (peek_byte() == '-') {
    ++index_;
    positive = false;
  }
  if (index_ >= text_.size()) return fail(error_here(kEofValue, ErrorCategory::Eof));
  const char first = text_[index_++];
  std::uint64_t significand = 0;
  bool is_float = false;
  // A leading zero must stand alone in the integer part, so "0" and "0.5" pass and "01" fails.
  if (first == '0') {
    if (is_digit(peek_byte())) return fail(error_peek("invalid number", ErrorCategory::Syntax));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(peek_byte())) {
      const auto digit = static_cast<std::uint64_t>(peek_byte() - '0');
      // significand * 10 + digit fits exactly when significand <= (max - digit) / 10. Example:
      // "18446744073709551616" reaches 1844674407370955161 with digit 6 against a limit of
      // 1844674407370955160, so it becomes a float. Later digits are still consumed but no longer
      // added.
      if (!is_float && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) is_float = true;
      if (!is_float) significand = significand * 10 + digit;
      ++index_;
    }
  } else {
    return fail(error_here("invalid number", ErrorCategory::Syntax));
  }
  if (peek_byte() == '.') {
    is_float = true;
    ++index_;
    bool digits = false;
    while (is_digit(peek_byte())) {
      ++index_;
      digits = true;
    }
    // At least one digit must follow the `.`. "1." at the end of the text is reported as EOF, and
    // "1.x" as an invalid number.
    if (!digits) {
      if (index_ < text_.size()) return fail(error_peek("invalid number", ErrorCategory::Syntax));
      return fail(error_peek(kEofValue, ErrorCategory::Eof));
    }
  }
  if (peek_byte() == 'e' || peek_byte() == 'E') {
    is_float = true;
    ++index_;
    if (peek_byte() == '+' || peek_byte() == '-') ++index_;
    if (index_ >= text_.size()) return fail(error_here(kEofValue, ErrorCategory::Eof));
    const char d = text_[index_++];
    if (!is_digit(static_cast<unsigned char>(d))) return fail(error_here("invalid number", ErrorCategory::Syntax));
    while (is_digit(peek_byte())) ++index_;
  }
  // Integers without fraction or exponent. Non-negative values stay unsigned, "-0" becomes -0.0 so
  // its sign is kept, and negatives down to -2^63 become signed (2^63 itself maps to `INT64_MIN`).
  // Anything more negative falls back to a float.
  if (!is_float) {
    if (positive) return Number::from_unsigned(significand);
    if (significand == 0) return Number::from_float(-0.0);
    if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return Number::from_signed(-static_cast<std::int64_t>(significand));
    if (significand == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
      return Number::from_signed(std::numeric_limits<std::int64_t>::min());
    return Number::from_float(-static_cast<double>(significand));
  }
  const std::string_view text = text_.substr(start, index_ - start);
  double value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out of range covers both overflow and underflow. `magnitude_too_large` tells them apart:
  // "1e400" is an error, while "-1e-400" becomes -0.0.
  if (res.ec == std::errc::result_out_of_range) {
    if (magnitude_too_large(text)) return fail(error_here("number out of range", ErrorCategory::Syntax));
    value = positive ? 0.0 : -0.0;
  }
  return Number::from_float(value);
}

// Classifies the next value by its first byte only, after consuming any pending `:`. The value
// itself is neither consumed nor validated, so a later read can still fail on it.
Result<Kind> TextReader::peek() {
  if (auto st = prepare_value(); !st) return fail(std::move(st.error()));
  skip_whitespace();
  switch (peek_byte()) {
    case -1: return fail(error_peek(kEofValue, ErrorCategory::Eof));
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (peek_byte() == '-' || is_digit(peek_byte())) return Kind::Number;
      return fail(error_peek("expected value", ErrorCategory::Syntax));
  }
}

// Consumes an offending scalar so the message can quote its value and the place lands after it.
// Arrays and objects are named without being consumed. A syntax error met while scanning the
// scalar is returned instead of the type error.
Error TextReader::invalid_type(std::string_view expected) {
  if (auto st = prepare_value(); !st) return st.error();
  skip_whitespace();
  Found found;
  const int c = peek_byte();
  if (c == 'n') {
    ++index_;
    if (auto st = scan_ident("ull"); !st) return st.error();
    found = Found::null();
  } else if (c == 't' || c == 'f') {
    ++index_;
    if (auto st = scan_ident(c == 't' ? "rue" : "alse"); !st) return st.error();
    found = Found::boolean_value(c == 't');
  } else if (c == '-' || is_digit(c)) {
    auto n = scan_number();
    if (!n) return n.error();
    switch (n->type) {
      case Number::Type::Unsigned: found = Found::unsigned_integer(n->u); break;
      case Number::Type::Signed: found = Found::signed_integer(n->i); break;
      case Number::Type::Float: found = Found::floating(n->f); break;
    }
  } else if (c == '"') {
    ++index_;
    auto s = scan_string();
    if (!s) return s.error();
    found = Found::string(*s);
  } else if (c == '[') {
    found = Found::sequence();
  } else if (c == '{') {
    found = Found::map();
  } else {
    return error_peek("expected value", ErrorCategory::Syntax);
  }
  return error_here(json::invalid_type(found, expected), ErrorCategory::Data);
}

Result<std::string> TextReader::read_string(std::string_view expected) {
  auto k = peek();
  if (!k) return fail(std::move(k.error()));
  if (*k != Kind::String) return fail(invalid_type(expected));
  // `peek` left `index_` on the opening quote, which `scan_string` expects to have been consumed.
  ++index_;
  return scan_string();
}

Result<bool> TextReader::read_bool(std::string_view expected) {
  auto k = peek();
  if (!k) return fail(std::move(k.error()));
  if (*k != Kind::Bool) return fail(invalid_type(expected));
  // `peek` guarantees that this byte is `t` or `f`.
  const bool value = text_[index_++] == 't';
  if (auto st = scan_ident(value ? "rue" : "alse"); !st) return fail(std::move(st.error()));
  return value;
}

Result<Number> TextReader::read_number(std::string_view expected) {
  auto k = peek();
  if (!k) return fail(std::move(k.error()));
  if (*k != Kind::Number) return fail(invalid_type(expected));
  return scan_number();
}

Status TextReader::read_null(std::string_view expected) {
  auto k = peek();
  if (!k) return fail(std::move(k.error()));
  if (*k != Kind::Null) return fail(invalid_type(expected));
  ++index_;
  return scan_ident("ull");
}

namespace {

// What a scanned tree is built into: the buffered Node form, or a boost::json::value.
struct NodeTree {
  using Value = Node;
  using Array = std::vector<Node>;
  using Object = std::vector<Member>;
  // Members are appended in text order, so repeated keys are all kept.
  static Node null() { return Node::null(); }
  static Node boolean(bool b) { return Node::from_bool(b); }
  static Node string(std::string s) { return Node::from_string(std::move(s)); }
  static Node number(const Number& n) { return Node::from_number(n); }
  static void push(Array& items, Node item) { items.push_back(std::move(item)); }
  static void put(Object& members, std::string key, Node value) {
    members.push_back(Member{std::move(key), std::move(value)});
  }
  static Node array(Array items) { return Node::array(std::move(items)); }
  static Node object(Object members) { return Node::object(std::move(members)); }
};

// Repeated keys: the last one wins.
struct ValueTree {
  using Value = boost::json::value;
  using Array = boost::json::array;
  using Object = boost::json::object;
  static Value null() { return Value(nullptr); }
  static Value boolean(bool b) { return Value(b); }
  static Value string(std::string s) { return Value(boost::json::string(s)); }
  // Unsigned numbers that fit in `int64_t` are stored as signed, and only larger ones stay
  // `uint64_t`. Example: 5 becomes int64 5, while 2^63 stays uint64.
  static Value number(const Number& n) {
    switch (n.type) {
      case Number::Type::Unsigned:
        if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return Value(static_cast<std::int64_t>(n.u));
        return Value(n.u);
      case Number::Type::Signed: return Value(n.i);
      case Number::Type::Float: break;
    }
    return Value(n.f);
  }
  static void push(Array& items, Value item) { items.push_back(std::move(item)); }
  static void put(Object& members, const std::string& key, Value value) {
    members.insert_or_assign(key, std::move(value));
  }
  static Value array(Array items) { return Value(std::move(items)); }
  static Value object(Object members) { return Value(std::move(members)); }
};

}  // namespace

// Builds a whole value recursively through the same `begin_`/`next_`/`end_` container methods that
// decoders use, so nesting limits and separator errors match. Recursion depth is therefore bounded
// by `enter`. The caller must already have run `prepare_value` for the top value.
template <class Tree>
Result<typename Tree::Value> TextReader::scan_tree() {
  skip_whitespace();
  const int c = peek_byte();
  switch (c) {
    case -1: return fail(error_peek(kEofValue, ErrorCategory::Eof));
    case 'n':
      ++index_;
      if (auto st = scan_ident("ull"); !st) return fail(std::move(st.error()));
      return Tree::null();
    case 't':
    case 'f':
      ++index_;
      if (auto st = scan_ident(c == 't' ? "rue" : "alse"); !st) return fail(std::move(st.error()));
      return Tree::boolean(c == 't');
    case '"': {
      ++index_;
      auto s = scan_string();
      if (!s) return fail(std::move(s.error()));
      return Tree::string(std::move(*s));
    }
    case '[': {
      if (auto st = begin_array(); !st) return fail(std::move(st.error()));
      typename Tree::Array items;
      for (;;) {
        auto more = next_element();
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        auto item = scan_tree<Tree>();
        if (!item) return fail(std::move(item.error()));
        Tree::push(items, std::move(*item));
      }
      if (auto st = end_array(); !st) return fail(std::move(st.error()));
      return Tree::array(std::move(items));
    }
    case '{': {
      if (auto st = begin_object(); !st) return fail(std::move(st.error()));
      typename Tree::Object members;
      for (;;) {
        auto key = next_key();
        if (!key) return fail(std::move(key.error()));
        if (!*key) break;
        // Consumes the `:` and clears both pending flags. Because of this, `next_key` and
        // `end_object` find nothing to skip.
        if (auto st = prepare_value(); !st) return fail(std::move(st.error()));
        auto value = scan_tree<Tree>();
        if (!value) return fail(std::move(value.error()));
        // `key` is a `Result` holding an optional, hence the double dereference.
        Tree::put(members, std::move(**key), std::move(*value));
      }
      if (auto st = end_object(); !st) return fail(std::move(st.error()));
      return Tree::object(std::move(members));
    }
    default:
      if (c == '-' || is_digit(c)) {
        auto n = scan_number();
        if (!n) return fail(std::move(n.error()));
        return Tree::number(*n);
      }
      return fail(error_peek("expected value", ErrorCategory::Syntax));
  }
}

Result<Node> TextReader::read_node() {
  if (auto st = prepare_value(); !st) return fail(std::move(st.error()));
  return scan_tree<NodeTree>();
}

Result<boost::json::value> TextReader::read_value() {
  if (auto st = prepare_value(); !st) return fail(std::move(st.error()));
  return scan_tree<ValueTree>();
}

Status TextReader::skip() {
  if (auto st = prepare_value(); !st) return st;
  // Iterative, so that no nesting depth can exhaust the stack; skipped values have no
  // nesting limit and their strings are not checked for UTF-8.
  std::vector<char> stack;
  // Checks escapes the same way `scan_string` does but copies nothing. Surrogates are not paired,
  // so any four hex digits pass.
  auto skip_string = [this]() -> Status {
    for (;;) {
      while (index_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[index_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++index_;
      }
      if (index_ >= text_.size()) return fail(error_here(kEofString, ErrorCategory::Eof));
      const auto c = static_cast<unsigned char>(text_[index_++]);
      if (c == '"') return {};
      if (c != '\\') return fail(error_here(kControl, ErrorCategory::Syntax));
      if (index_ >= text_.size()) return fail(error_here(kEofString, ErrorCategory::Eof));
      const char e = text_[index_++];
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u': {
          if (text_.size() - index_ < 4) {
            index_ = text_.size();
            return fail(error_here(kEofString, ErrorCategory::Eof));
          }
          bool ok = true;
          for (int j = 0; j < 4; ++j)
            if (hex_value(text_[index_ + static_cast<std::size_t>(j)]) < 0) ok = false;
          index_ += 4;
          if (!ok) return fail(error_here("invalid escape", ErrorCategory::Syntax));
          break;
        }
        default: return fail(error_here("invalid escape", ErrorCategory::Syntax));
      }
    }
  };
  // Checks the same grammar as `scan_number` without computing a value, so an exponent too large
  // for a double is accepted here. A bad byte is consumed before the error so the column counts
  // it.
  auto skip_number = [this]() -> Status {
    if (peek_byte() == '-') ++index_;
    const int first = peek_byte();
    if (first == '0') {
      ++index_;
      if (is_digit(peek_byte())) return fail(error_peek("invalid number", ErrorCategory::Syntax));
    } else if (first >= '1' && first <= '9') {
      ++index_;
      while (is_digit(peek_byte())) ++index_;
    } else {
      if (first >= 0) ++index_;
      return fail(error_here("invalid number", ErrorCategory::Syntax));
    }
    if (peek_byte() == '.') {
      ++index_;
      bool digits = false;
      while (is_digit(peek_byte())) {
        ++index_;
        digits = true;
      }
      if (!digits) return fail(error_peek("invalid number", ErrorCategory::Syntax));
    }
    if (peek_byte() == 'e' || peek_byte() == 'E') {
      ++index_;
      if (peek_byte() == '+' || peek_byte() == '-') ++index_;
      const int d = peek_byte();
      if (d >= 0) ++index_;
      if (!is_digit(d)) return fail(error_here("invalid number", ErrorCategory::Syntax));
      while (is_digit(peek_byte())) ++index_;
    }
    return {};
  };

  // Each pass consumes one value or one opening bracket, then handles commas and closing brackets.
  // `stack` holds the open brackets, innermost last.
  for (;;) {
    skip_whitespace();
    const int c = peek_byte();
    bool opened = false;
    switch (c) {
      case -1: return fail(error_peek(kEofValue, ErrorCategory::Eof));
      case 'n':
        ++index_;
        if (auto st = scan_ident("ull"); !st) return st;
        break;
      case 't':
        ++index_;
        if (auto st = scan_ident("rue"); !st) return st;
        break;
      case 'f':
        ++index_;
        if (auto st = scan_ident("alse"); !st) return st;
        break;
      case '"':
        ++index_;
        if (auto st = skip_string(); !st) return st;
        break;
      case '[':
      case '{':
        ++index_;
        stack.push_back(static_cast<char>(c));
        opened = true;
        break;
      default:
        if (c == '-' || is_digit(c)) {
          if (auto st = skip_number(); !st) return st;
          break;
        }
        return fail(error_peek("expected value", ErrorCategory::Syntax));
    }
    // A scalar with no open container is the whole value.
    if (stack.empty()) return {};
    // After a value (or an opening bracket): a comma, or closing brackets.
    bool accept_comma = !opened;
    for (;;) {
      skip_whitespace();
      const int d = peek_byte();
      const char frame = stack.back();
      if (d == ',' && accept_comma) {
        ++index_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++index_;
        stack.pop_back();
        if (stack.empty()) return {};
        accept_comma = true;
        continue;
      }
      if (d < 0) return fail(error_peek(frame == '[' ? kEofList : kEofObject, ErrorCategory::Eof));
      if (accept_comma)
        return fail(error_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`", ErrorCategory::Syntax));
      break;
    }
    // Inside an object, each value is preceded by a key and a `:`. Both are read here, after a `{`
    // and after each comma.
    if (stack.back() == '{') {
      skip_whitespace();
      const int k = peek_byte();
      if (k < 0) return fail(error_peek(kEofObject, ErrorCategory::Eof));
      if (k != '"') return fail(error_peek("key must be a string", ErrorCategory::Syntax));
      ++index_;
      if (auto st = skip_string(); !st) return st;
      skip_whitespace();
      const int colon = peek_byte();
      if (colon < 0) return fail(error_peek(kEofObject, ErrorCategory::Eof));
      if (colon != ':') return fail(error_peek("expected `:`", ErrorCategory::Syntax));
      ++index_;
    }
  }
}

// Accepts a variant either as a bare name string or as a one-member object whose value must be
// null, for example {"Name": null}. It returns the position of the name in `names`. A name not in
// `names` is a data error placed after the string.
Result<std::size_t> TextReader::read_variant(std::span<const std::string_view> names) {
  if (auto st = prepare_value(); !st) return fail(std::move(st.error()));
  skip_whitespace();
  auto identifier = [&]() -> Result<std::size_t> {
    auto name = read_string("variant identifier");
    if (!name) return fail(std::move(name.error()));
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == *name) return i;
    return fail(error_here(unknown_variant(*name, names), ErrorCategory::Data));
  };
  const int c = peek_byte();
  if (c == '"') return identifier();
  if (c == '{') {
    // The object wrapper counts against the nesting limit like any container. `leave` restores the
    // budget once the member has been read.
    if (auto st = enter(); !st) return fail(std::move(st.error()));
    ++index_;
    auto index = identifier();
    if (!index) return index;
    skip_whitespace();
    const int colon = peek_byte();
    if (colon < 0) return fail(error_peek(kEofObject, ErrorCategory::Eof));
    if (colon != ':') return fail(error_peek("expected `:`", ErrorCategory::Syntax));
    ++index_;
    if (auto st = read_null("unit"); !st) return fail(std::move(st.error()));
    leave();
    skip_whitespace();
    const int close = peek_byte();
    if (close == '}') {
      ++index_;
      return index;
    }
    if (close < 0) return fail(error_here(kEofObject, ErrorCategory::Eof));
    return fail(error_here("expected value", ErrorCategory::Syntax));
  }
  if (c < 0) return fail(error_peek(kEofValue, ErrorCategory::Eof));
  return fail(error_peek("expected value", ErrorCategory::Syntax));
}

// `frame.first` separates the first item, which may not follow a comma, from later items, which
// require one. Examples: in "[1 2]" the `2` gives the separator error, in "[1,]" the `]` after the
// comma gives "trailing comma", and in "[,1]" the comma is left for the value reader to reject.
Result<bool> TextReader::next_item(char close, const char* eof_container, const char* expected_separator) {
  skip_whitespace();
  Frame& frame = frames_.back();
  int c = peek_byte();
  if (c == close) return false;
  if (c == ',' && !frame.first) {
    ++index_;
    skip_whitespace();
    c = peek_byte();
  } else if (c < 0) {
    return fail(error_peek(eof_container, ErrorCategory::Eof));
  } else if (frame.first) {
    frame.first = false;
  } else {
    return fail(error_peek(expected_separator, ErrorCategory::Syntax));
  }
  if (c == close) return fail(error_peek("trailing comma", ErrorCategory::Syntax));
  if (c < 0) return fail(error_peek(kEofValue, ErrorCategory::Eof));
  return true;
}

Status TextReader::begin_object() {
  if (auto st = prepare_value(); !st) return st;
  skip_whitespace();
  if (peek_byte() != '{') return fail(invalid_type("a map"));
  if (auto st = enter(); !st) return st;
  ++index_;
  frames_.push_back(Frame{});
  return {};
}

// If the previous member's value was never read (or its `:` is still pending), it is skipped here,
// so decoders may ignore fields. Both flags are then set for this key's value.
Result<std::optional<std::string>> TextReader::next_key() {
  if (value_pending_ || colon_pending_) {
    if (auto st = skip(); !st) return fail(std::move(st.error()));
  }
  auto more = next_item('}', kEofObject, "expected `,` or `}`");
  if (!more) return fail(std::move(more.error()));
  if (!*more) return std::optional<std::string>{};
  if (peek_byte() != '"') return fail(error_peek("key must be a string", ErrorCategory::Syntax));
  ++index_;
  auto key = scan_string();
  if (!key) return fail(std::move(key.error()));
  colon_pending_ = true;
  value_pending_ = true;
  return std::optional<std::string>(std::move(*key));
}

// Skips an unread last value, then pops the frame and restores the depth before checking for `}`.
// This keeps the state unwound even when the check fails.
Status TextReader::end_object() {
  if (value_pending_ || colon_pending_) {
    if (auto st = skip(); !st) return st;
  }
  skip_whitespace();
  if (!frames_.empty()) frames_.pop_back();
  leave();
  const int c = peek_byte();
  if (c == '}') {
    ++index_;
    return {};
  }
  if (c < 0) return fail(error_peek(kEofObject, ErrorCategory::Eof));
  return fail(error_peek("trailing characters", ErrorCategory::Syntax));
}

// Unwinds the object's reader state after a decoder error: it clears both pending flags, pops the
// frame, restores the depth and consumes a `}` if one comes next. It then places the error.
Error TextReader::close_object_after_error(Error e) {
  colon_pending_ = false;
  value_pending_ = false;
  if (!frames_.empty()) frames_.pop_back();
  leave();
  skip_whitespace();
  if (peek_byte() == '}') ++index_;
  return locate(std::move(e));
}

Status TextReader::begin_array() {
  if (auto st = prepare_value(); !st) return st;
  skip_whitespace();
  if (peek_byte() != '[') return fail(invalid_type("a sequence"));
  if (auto st = enter(); !st) return st;
  ++index_;
  frames_.push_back(Frame{});
  return {};
}

Result<bool> TextReader::next_element() { return next_item(']', kEofList, "expected `,` or `]`"); }

// Unlike `end_object`, this does not skip unread elements: the `]` must come right after the last
// element read. A comma gets "trailing comma" when `]` follows it, and "trailing characters"
// otherwise.
Status TextReader::end_array() {
  skip_whitespace();
  if (!frames_.empty()) frames_.pop_back();
  leave();
  const int c = peek_byte();
  if (c == ']') {
    ++index_;
    return {};
  }
  if (c == ',') {
    ++index_;
    skip_whitespace();
    if (peek_byte() == ']') return fail(error_peek("trailing comma", ErrorCategory::Syntax));
    return fail(error_peek("trailing characters", ErrorCategory::Syntax));
  }
  if (c < 0) return fail(error_peek(kEofList, ErrorCategory::Eof));
  return fail(error_peek("trailing characters", ErrorCategory::Syntax));
}

// Unwinds the array's frame and depth after a decoder error, consuming a following `]` or `,`, and
// places the error at the resulting position.
Error TextReader::close_array_after_error(Error e) {
  if (!frames_.empty()) frames_.pop_back();
  leave();
  skip_whitespace();
  const int c = peek_byte();
  if (c == ']') {
    ++index_;
  } else if (c == ',') {
    ++index_;
    skip_whitespace();
  }
  return locate(std::move(e));
}

}  // namespace platform::json
