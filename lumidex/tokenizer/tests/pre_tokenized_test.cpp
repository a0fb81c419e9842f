/*
 * Tests the pre-tokenized string and its stream: the exact JSON text that is written, parsing of
 * object and array forms, refusal of malformed input with one fixed error, the round trip through
 * the byte form, and replay of stored tokens by PreTokenizedTokenStream.
 */
#include <gtest/gtest.h>

#include "lumidex-common/vint.hpp"
#include "lumidex/tokenizer/pre_tokenized.hpp"

namespace lumidex::tokenizer {
namespace {

PreTokenizedString sample() {
  // Escaped quotes in the text test escaping. The last two tokens share offsets 3..8 but differ in
  // position and length, so a round trip that merged or reordered them would fail.
  return {"Hi \"you\"", {{0, 2, 0, "hi", 1}, {3, 8, 1, "YOU", 1}, {3, 8, 5, "you", 2}}};
}

TEST(PreTokenizedTest, JsonFormAsWritten) {
  // Even an empty text with no tokens writes both keys.
  EXPECT_EQ(pre_tokenized_string_json({"", {}}), R"({"text":"","tokens":[]})");
  // The newline is written escaped. Token keys come in the order offset_from, offset_to, position,
  // text, position_length.
  EXPECT_EQ(pre_tokenized_string_json({"a\nb", {{0, 1, 0, "a", 1}}}),
            R"({"text":"a\nb","tokens":[{"offset_from":0,"offset_to":1,"position":0,"text":"a","position_length":1}]})");
}

TEST(PreTokenizedTest, ReadsObjectAndArrayForms) {
  const auto value = sample();
  struct Case {
    const char* name;
    std::string json;
  };
  // All three forms must decode to the same value, so key order, whole-array tokens and unknown
  // keys must not change the result.
  const Case cases[] = {
      {"as written", pre_tokenized_string_json(value)},
      {"array forms",
       R"(["Hi \"you\"", [[0, 2, 0, "hi", 1], [3, 8, 1, "YOU", 1], [3, 8, 5, "you", 2]]])"},
      {"keys in another order, unknown keys skipped, white space around",
       R"( {"tokens": [{"text": "hi", "extra": {"x": [1]}, "position_length": 1, "position": 0, "offset_to": 2, "offset_from": 0},
            [3, 8, 1, "YOU", 1], [3, 8, 5, "you", 2]], "more": null, "text": "Hi \"you\""}
        )"},
  };
  for (const auto& c : cases) {
    auto got = pre_tokenized_string_parse_json(c.json);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, value) << c.name;
  }
}

TEST(PreTokenizedTest, RefusesMalformedForms) {
  // Covered here: a missing key, a duplicate key, an incomplete token, trailing text, a four-field
  // token, a wrong type, a negative offset, a short array and empty input.
  const char* cases[] = {
      R"({"text": "x"})",
      R"({"text": "x", "text": "y", "tokens": []})",
      R"({"text": "x", "tokens": [{"offset_from": 0}]})",
      R"({"text": "x", "tokens": []} x)",
      R"({"text": "x", "tokens": [[0, 1, 0, "x"]]})",
      R"({"text": 1, "tokens": []})",
      R"({"text": "x", "tokens": [[-1, 1, 0, "x", 1]]})",
      R"(["x"])",
      "",
  };
  for (const char* json : cases) {
    auto got = pre_tokenized_string_parse_json(json);
    ASSERT_FALSE(got.has_value()) << json;
    // Every refusal gives the same message and kind, whatever the cause.
    EXPECT_EQ(got.error().display(), "Failed to parse string data as PreTokenizedString.") << json;
    EXPECT_EQ(got.error().kind, common::IoErrorKind::Other) << json;
  }
  std::string deep = R"({"text": "x", "tokens": [], "skip": )";
  // The test expects 200 nested arrays under an unknown key to be refused. The message is not
  // checked here.
  deep += std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_FALSE(pre_tokenized_string_parse_json(deep).has_value());
}

TEST(PreTokenizedTest, LengthPrefixedRoundTrip) {
  common::ByteVec out;
  ASSERT_TRUE(pre_tokenized_string_to_json(sample(), out).has_value());
  common::Bytes input(out);
  auto back = pre_tokenized_string_from_json(input);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, sample());
  // Reading consumes the whole input.
  EXPECT_TRUE(input.empty());

  // Drops the last byte, so the reader finds fewer bytes than the form requires.
  common::ByteVec cut(out.begin(), out.end() - 1);
  common::Bytes short_input(cut);
  auto refused = pre_tokenized_string_from_json(short_input);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "failed to fill whole buffer");
}

TEST(PreTokenizedTest, StreamYieldsTheTokensUnchanged) {
  const auto value = sample();
  PreTokenizedTokenStream stream(value);
  std::vector<Token> got;
  while (stream.advance()) got.push_back(stream.token());
  EXPECT_EQ(got, value.tokens);
  EXPECT_FALSE(stream.advance());
  // Once the stream is exhausted, next() keeps returning null.
  EXPECT_EQ(stream.next(), nullptr);

  PreTokenizedTokenStream empty(PreTokenizedString{"text", {}});
  EXPECT_FALSE(empty.advance());
}

TEST(PreTokenizedDeathTest, TokenBeforeAdvanceStopsTheEngine) {
  PreTokenizedTokenStream stream(sample());
  // Reading the token before the first advance() aborts the process with this message.
  EXPECT_DEATH((void)stream.token(), "TokenStream not initialized. You should call advance\\(\\) at least once.");
}

}  // namespace
}  // namespace lumidex::tokenizer
