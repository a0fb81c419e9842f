/*
 * Tests how JSON paths and values become Json terms: splitting and joining dotted paths, writing a
 * path and then a typed value into a Term, reading typed values from plain text, and walking a
 * parsed object into a sink. A Term starts with a five-byte header, the big-endian field and a
 * type byte. For a Json term the value bytes shown here hold the path, a zero byte ending it, a
 * type byte and then the value. The indexing walk is checked through RecordingSink, which numbers
 * paths, keeps one position counter per path and records each term it receives as its doc,
 * position and value-byte hex. Golden bytes are compared as normalized hex, so spacing in the
 * literals does not matter.
 */
#include <gtest/gtest.h>

#include <map>

#include "lumidex-common/hex.hpp"
#include "lumidex/schema/json_indexing.hpp"
#include "lumidex/schema/json_path.hpp"
#include "lumidex/schema/json_term.hpp"
#include "lumidex/tokenizer/tokenizer_manager.hpp"
#include "platform/json/parse.hpp"

namespace lumidex::schema {
namespace {

// Hex of the bytes from the common encoder, so both sides of each comparison come out in one
// spelling.
std::string to_hex(std::span<const std::uint8_t> bytes) { return common::hex_encode(bytes); }
// Decodes a spaced literal such as "61 01 62" and re-encodes it, giving the encoder's own spelling
// to compare with to_hex.
std::string hex_norm(std::string_view text) { return common::hex_encode(common::hex_decode(text)); }

TEST(JsonPathTest, SplitJsonPath) {
  struct Case {
    const char* text;
    std::vector<std::string> segments;
  };
  // A backslash escapes the next character, so a, backslash, dot, b stays one segment "a.b". A
  // trailing lone backslash is dropped. Empty text gives one empty segment and "." gives two. Two
  // dots in a row leave an empty segment between them.
  const Case cases[] = {
      {"a.b", {"a", "b"}},   {"a\\.b", {"a.b"}}, {"", {""}},   {".", {"", ""}},
      {"a\\\\b", {"a\\b"}}, {"a\\", {"a"}},     {"a..b", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_json_path(c.text), c.segments) << c.text;
}

TEST(JsonPathTest, WriterPushAndTruncate) {
  // Segments are joined by the byte 0x01. truncate drops the last segment, and on an empty path it
  // changes nothing, as the third call shows.
  JsonPathWriter w;
  w.push("a");
  w.push("b");
  EXPECT_EQ(w.as_str(), "a\x01" "b");
  w.truncate();
  EXPECT_EQ(w.as_str(), "a");
  w.truncate();
  EXPECT_EQ(w.as_str(), "");
  w.truncate();
  EXPECT_EQ(w.as_str(), "");

  JsonPathWriter dots;
  // With expand_dots on, a dot inside one pushed key is written as the 0x01 separator. After clear
  // and with the flag off, the same key keeps its literal dot.
  dots.set_expand_dots(true);
  dots.push("k.x");
  EXPECT_EQ(dots.as_str(), "k\x01x");
  dots.clear();
  dots.set_expand_dots(false);
  dots.push("k.x");
  EXPECT_EQ(dots.as_str(), "k.x");

  JsonPathWriter empty_key;
  empty_key.push("");
  empty_key.push("x");
  EXPECT_EQ(empty_key.as_str(), "x");  // an empty first segment adds no separator
}

TEST(JsonTermTest, PathAndTypedValueBytes) {
  Term term;
  auto writer = term_from_json_path(Field(1), "a.b", false, term);
  writer.set_i64(5);
  // Field 1, type byte 0x6a ('j', Json), path "a" 0x01 "b", a zero byte ending the path, type byte
  // 0x69 ('i'), then 5 with its sign bit flipped as i64_to_u64 does, big-endian.
  EXPECT_EQ(to_hex(term.serialized()), hex_norm("00 00 00 01 6a 61 01 62 00 69 80 00 00 00 00 00 00 05"));
  EXPECT_EQ(term.debug().value_or(""), "Term(field=1, type=Json, path=a.b, type=I64, 5)");

  // Pushing after a value restores the separator.
  writer.push_path_segment("c");
  writer.set_bool(true);
  EXPECT_EQ(term.debug().value_or(""), "Term(field=1, type=Json, path=a.b.c, type=Bool, true)");
  // Each set_* call replaces the type byte and value after the path, so only "hi" remains.
  // json_value_type reads the type byte that follows the path's zero byte.
  writer.set_str("hi");
  EXPECT_EQ(term.debug().value_or(""), "Term(field=1, type=Json, path=a.b.c, type=Str, \"hi\")");
  EXPECT_EQ(term.json_value_type(), TermValueType::Str);
}

TEST(JsonTermTest, ExpandDots) {
  // Closes the path with a Str type byte and no value, so the value bytes are the path, the zero
  // byte and 0x73 ('s').
  auto prefix = [](std::string_view path, bool expand) {
    Term term;
    auto writer = term_from_json_path(Field(0), path, expand, term);
    writer.close_path_and_set_type(TermValueType::Str);
    return to_hex(term.value_bytes());
  };
  // With expand_dots on, even the escaped dot becomes the 0x01 separator and matches the plain
  // "a.b" path. With it off, the escape keeps a literal dot 0x2e.
  EXPECT_EQ(prefix("a\\.b", true), prefix("a.b", false));
  EXPECT_EQ(prefix("a\\.b", true), hex_norm("61 01 62 00 73"));
  EXPECT_EQ(prefix("a\\.b", false), hex_norm("61 2e 62 00 73"));
}

TEST(JsonTermTest, TypedReadingsOfText) {
  struct Case {
    const char* text;
    std::optional<std::string> debug;
  };
  // Integers read as I64 when they fit and as U64 when they fit only unsigned. Larger integers,
  // fractions, exponents, a leading dot, inf, Infinity and NaN read as F64. Booleans are accepted
  // only in lower case, and dates with an offset are shifted to UTC. Anything else gives none,
  // including a date such as 9999-12-31T23:30:00-01:00, whose UTC time falls in the year 10000.
  const Case cases[] = {
      {"5", "type=I64, 5"},
      {"+5", "type=I64, 5"},
      {"-1", "type=I64, -1"},
      {"18446744073709551615", "type=U64, 18446744073709551615"},
      {"+18446744073709551615", "type=U64, 18446744073709551615"},
      {"18446744073709551616", "type=F64, 18446744073709551616"},
      {"1.5", "type=F64, 1.5"},
      {"1e3", "type=F64, 1000"},
      {"-.5", "type=F64, -0.5"},
      {"inf", "type=F64, inf"},
      {"-Infinity", "type=F64, -inf"},
      {"NaN", "type=F64, NaN"},
      {"true", "type=Bool, true"},
      {"false", "type=Bool, false"},
      {"2024-01-01T01:00:00+01:00", "type=Date, 2024-01-01T00:00:00Z"},
      {"True", std::nullopt},
      {"", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {" 5", std::nullopt},
      {"nan(1)", std::nullopt},
      {"9999-12-31T23:30:00-01:00", std::nullopt},
  };
  for (const auto& c : cases) {
    Term term;
    auto writer = term_from_json_path(Field(2), "k", false, term);
    // A copy of the term after the path is written, used to show that a refused text leaves the
    // term as it was.
    const Term before = term;
    auto got = json_term_for_typed_text(writer, c.text);
    if (!c.debug) {
      EXPECT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(term, before) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text;
    // On success the returned term equals the one the writer filled in.
    EXPECT_EQ(*got, term) << c.text;
    EXPECT_EQ(got->debug().value_or(""), "Term(field=2, type=Json, path=k, " + *c.debug + ")") << c.text;
  }
}

TEST(JsonTermTest, AppendTokensAfterTheTextPrefix) {
  Term term;
  auto writer = term_from_json_path(Field(0), "t", false, term);
  writer.close_path_and_set_type(TermValueType::Str);
  // prefix counts the header, the path, its zero byte and the Str type byte. Each token is written
  // after these bytes in place of the one before.
  const std::size_t prefix = term.len();
  auto analyzer = *tokenizer::TokenizerManager::with_defaults().get("default");
  auto stream = analyzer.token_stream("Hello big World");
  std::vector<std::pair<std::uint64_t, Term>> terms;
  while (const auto* token = stream->next()) json_term_append_token(prefix, terms, term, *token);
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(terms[2].first, 2u);
  EXPECT_EQ(terms[2].second.debug().value_or(""), "Term(field=0, type=Json, path=t, type=Str, \"world\")");
  EXPECT_EQ(terms[0].second.debug().value_or(""), "Term(field=0, type=Json, path=t, type=Str, \"hello\")");
}

TEST(JsonTermTest, FastFieldColumnName) {
  // The column name is the field name, 0x01, then the path segments joined by 0x01. Dots in the
  // field name are kept as they stand. An escaped dot in the path stays a literal dot unless
  // expand_dots is on.
  EXPECT_EQ(json_fast_field_column_name("attrs", "a.b", false), "attrs\x01" "a\x01" "b");
  EXPECT_EQ(json_fast_field_column_name("at.trs", "a\\.b", false), "at.trs\x01" "a.b");
  EXPECT_EQ(json_fast_field_column_name("at.trs", "a\\.b", true), "at.trs\x01" "a\x01" "b");
}

TEST(JsonTermDeathTest, PathOnALongerTermStopsTheEngine) {
  // from_field_u64 leaves eight value bytes after the header. The test expects term_from_json_path
  // to abort on a term longer than the bare header.
  Term term = Term::from_field_u64(Field(0), 1);
  EXPECT_DEATH(term_from_json_path(Field(0), "a", false, term), "");
}

// Records what the walk hands over, with a path table and per-path positions as the
// postings writer keeps them.
class RecordingSink final : public JsonIndexSink {
 public:
  // emplace leaves an existing entry alone, so a path seen again keeps its first id. New ids count
  // up from 0 in first-seen order, because paths.size() is read before the insert.
  std::uint32_t unordered_path_id(std::string_view path) override {
    auto [it, inserted] = paths.emplace(std::string(path), static_cast<std::uint32_t>(paths.size()));
    return it->second;
  }
  void index_text(std::uint32_t doc, tokenizer::TokenStream& tokens, Term& term,
                  std::uint32_t path_id) override {
    // The term arrives with its path prefix written, and prefix is its full length including the
    // header.
    const std::size_t prefix = term.len();
    auto& next_position = positions[path_id];
    std::uint32_t last = 0;
    while (tokens.advance()) {
      // truncate_value_bytes counts only value bytes, so the header length is subtracted to keep
      // exactly the prefix.
      term.truncate_value_bytes(prefix - kTermHeaderLen);
      const auto& text = tokens.token().text;
      term.append_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      // Positions continue from where the last text under the same path stopped. With "Hello
      // world" then "again" under "t", the first text takes 0 and 1 and sets the counter to 2, so
      // "again" lands at 2.
      last = next_position + static_cast<std::uint32_t>(tokens.token().position);
      subscribe(doc, last, term);
    }
    next_position = last + 1;
  }
  void subscribe(std::uint32_t doc, std::uint32_t position, const Term& term) override {
    // Only the value bytes are kept; the header is checked separately after each walk.
    seen.push_back({doc, position, to_hex(term.value_bytes())});
  }

  struct Seen {
    std::uint32_t doc;
    std::uint32_t position;
    std::string value_hex;
    bool operator==(const Seen&) const = default;
  };
  std::map<std::string, std::uint32_t> paths;
  std::map<std::uint32_t, std::uint32_t> positions;
  std::vector<Seen> seen;
};

std::ostream& operator<<(std::ostream& os, const RecordingSink::Seen& s) {
  return os << "{" << s.doc << " @" << s.position << " " << s.value_hex << "}";
}

ValueObject object_of(std::string_view json) {
  auto parsed = platform::json::parse(json);
  EXPECT_TRUE(parsed.has_value()) << json;
  return *owned_value_from_json(*parsed).as_object();
}

TEST(JsonIndexingTest, WalkTurnsLeavesIntoTerms) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<RecordingSink::Seen> seen;
    std::map<std::string, std::uint32_t> paths;
  };
  // Each recorded value starts with four bytes equal to the path id the sink handed out, then the
  // type byte and value. "a\x01c" gets id 0 and comes before "b", so keys are visited in byte
  // order, not in the order of the JSON text.
  const Case cases[] = {
      {"keys in byte order, nested path",
       R"({"b": 1, "a": {"c": true}})",
       {{3, 0, hex_norm("00 00 00 00 6f 00 00 00 00 00 00 00 01")},
        {3, 0, hex_norm("00 00 00 01 69 80 00 00 00 00 00 00 01")}},
       {{"a\x01" "c", 0}, {"b", 1}}},
      {"arrays flatten under one path", R"({"k": [1, [2, 3]]})",
       {{3, 0, hex_norm("00 00 00 00 69 80 00 00 00 00 00 00 01")},
        {3, 0, hex_norm("00 00 00 00 69 80 00 00 00 00 00 00 02")},
        {3, 0, hex_norm("00 00 00 00 69 80 00 00 00 00 00 00 03")}},
       {{"k", 0}}},
      {"empty containers and null give nothing", R"({"a": {}, "b": [], "c": null})", {}, {}},
      {"the empty top-level key adds no separator", R"({"": {"x": 1}})",
       {{3, 0, hex_norm("00 00 00 00 69 80 00 00 00 00 00 00 01")}},
       {{"x", 0}}},
      {"texts under one path continue one position sequence",
       R"({"t": ["Hello world", "again"], "u": "x"})",
       {{3, 0, hex_norm("00 00 00 00 73 68 65 6c 6c 6f")},
        {3, 1, hex_norm("00 00 00 00 73 77 6f 72 6c 64")},
        {3, 2, hex_norm("00 00 00 00 73 61 67 61 69 6e")},
        {3, 0, hex_norm("00 00 00 01 73 78")}},
       {{"t", 0}, {"u", 1}}},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    JsonPathWriter path;
    Term term;
    // The walk starts from a Json header for field 4, and the checks after it require the header
    // to be left unchanged.
    term.set_field_and_type(Field(4), TermValueType::Json);
    auto analyzer = *tokenizer::TokenizerManager::with_defaults().get("default");
    // Document 3 is passed through to every record.
    index_json_object(3, object_of(c.json), analyzer, term, path, sink);
    EXPECT_EQ(sink.seen, c.seen) << c.name;
    EXPECT_EQ(sink.paths.size(), c.paths.size()) << c.name;
    for (const auto& [p, id] : c.paths) {
      ASSERT_TRUE(sink.paths.count(p)) << c.name;
      EXPECT_EQ(sink.paths.at(p), id) << c.name;
    }
    EXPECT_EQ(to_hex(std::span(term.serialized()).first(5)), hex_norm("00 00 00 04 6a")) << c.name;
    // Every path push made during the walk must be undone, so the writer ends empty.
    EXPECT_EQ(path.as_str(), "") << c.name;
  }
}

TEST(JsonIndexingTest, DatesAreIndexedWithWholeSeconds) {
  RecordingSink sink;
  JsonPathWriter path;
  Term term;
  term.set_field_and_type(Field(0), TermValueType::Json);
  auto analyzer = *tokenizer::TokenizerManager::with_defaults().get("raw");
  // Two dates on either side of zero and a negative zero float, all in one array under "d".
  ValueObject object{{"d", OwnedValue::from_array({OwnedValue::from_date(DateTime{1'500'000'000}),
                                                   OwnedValue::from_date(DateTime{-1'500'000'000}),
                                                   OwnedValue::from_f64(-0.0)})}};
  index_json_object(0, object, analyzer, term, path, sink);
  ASSERT_EQ(sink.seen.size(), 3u);
  EXPECT_EQ(sink.seen[0].value_hex, hex_norm("00 00 00 00 64 80 00 00 00 3b 9a ca 00"));
  // The negative date's value begins 7f where the positive one's begins 80, so it sorts below it
  // bytewise.
  EXPECT_EQ(sink.seen[1].value_hex, hex_norm("00 00 00 00 64 7f ff ff ff c4 65 36 00"));
  EXPECT_EQ(sink.seen[2].value_hex, hex_norm("00 00 00 00 66 7f ff ff ff ff ff ff ff"));
}

TEST(JsonIndexingDeathTest, UnsupportedLeavesStopTheEngine) {
  RecordingSink sink;
  JsonPathWriter path;
  Term term;
  term.set_field_and_type(Field(0), TermValueType::Json);
  auto analyzer = *tokenizer::TokenizerManager::with_defaults().get("raw");
  // Bytes and facet values inside a dynamic field abort with a not-implemented message rather than
  // being indexed.
  EXPECT_DEATH(index_json_value(0, OwnedValue::from_bytes({1}), analyzer, term, path, sink),
               "not implemented: Bytes support in dynamic fields is not yet implemented");
  EXPECT_DEATH(index_json_value(0, OwnedValue::from_facet(Facet::root()), analyzer, term, path, sink),
               "not implemented: Facet support in dynamic fields is not yet implemented");
}

}  // namespace
}  // namespace lumidex::schema
