// Text and log forms of StoreError.
#include "quillstone/src/store_error.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillstone {
namespace {

// The text form of each kind is a fixed prefix, a colon, a space and the message; the Search
// prefix is "search index", not the kind's name. Formatting through fmt gives the same text as
// to_string.
TEST(StoreErrorTest, TextFormPrefixes) {
  struct Case {
    StoreErrorKind kind;
    const char* text;
  };
  const std::vector<Case> cases = {
      {StoreErrorKind::NotFound, "not found: m"},       {StoreErrorKind::Duplicate, "duplicate: m"},
      {StoreErrorKind::RevisionMismatch, "revision mismatch: m"},
      {StoreErrorKind::NotEmpty, "not empty: m"},       {StoreErrorKind::Unauthorized, "unauthorized: m"},
      {StoreErrorKind::Forbidden, "forbidden: m"},      {StoreErrorKind::InvalidInput, "invalid input: m"},
      {StoreErrorKind::Sql, "sql: m"},                  {StoreErrorKind::Search, "search index: m"},
      {StoreErrorKind::Io, "io: m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreError(c.kind, "m").to_string(), c.text) << kind_name(c.kind);
    EXPECT_EQ(fmt::format("{}", StoreError(c.kind, "m")), c.text);
  }
  // An empty message keeps the prefix and its trailing space.
  EXPECT_EQ(StoreError::not_found("").to_string(), "not found: ");
  EXPECT_EQ(StoreError::not_found("entry 5").to_string(), "not found: entry 5");
}

TEST(StoreErrorTest, LogFormIsOneEscapedLine) {
  EXPECT_EQ(StoreError::not_found("file 7").debug_string(), "NotFound(\"file 7\")");
  EXPECT_EQ(StoreError::invalid_input("a \"q\"\nb\\c").debug_string(), "InvalidInput(\"a \\\"q\\\"\\nb\\\\c\")");
  EXPECT_EQ(StoreError::sql("x\x1b").debug_string(), "Sql(\"x\\u{1b}\")");
  EXPECT_EQ(quote_debug_optional(std::nullopt), "None");
  EXPECT_EQ(quote_debug_optional(std::string("/a \"b\"")), "Some(\"/a \\\"b\\\"\")");
}

// An object whose text comes only from its to_string member, for error_from_search.
struct FakeEngineError {
  std::string to_string() const { return "Index corrupted: meta.json"; }
};

// error_from_search keeps the engine's text unchanged behind the "search index: " prefix, and a
// plain string gives the same error as StoreError::search. For an I/O error code only the kind and
// a non-empty message are checked, since the text comes from the error code.
TEST(StoreErrorTest, Conversions) {
  EXPECT_EQ(error_from_search(FakeEngineError{}).to_string(), "search index: Index corrupted: meta.json");
  EXPECT_EQ(error_from_search("index corrupted: /x"), StoreError::search("index corrupted: /x"));
  EXPECT_EQ(error_from_search("boom").to_string(), "search index: boom");
  auto io = error_from_io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.kind, StoreErrorKind::Io);
  EXPECT_FALSE(io.message.empty());
}

}  // namespace
}  // namespace quillstone
