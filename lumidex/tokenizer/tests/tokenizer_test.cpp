/*
 * Runs the built-in analyzers over texts and compares each token's text, offsets and position.
 * Also checks that ended streams keep returning null, that the facet tokenizer emits the root and
 * every ancestor, that manager copies share one registry, and that analyzer copies tokenize
 * independently.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumidex/tokenizer/analyzers.hpp"
#include "lumidex/tokenizer/tokenizer_manager.hpp"
#include "lumidex/tokenizer/tokenizers.hpp"

namespace lumidex::tokenizer {
namespace {

// Leaves out position_length, which run() checks separately to be 1 for every token.
struct Expected {
  std::string text;
  std::uint64_t from;
  std::uint64_t to;
  std::uint64_t position;
  bool operator==(const Expected&) const = default;
};

// Lets gtest print a mismatched token list readably.
std::ostream& operator<<(std::ostream& os, const Expected& e) {
  return os << "{" << e.text << " " << e.from << ".." << e.to << " @" << e.position << "}";
}

std::vector<Expected> run(AnalyzerPipeline& analyzer, std::string_view text) {
  std::vector<Expected> out;
  auto stream = analyzer.token_stream(text);
  // A failure here means a built-in analyzer gave a token spanning more than one position.
  stream->process([&](const Token& t) {
    EXPECT_EQ(t.position_length, 1u);
    out.push_back({t.text, t.offset_from, t.offset_to, t.position});
  });
  return out;
}

TEST(AnalyzerTest, BuiltInAnalyzersCutTextAsSpecified) {
  // Words of 39 and 40 letters sit on either side of the length at which the default analyzer
  // drops a word.
  const std::string word39(39, 'a');
  const std::string word40(40, 'b');
  struct Case {
    const char* name;
    const char* analyzer;
    std::string text;
    std::vector<Expected> tokens;
  };
  // In "don't", the apostrophe is not alphanumeric, so it splits the word into don 0..3 and t
  // 4..5. With "x " plus 40 letters plus " y", the long word takes position 1 and offsets 2..42
  // and is dropped, so y comes at 43..44 with position 2. Offsets always refer to the input bytes,
  // even when lower-casing changes the byte length. In the symbols case the symbol takes bytes
  // 3..5, so c is at 6..7.
  const Case cases[] = {
      {"punctuation", "default", "Hello, World!", {{"hello", 0, 5, 0}, {"world", 7, 12, 1}}},
      {"apostrophe and underscore", "default", "don't stop_now",
       {{"don", 0, 3, 0}, {"t", 4, 5, 1}, {"stop", 6, 10, 2}, {"now", 11, 14, 3}}},
      {"39-letter word kept", "default", word39, {{word39, 0, 39, 0}}},
      {"40-letter word dropped with a gap", "default", "x " + word40 + " y",
       {{"x", 0, 1, 0}, {"y", 43, 44, 2}}},
      {"non-ASCII lower-cased, offsets of the input", "default", "\xC3\x80\xC3\x89",
       {{"\xC3\xA0\xC3\xA9", 0, 4, 0}}},
      {"dotted capital I lower-cases to two characters", "default", "\xC4\xB0x",
       {{"i\xCC\x87x", 0, 3, 0}}},
      {"digits and other numbers", "default", "abc123 \xC2\xBD",  // ½ is No
       {{"abc123", 0, 6, 0}, {"\xC2\xBD", 7, 9, 1}}},
      {"symbols separate", "default", "a+b\xE2\x82\xAC" "c",  // € is a symbol
       {{"a", 0, 1, 0}, {"b", 2, 3, 1}, {"c", 6, 7, 2}}},
      {"empty", "default", "", {}},
      {"only separators", "default", " ,;!", {}},
      {"stemmed", "en_stem", "Running runs easily",
       {{"run", 0, 7, 0}, {"run", 8, 12, 1}, {"easili", 13, 19, 2}}},
      {"whitespace: tab separates", "whitespace", "a\tb", {{"a", 0, 1, 0}, {"b", 2, 3, 1}}},
      {"whitespace: no-break space does not", "whitespace", "a\xC2\xA0" "b",
       {{"a\xC2\xA0" "b", 0, 4, 0}}},
      {"whitespace: vertical tab does not", "whitespace", "a\vb", {{"a\vb", 0, 3, 0}}},
      {"whitespace: no lower-casing", "whitespace", "  Ab  cD\n", {{"Ab", 2, 4, 0}, {"cD", 6, 8, 1}}},
      {"raw: empty text", "raw", "", {{"", 0, 0, 0}}},
      {"raw: whole text", "raw", "Hello World", {{"Hello World", 0, 11, 0}}},
  };
  // Each case takes its own copy of the analyzer from one shared manager.
  const TokenizerManager manager = TokenizerManager::with_defaults();
  for (const auto& c : cases) {
    auto analyzer = manager.get(c.analyzer);
    ASSERT_TRUE(analyzer.has_value()) << c.name;
    EXPECT_EQ(run(*analyzer, c.text), c.tokens) << c.name;
    // A second text through the same copy starts afresh.
    EXPECT_EQ(run(*analyzer, c.text), c.tokens) << c.name << " (again)";
  }
}

// Both the run-based simple stream and the single-token raw stream must stay ended after their
// last token.
TEST(AnalyzerTest, NextAfterTheEndKeepsReturningNone) {
  auto analyzer = *TokenizerManager::with_defaults().get("default");
  auto stream = analyzer.token_stream("one");
  ASSERT_NE(stream->next(), nullptr);
  EXPECT_EQ(stream->next(), nullptr);
  EXPECT_EQ(stream->next(), nullptr);
  auto raw = *TokenizerManager::with_defaults().get("raw");
  auto raw_stream = raw.token_stream("x");
  ASSERT_NE(raw_stream->next(), nullptr);
  EXPECT_EQ(raw_stream->next(), nullptr);
  EXPECT_EQ(raw_stream->next(), nullptr);
}

TEST(FacetTokenizerTest, EmitsTheRootAndEveryAncestor) {
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"root", "", {""}},
      {"one segment", "a", {"", "a"}},
      {"three segments", std::string("a\0b\0c", 5),
       {"", "a", std::string("a\0b", 3), std::string("a\0b\0c", 5)}},
  };
  for (const auto& c : cases) {
    FacetTokenizer tokenizer;
    auto stream = tokenizer.token_stream(c.path);
    std::vector<std::string> got;
    while (const Token* t = stream->next()) {
      // The facet tokenizer resets position to 0 and its stream never advances it, so every token
      // has position 0 and offsets 0.
      EXPECT_EQ(t->position, 0u) << c.name;
      EXPECT_EQ(t->offset_to, 0u) << c.name;
      got.push_back(t->text);
    }
    EXPECT_EQ(got, c.tokens) << c.name;
  }
}

// An analyzer that turns every text into one token "<tag>".
class TagTokenizer final : public TokenizerObject {
 public:
  // Ignores the text. It resets its own token and sets position 0 itself, because RawTokenStream
  // only gates one emission, so "new" comes out with offsets 0..0 at position 0.
  explicit TagTokenizer(std::string tag) : tag_(std::move(tag)) {}
  std::unique_ptr<TokenStream> token_stream(std::string_view) override {
    token_.reset();
    token_.position = 0;
    token_.text = tag_;
    return std::make_unique<RawTokenStream>(token_);
  }
  std::unique_ptr<TokenizerObject> clone_box() const override {
    return std::make_unique<TagTokenizer>(*this);
  }

 private:
  std::string tag_;
  Token token_;
};

TEST(TokenizerManagerTest, RegistryIsSharedAndLookupsAreCopies) {
  TokenizerManager manager = TokenizerManager::with_defaults();
  // Lookup is exact and case-sensitive, and a default-constructed manager holds no analyzers.
  EXPECT_FALSE(manager.get("Default").has_value());
  EXPECT_FALSE(TokenizerManager().get("default").has_value());

  auto before = *manager.get("default");
  // A copy of the manager shares the registry, so a registration through other_handle is seen
  // through manager.
  TokenizerManager other_handle = manager;
  other_handle.register_analyzer("default",
                                 AnalyzerPipeline(std::make_unique<TagTokenizer>("new")));
  auto after = *manager.get("default");
  EXPECT_EQ(run(after, "Hello there"), (std::vector<Expected>{{"new", 0, 0, 0}}));
  // The copy taken before the replacement still tokenizes as the old default analyzer.
  EXPECT_EQ(run(before, "Hello there"),
            (std::vector<Expected>{{"hello", 0, 5, 0}, {"there", 6, 11, 1}}));
}

TEST(TokenizerManagerTest, CopiesTokenizeIndependently) {
  auto a = *TokenizerManager::with_defaults().get("en_stem");
  auto b = a;
  // Interleaving the two streams shows that the copies do not share a token. If they did, sb would
  // overwrite what sa had produced.
  auto sa = a.token_stream("flying birds");
  auto sb = b.token_stream("jumped");
  ASSERT_TRUE(sa->advance());
  ASSERT_TRUE(sb->advance());
  EXPECT_EQ(sa->token().text, "fli");
  EXPECT_EQ(sb->token().text, "jump");
  ASSERT_TRUE(sa->advance());
  EXPECT_EQ(sa->token().text, "bird");
}

}  // namespace
}  // namespace lumidex::tokenizer
