/*
 * Tests the FST regex engine from pattern to result: which keys a compiled pattern accepts, which
 * patterns it refuses and with what error kind and message, its size and state limits, its
 * instruction listing, how code point ranges split into UTF-8 byte ranges, and whether it agrees
 * with RE2 full matches, both on random strings and when the regex drives a stream over a built
 * transducer. Most tests are tables of cases run in a loop, and each failure message names the
 * pattern.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <random>

#include "lumidex-fst/builder.hpp"
#include "lumidex-fst/regex.hpp"
#include "lumidex-fst/tests/hex.hpp"

namespace lumidex::fst {
namespace {

// Builds a pattern that the caller expects to compile. If it fails, the EXPECT records the error
// and the empty pattern is returned instead. The empty pattern accepts only the empty key, so the
// caller's checks fail rather than reading an error as a value.
Regex must(std::string_view pattern) {
  auto re = Regex::build(pattern);
  EXPECT_TRUE(re) << pattern << ": " << (re ? "" : re.error().message);
  return re ? std::move(*re) : *Regex::build("");
}

// Matching is over the whole key, so "a+" rejects "ab" and "ab|cd" rejects "abcd". "a{2,}" accepts
// fifty letters, so an open upper bound repeats without limit. "a|" accepts the empty key through
// its empty branch.
TEST(FstRegex, Acceptance) {
  struct Case {
    const char* pattern;
    std::vector<std::string> accepted;
    std::vector<std::string> rejected;
  };
  const Case cases[] = {
      {"a+", {"a", "aa", "aaaa"}, {"", "ab", "b"}},
      {"ab|cd", {"ab", "cd"}, {"a", "abcd", "", "ac"}},
      {"a{2,3}", {"aa", "aaa"}, {"", "a", "aaaa"}},
      {"a{2,}", {"aa", "aaa", std::string(50, 'a')}, {"", "a", "aab"}},
      {"a{3}", {"aaa"}, {"aa", "aaaa"}},
      {"a?", {"", "a"}, {"aa", "b"}},
      {"", {""}, {"a"}},
      {"[à-ÿ]+", {"é", "àÿ", "ñ"}, {"e", "", "\xC3", "éa"}},
      {"/a/.+", {"/a/b", "/a/éé", "/a//"}, {"/a/", "/a/\n", "/b/c"}},
      {"(?i)abc", {"abc", "ABC", "aBc"}, {"ab", "abd"}},
      {"(?i)k", {"k", "K", "\xE2\x84\xAA"}, {"x"}},
      {"\\d+\\.\\d*", {"1.", "12.50"}, {".5", "1"}},
      {"[^a]", {"b", "é", "\xF0\x9F\x98\x80"}, {"a", "", "bb"}},
      {"[[:digit:]x-z]+", {"9x", "zz"}, {"a"}},
      {"(?s).", {"\n", "q"}, {""}},
      {"(?x) a b # comment\n c", {"abc"}, {"a b c"}},
      {"(?:ab)*c", {"c", "abc", "ababc"}, {"abac"}},
      {"(?P<name>x)(?<y>y)", {"xy"}, {"x"}},
      {"\\x{1F600}|\\u00E9", {"\xF0\x9F\x98\x80", "é"}, {"e"}},
      {"[^\\s\\S]", {}, {"", "a", " "}},
      {"a|", {"a", ""}, {"b"}},
  };
  // Each case checks both lists against one compiled regex. An empty accepted list, as for
  // "[^\\s\\S]", which no character can match, checks only rejections.
  for (const auto& c : cases) {
    Regex re = must(c.pattern);
    for (const auto& k : c.accepted) EXPECT_TRUE(re.matches(k)) << c.pattern << " should accept " << k;
    for (const auto& k : c.rejected) EXPECT_FALSE(re.matches(k)) << c.pattern << " should reject " << k;
  }
}

// Every pattern here must fail to build. The kind is always checked, but the message only where
// one is given, so syntax error texts are not pinned. Lazy forms and (?U) are refused as Lazy,
// anchors and \b as LookAround, and (?-u) classes and escapes as ByteClass.
TEST(FstRegex, Refusals) {
  struct Case {
    const char* pattern;
    RegexErrorKind kind;
    const char* message;  // null: any text
  };
  const Case cases[] = {
      {"a+?", RegexErrorKind::Lazy, "Lazy reptition operators such as '+?' are not allowed."},
      {"a*?", RegexErrorKind::Lazy, "Lazy reptition operators such as '+?' are not allowed."},
      {"(?U)a*", RegexErrorKind::Lazy, nullptr},
      {"^a", RegexErrorKind::LookAround, "Empty match operators are not allowed (hopefully temporary)."},
      {"a$", RegexErrorKind::LookAround, "Empty match operators are not allowed (hopefully temporary)."},
      {"\\ba", RegexErrorKind::LookAround, "Empty match operators are not allowed (hopefully temporary)."},
      {"(?-u)[a]", RegexErrorKind::ByteClass, "Byte literals are not allowed."},
      {"(?-u)\\xFF", RegexErrorKind::ByteClass, "Byte literals are not allowed."},
      {"(?-u).", RegexErrorKind::ByteClass, "Byte literals are not allowed."},
      {"(", RegexErrorKind::Syntax, nullptr},
      {")", RegexErrorKind::Syntax, nullptr},
      {"a{3,2}", RegexErrorKind::Syntax, nullptr},
      {"*a", RegexErrorKind::Syntax, nullptr},
      {"[a", RegexErrorKind::Syntax, nullptr},
      {"[z-a]", RegexErrorKind::Syntax, nullptr},
      {"\\q", RegexErrorKind::Syntax, nullptr},
      {"\\x{D800}", RegexErrorKind::Syntax, nullptr},
      {"(?z)a", RegexErrorKind::Syntax, nullptr},
      {"[ab]*a[ab]{10}", RegexErrorKind::TooManyStates, "Compiled regex exceeds size limit of 1000 states"},
      {"a{436907}", RegexErrorKind::TooLarge, "Compiled regex exceeds size limit of 10485760 bytes"},
  };
  for (const auto& c : cases) {
    auto re = Regex::build(c.pattern);
    ASSERT_FALSE(re) << c.pattern;
    EXPECT_EQ(re.error().kind, c.kind) << c.pattern << ": " << re.error().message;
    if (c.message) {
      EXPECT_EQ(re.error().message, c.message) << c.pattern;
    }
  }
  // Three hundred nested groups around one letter must fail to build; only the failure is checked,
  // not its kind.
  std::string deep(300, '(');
  EXPECT_FALSE(Regex::build(deep + "a" + std::string(300, ')'))) << "nesting is bounded";
}

// The size limit counts instruction bytes. "ab" needs two 24-byte Ranges, 48 bytes, so a limit of
// 48 builds and 47 fails with the limit quoted in the message. Since 48 is enough, the final Match
// adds nothing to the count.
TEST(FstRegex, SizeLimitCountsInstructions) {
  // "ab" compiles to two Range instructions of 24 bytes each before the final Match.
  EXPECT_TRUE(Regex::build("ab", 48));
  auto small = Regex::build("ab", 47);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().message, "Compiled regex exceeds size limit of 47 bytes");
  // Just under the state limit still builds: a{999} needs 1000 states.
  EXPECT_TRUE(Regex::build("a{998}"));
}

// Instructions are numbered from 0: SPLIT at 0 branches to 1 and 3, RANGE 61-61 is the hex byte of
// "a", and JUMP 4 carries the "a" branch past the "b" branch to Match. Of debug() only the quoted
// pattern prefix, a dashed rule and a "* " marker are checked.
TEST(FstRegex, ProgramAndDebugForm) {
  Regex re = must("a|b");
  std::vector<std::string> insts;
  for (const auto& i : re.program()) insts.push_back(i.debug());
  EXPECT_EQ(insts, (std::vector<std::string>{"SPLIT 1, 3", "RANGE 61-61", "JUMP 4", "RANGE 62-62", "Match"}));
  const std::string d = re.debug();
  EXPECT_EQ(d.substr(0, 12), "Regex(\"a|b\")");
  EXPECT_NE(d.find("------------"), std::string::npos);
  EXPECT_NE(d.find("* "), std::string::npos);
}

// Each sequence is a list of per-byte ranges, so it covers as many byte strings as the product of
// its range widths. Summed over all sequences this must equal the number of scalar values in [lo,
// hi], with surrogates D800–DFFF left out. For 0x80–0x7FF the expected count is 0x7FF − 0x80 + 1 =
// 1920, which the two-byte ranges C2–DF and 80–BF give as 30 × 64.
TEST(FstRegex, Utf8SequencesCoverExactlyTheRange) {
  struct Case {
    char32_t lo, hi;
  };
  for (Case c : {Case{0, 0x10FFFF}, Case{0x80, 0x7FF}, Case{0x7F, 0x800}, Case{0xD000, 0xE100},
                 Case{0x10000, 0x10FFFF}, Case{0xE9, 0xE9}, Case{0x3FF, 0x10401}}) {
    auto seqs = regex::utf8_sequences(c.lo, c.hi);
    std::size_t covered = 0;
    for (const auto& s : seqs) {
      std::size_t n = 1;
      for (int k = 0; k < s.len; ++k) n *= static_cast<std::size_t>(s.hi[k] - s.lo[k] + 1);
      covered += n;
    }
    std::size_t expected = 0;
    // Counts by brute force. hi is never above 0x10FFFF, so v steps past it without wrapping.
    for (char32_t v = c.lo; v <= c.hi; ++v) {
      if (v < 0xD800 || v > 0xDFFF) ++expected;
    }
    EXPECT_EQ(covered, expected) << std::hex << static_cast<std::uint32_t>(c.lo) << "-" << static_cast<std::uint32_t>(c.hi);
  }
}

// Whole-key matches must agree with RE2 on random keys.
TEST(FstRegex, AgreesWithRe2OnRandomKeys) {
  const char* patterns[] = {"a{2,3}",     "/a/.+",    "(ab|a)*b",      "[a-c]+x?", "(?i)AB|b1",
                            "x(/|a)*",    "[^a/]*",   "é+a",           "\\d\\w*",  ".{2}",
                            "(a|é){1,4}", "[à-ÿ]+/?", "(?i)[^a]é{0,2}", "1?a+|x",  "(?s)(.a)+"};
  // Keys are built from whole tokens, so they are always valid UTF-8. The tokens exercise case
  // folding between é and É, and the newline that "." refuses without (?s).
  const std::vector<std::string> alphabet{"a", "b", "/", "é", "\n", "x", "1", "A", "É", "c"};
  // A fixed seed gives the same 4000 keys per pattern on every run, so any failing key can be
  // reproduced.
  std::mt19937 rng(3);
  for (const char* p : patterns) {
    Regex re = must(p);
    RE2 oracle(p);
    ASSERT_TRUE(oracle.ok()) << p;
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
      std::string key;
      int n = static_cast<int>(rng() % 7);
      for (int j = 0; j < n; ++j) key += alphabet[rng() % alphabet.size()];
      // FullMatch anchors at both ends, the same whole-key sense that matches() uses.
      const bool want = RE2::FullMatch(key, oracle);
      accepted += want;
      ASSERT_EQ(re.matches(key), want) << p << " on \"" << key << "\"";
    }
    // Guards against a pattern that both sides reject for every key, which would agree trivially.
    EXPECT_GT(accepted, 0) << p << " should accept some random keys";
  }
}

// Keys are sorted before insertion, and each key's output is its index after sorting. Streaming
// the transducer through each regex must give exactly the RE2-accepted keys, in key order, with
// those outputs. "z" matches no key, so its stream must end at once.
TEST(FstRegex, StreamsATransducer) {
  std::vector<std::string> keys{"/a/", "/a/b", "/a/bc", "/ab", "/b/a", "a", "aa", "aaa", "aaaa"};
  std::sort(keys.begin(), keys.end());
  auto b = FstBuilder::memory();
  for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(b->insert(testing::bytes_of(keys[i]), i));
  auto fst = Fst::open(*b->finish_bytes());
  ASSERT_TRUE(fst);
  for (const char* p : {"/a/.+", "a{2,3}", "/.*", "z"}) {
    Regex re = must(p);
    RE2 oracle(p);
    std::vector<std::pair<std::string, std::uint64_t>> expected, got;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (RE2::FullMatch(keys[i], oracle)) expected.push_back({keys[i], i});
    }
    auto s = fst_stream_open(*fst, re);
    // next() gives an error, an empty optional at the end, or an item whose key is copied into a
    // string before the following call.
    for (;;) {
      auto item = s.next();
      ASSERT_TRUE(item);
      if (!*item) break;
      got.push_back({std::string(common::as_string_view((*item)->key)), (*item)->output});
    }
    EXPECT_EQ(got, expected) << p;
  }
}

}  // namespace
}  // namespace lumidex::fst
