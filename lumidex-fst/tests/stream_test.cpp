/*
 * Tests streams over small in-memory transducers. It covers lower and upper bounds that are
 * included, excluded or absent, including bounds that are not keys and the empty key. It also
 * covers streams filtered by a term set, by a hand-made Levenshtein DFA and by a match-all
 * automaton, very long keys, a first-key-at-or-above lookup, and random ranges checked against a
 * filtered sorted list. Keys go into the builder in ascending order and come back as (key, output)
 * pairs.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "lumidex-fst/builder.hpp"
#include "lumidex-fst/stream.hpp"
#include "lumidex-fst/tests/hex.hpp"

namespace lumidex::fst {
namespace {

using testing::bytes_of;
using Pairs = std::vector<std::pair<std::string, std::uint64_t>>;

// Builds an in-memory transducer from pairs the caller gives in ascending key order. Insert and
// open failures are recorded as test failures.
Fst build(const Pairs& entries) {
  auto b = FstBuilder::memory();
  for (const auto& [k, v] : entries) EXPECT_TRUE(b->insert(bytes_of(k), v));
  auto fst = Fst::open(*b->finish_bytes());
  EXPECT_TRUE(fst);
  return *fst;
}

// Reads a stream to its end, copying each key into a string. It then calls next() once more to
// check that an ended stream keeps returning the end and no error.
template <typename A>
Pairs drain(FstStream<A>& s) {
  Pairs out;
  for (;;) {
    auto item = s.next();
    EXPECT_TRUE(item.has_value()) << item.error().message();
    if (!item || !*item) break;
    out.push_back({std::string(common::as_string_view((*item)->key)), (*item)->output});
  }
  // Once ended, the stream stays ended.
  auto again = s.next();
  EXPECT_TRUE(again && !*again);
  return out;
}

// Short forms for an included, an excluded and a missing bound.
StreamBound inc(std::string_view k) { return StreamBound::included(common::as_bytes(k)); }
StreamBound exc(std::string_view k) { return StreamBound::excluded(common::as_bytes(k)); }
StreamBound none() { return StreamBound::unbounded(); }

// The keys are "cat" < "cats". A lower bound that is not a key starts at the next key above it:
// "ca" and "a" give both keys, while "caz" and "d" give none because both sort after "cats". An
// upper bound keeps keys at or below it, so "ca" keeps nothing and "d" keeps both. An included
// lower "cats" with an excluded upper "cats" is an empty range.
TEST(FstStream, BoundsOverCatCats) {
  const Fst fst = build({{"cat", 5}, {"cats", 7}});
  const Pairs both{{"cat", 5}, {"cats", 7}};
  const Pairs cat_only{{"cat", 5}};
  const Pairs cats_only{{"cats", 7}};
  struct Case {
    const char* name;
    StreamBound lower, upper;
    Pairs expected;
  };
  const Case cases[] = {
      {"no bounds", none(), none(), both},
      {"lower included cat", inc("cat"), none(), both},
      {"lower excluded cat", exc("cat"), none(), cats_only},
      {"lower included ca (not a key)", inc("ca"), none(), both},
      {"lower included a (no transition)", inc("a"), none(), both},
      {"lower included caz", inc("caz"), none(), {}},
      {"lower included d", inc("d"), none(), {}},
      {"lower excluded cats", exc("cats"), none(), {}},
      {"upper included cats", none(), inc("cats"), both},
      {"upper excluded cats", none(), exc("cats"), cat_only},
      {"upper excluded cat", none(), exc("cat"), {}},
      {"upper included ca", none(), inc("ca"), {}},
      {"upper included d", none(), inc("d"), both},
      {"lower included cats, upper excluded cats", inc("cats"), exc("cats"), {}},
      {"lower included cats, upper included cats", inc("cats"), inc("cats"), cats_only},
      {"lower empty included", inc(""), none(), both},
  };
  AlwaysMatch all;
  for (const auto& c : cases) {
    auto s = fst_stream_open(fst, all, c.lower, c.upper);
    EXPECT_EQ(drain(s), c.expected) << c.name;
  }
}

// The empty key sorts before every other key. It therefore comes first with no bounds and is
// dropped by an excluded empty lower bound. An excluded empty upper bound leaves nothing at all.
TEST(FstStream, EmptyKey) {
  const Fst fst = build({{"", 5}, {"a", 1}});
  AlwaysMatch all;
  struct Case {
    const char* name;
    StreamBound lower, upper;
    Pairs expected;
  };
  const Case cases[] = {
      {"no bounds: empty key first", none(), none(), {{"", 5}, {"a", 1}}},
      {"lower excluded empty", exc(""), none(), {{"a", 1}}},
      {"upper excluded empty", none(), exc(""), {}},
      {"lower included a", inc("a"), none(), {{"a", 1}}},
  };
  for (const auto& c : cases) {
    auto s = fst_stream_open(fst, all, c.lower, c.upper);
    EXPECT_EQ(drain(s), c.expected) << c.name;
  }
}

// The term set is itself a transducer built by build_set from the case's keys, listed in ascending
// order. The stream yields only keys present in both, with the main transducer's outputs.
TEST(FstStream, TermSetAutomaton) {
  const Fst fst = build({{"cat", 5}, {"cats", 7}, {"dog", 9}});
  struct Case {
    const char* name;
    std::vector<std::string> set;
    Pairs expected;
  };
  const Case cases[] = {
      {"cats and dog", {"cats", "dog"}, {{"cats", 7}, {"dog", 9}}},
      {"only absent keys", {"ca", "catsx", "zebra"}, {}},
      {"empty set", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<ByteVec> keys;
    for (const auto& k : c.set) keys.push_back(bytes_of(k));
    auto set = Fst::open(*build_set(keys));
    ASSERT_TRUE(set);
    TermSetAutomaton aut(*set);
    auto s = fst_stream_open(fst, aut);
    EXPECT_EQ(drain(s), c.expected) << c.name;
  }
}

// Every entry of state 0 leads back to 0 and the DFA starts at 1. Any byte other than the three
// listed therefore leads into state 0, which it can never leave. So "cats" and "dog" are not
// returned, although both are keys.
TEST(FstStream, LevenshteinDfaLeavesDeadStates) {
  // A hand-made DFA accepting exactly "ca" and "cat": 1 -c-> 2 -a-> 3 (match) -t-> 4 (match).
  std::vector<std::uint32_t> trans(5 * 256, 0);
  trans[1 * 256 + 'c'] = 2;
  trans[2 * 256 + 'a'] = 3;
  trans[3 * 256 + 't'] = 4;
  std::vector<LevenshteinDistance> dist(5);
  dist[3] = {0, 1};
  dist[4] = {0, 0};
  LevenshteinDfa dfa(1, trans, dist);
  const Fst fst = build({{"ca", 1}, {"cat", 5}, {"cats", 7}, {"dog", 9}});
  auto s = fst_stream_open(fst, dfa);
  EXPECT_EQ(drain(s), (Pairs{{"ca", 1}, {"cat", 5}}));
}

// Keys made of one repeated letter are already ascending, since each is a prefix of the next. A
// bound of 200 letters lies between the 129- and 300-letter keys, so the bounded stream starts at
// the 300-letter key.
TEST(FstStream, KeysLongerThanTheInitialBuffer) {
  Pairs entries;
  for (int n : {100, 129, 300, 1000}) entries.push_back({std::string(n, 'k'), static_cast<std::uint64_t>(n)});
  const Fst fst = build(entries);
  AlwaysMatch all;
  auto s = fst_stream_open(fst, all);
  EXPECT_EQ(drain(s), entries);
  auto from = fst_stream_open(fst, all, inc(std::string(200, 'k')));
  EXPECT_EQ(drain(from), (Pairs{entries[2], entries[3]}));
}

TEST(FstStream, BlockIndexStyleLookup) {
  // Block keys -> block numbers; the first key at or above the wanted key gives its block.
  const Fst fst = build({{"apple", 0}, {"mango", 1}, {"peach", 2}});
  AlwaysMatch all;
  struct Case {
    const char* key;
    std::optional<std::uint64_t> block;
  };
  // "banana" is not a key, and the first key at or above it is "mango", so its block is 1. "zzz"
  // is above every key, so the first next() reports the end.
  for (Case c : {Case{"mango", 1}, Case{"banana", 1}, Case{"a", 0}, Case{"zzz", std::nullopt}}) {
    auto s = fst_stream_open(fst, all, inc(c.key));
    auto item = s.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(*item ? std::optional((*item)->output) : std::nullopt, c.block) << c.key;
  }
}

TEST(FstStream, RandomRangesAgreeWithSortedVector) {
  std::mt19937_64 rng(11);
  // The map drops duplicate random keys and keeps them sorted, giving the builder ascending unique
  // input.
  std::map<std::string, std::uint64_t> m;
  for (int i = 0; i < 1500; ++i) {
    std::string k;
    int n = static_cast<int>(rng() % 6);
    for (int j = 0; j < n; ++j) k.push_back(static_cast<char>('a' + rng() % 4));
    m[k] = rng() % 1000;
  }
  const Pairs all_pairs(m.begin(), m.end());
  const Fst fst = build(all_pairs);
  AlwaysMatch all;
  auto random_key = [&] {
    std::string k;
    int n = static_cast<int>(rng() % 6);
    // Bound letters run a–e while key letters run a–d, so a bound can fall above every key as well
    // as between keys.
    for (int j = 0; j < n; ++j) k.push_back(static_cast<char>('a' + rng() % 5));
    return k;
  };
  for (int round = 0; round < 300; ++round) {
    std::string lo = random_key(), hi = random_key();
    int lk = static_cast<int>(rng() % 3), uk = static_cast<int>(rng() % 3);
    // The 0, 1, 2 draw makes each side included, excluded or unbounded.
    StreamBound lower = lk == 0 ? inc(lo) : lk == 1 ? exc(lo) : none();
    StreamBound upper = uk == 0 ? inc(hi) : uk == 1 ? exc(hi) : none();
    Pairs expected;
    for (const auto& p : all_pairs) {
      // The expected list applies the same bound predicates to every pair. The streamed walk must
      // select exactly the keys those predicates accept.
      if (key_below_lower_bound(lower, common::as_bytes(p.first))) continue;
      if (key_beyond_upper_bound(upper, common::as_bytes(p.first))) continue;
      expected.push_back(p);
    }
    // Once a key is beyond the upper bound, no later key can be inside it.
    auto s = fst_stream_open(fst, all, lower, upper);
    ASSERT_EQ(drain(s), expected) << "lower " << lk << " " << lo << " upper " << uk << " " << hi;
  }
}

}  // namespace
}  // namespace lumidex::fst
