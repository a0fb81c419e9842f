/*
 * Tests the union of ordered key streams. List-backed streams cover no streams, only empty
 * streams, shared keys, a key that is a prefix of another, and output ordering within one key. A
 * second test merges two in-memory transducers. Each expected row is a key with its (stream index,
 * output) pairs.
 */
#include <gtest/gtest.h>

#include "lumidex-fst/builder.hpp"
#include "lumidex-fst/union.hpp"
#include "lumidex-fst/tests/hex.hpp"

namespace lumidex::fst {
namespace {

using testing::bytes_of;
using Pairs = std::vector<std::pair<std::string, std::uint64_t>>;

// A stream over a fixed list of pairs.
class ListStream final : public KeyStream {
 public:
  // Hands out keys as views into its own strings, which live as long as the stream. Once past the
  // last pair, every call returns the end.
  explicit ListStream(Pairs pairs) : pairs_(std::move(pairs)) {}
  StreamNext next() override {
    if (i_ >= pairs_.size()) return std::optional<StreamItem>{};
    const auto& p = pairs_[i_++];
    return StreamItem{common::as_bytes(p.first), p.second};
  }

 private:
  Pairs pairs_;
  std::size_t i_ = 0;
};

using Row = std::pair<std::string, std::vector<IndexedValue>>;

// Copies the values for each row, since the union refills one vector for every item.
std::vector<Row> drain(FstUnion& u) {
  std::vector<Row> out;
  for (;;) {
    auto item = u.next();
    EXPECT_TRUE(item);
    if (!item || !*item) break;
    out.push_back({std::string(common::as_string_view((*item)->key)), *(*item)->values});
  }
  return out;
}

// When streams share a key, the pairs are ordered by output, not by stream index. For "k", stream
// 1 with 3 comes before stream 0 with 7. For "x", the outputs 2, 4, 9 give indices 1, 0, 2.
TEST(FstUnion, MergesStreams) {
  struct Case {
    const char* name;
    std::vector<Pairs> streams;
    std::vector<Row> expected;
  };
  const Case cases[] = {
      {"no streams", {}, {}},
      {"only empty streams", {{}, {}}, {}},
      {"two streams",
       {{{"a", 1}, {"c", 2}}, {{"a", 5}, {"b", 6}}},
       {{"a", {{0, 1}, {1, 5}}}, {"b", {{1, 6}}}, {"c", {{0, 2}}}}},
      {"smaller output first", {{{"k", 7}}, {{"k", 3}}}, {{"k", {{1, 3}, {0, 7}}}}},
      {"prefix first", {{{"abc", 1}}, {{"ab", 2}}}, {{"ab", {{1, 2}}}, {"abc", {{0, 1}}}}},
      {"three streams, one key in all",
       {{{"x", 4}}, {{"w", 1}, {"x", 2}}, {{"x", 9}, {"y", 0}}},
       {{"w", {{1, 1}}}, {"x", {{1, 2}, {0, 4}, {2, 9}}}, {"y", {{2, 0}}}}},
  };
  for (const auto& c : cases) {
    FstUnion::Builder b;
    for (const auto& s : c.streams) b.push(std::make_unique<ListStream>(s));
    auto u = std::move(b).build();
    ASSERT_TRUE(u) << c.name;
    EXPECT_EQ(drain(*u), c.expected) << c.name;
    // After the end, another next() must again report the end without error.
    auto again = u->next();
    EXPECT_TRUE(again && !*again) << c.name;
  }
}

TEST(FstUnion, OverTransducerStreams) {
  auto make = [](const Pairs& p) {
    auto b = FstBuilder::memory();
    for (const auto& [k, v] : p) EXPECT_TRUE(b->insert(bytes_of(k), v));
    return *Fst::open(*b->finish_bytes());
  };
  Fst a = make({{"apple", 0}, {"banana", 1}, {"cherry", 2}});
  Fst b = make({{"banana", 0}, {"date", 1}});
  FstUnion::Builder ub;
  // "banana" has output 1 in a and 0 in b, so index 1 is listed first for it.
  ub.push(fst_stream_boxed(a));
  ub.push(fst_stream_boxed(b));
  auto u = std::move(ub).build();
  ASSERT_TRUE(u);
  const std::vector<Row> expected{{"apple", {{0, 0}}},
                                  {"banana", {{1, 0}, {0, 1}}},
                                  {"cherry", {{0, 2}}},
                                  {"date", {{1, 1}}}};
  EXPECT_EQ(drain(*u), expected);
}

}  // namespace
}  // namespace lumidex::fst
