// Entry kinds, revisions and timestamps.
#include "quillstone/src/db/entry_kind.hpp"
#include "quillstone/src/db/revision.hpp"
#include "quillstone/src/db/timestamp.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>

namespace quillstone::db {
namespace {

TEST(EntryKindTest, DecodingAndLogForms) {
  EXPECT_EQ(entry_kind_from_int(0).value(), EntryKind::Dir);
  EXPECT_EQ(entry_kind_from_int(1).value(), EntryKind::File);
  // Any integer other than 0 or 1, negative ones included, is refused with a message that names
  // the raw value.
  EXPECT_EQ(entry_kind_from_int(2).error(), "unknown entry kind discriminant 2");
  EXPECT_EQ(entry_kind_from_int(-1).error(), "unknown entry kind discriminant -1");
  // The log form of an optional kind wraps a present kind as Some(...) and gives None for an
  // absent one.
  EXPECT_EQ(debug_string(std::nullopt), "None");
  EXPECT_EQ(debug_string(EntryKind::Dir), "Some(Dir)");
  EXPECT_EQ(debug_string(EntryKind::File), "Some(File)");
}

TEST(RevisionTest, FreshVersionFourUuids) {
  std::set<std::string> seen;
  // Sixty-four draws must each have the lowercase 8-4-4-4-12 layout and be pairwise distinct.
  for (int i = 0; i < 64; ++i) {
    const std::string r = new_revision();
    ASSERT_EQ(r.size(), 36u) << r;
    EXPECT_EQ(r[8], '-');
    EXPECT_EQ(r[13], '-');
    EXPECT_EQ(r[18], '-');
    EXPECT_EQ(r[23], '-');
    // Position 14 holds the UUID version digit and position 19 the variant digit, which must be 8,
    // 9, a or b.
    EXPECT_EQ(r[14], '4') << r;
    EXPECT_NE(std::string("89ab").find(r[19]), std::string::npos) << r;
    for (char c : r) EXPECT_FALSE(c >= 'A' && c <= 'Z') << r;
    EXPECT_TRUE(looks_like_revision(r)) << r;
    EXPECT_TRUE(seen.insert(r).second) << "repeated " << r;
  }
}

TEST(TimestampTest, NanosecondEncoding) {
  struct Case {
    std::int64_t nanos;
    std::uint64_t secs;
    std::uint32_t frac;
  };
  const Case cases[] = {{0, 0, 0},
                        {1'500'000'000, 1, 500'000'000},
                        {std::numeric_limits<std::int64_t>::max(), 9'223'372'036, 854'775'807}};
  for (const auto& c : cases) {
    auto ts = Timestamp::from_nanos(c.nanos);
    ASSERT_TRUE(ts.has_value()) << c.nanos;
    EXPECT_EQ(ts->secs, c.secs) << c.nanos;
    EXPECT_EQ(ts->nanos, c.frac) << c.nanos;
    EXPECT_EQ(ts->to_nanos().value(), c.nanos) << c.nanos;
  }
  EXPECT_FALSE(Timestamp::from_nanos(-1).has_value());
  // One nanosecond past INT64_MAX, and a seconds value whose product cannot fit, must both fail to
  // convert back.
  EXPECT_FALSE((Timestamp{9'223'372'036, 854'775'808}.to_nanos().has_value()));
  EXPECT_FALSE((Timestamp{std::numeric_limits<std::uint64_t>::max(), 0}.to_nanos().has_value()));
  // The nanosecond part is zero-padded to nine digits.
  EXPECT_EQ((Timestamp{1, 5}.debug_string()), "1.000000005s");
  EXPECT_GT(current_time_nanos().value(), 0);
}

}  // namespace
}  // namespace quillstone::db
