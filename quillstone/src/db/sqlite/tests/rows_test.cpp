// Typed row readers: columns read in order with the first failing column reported, one
// step, every step, and the prepared-and-bound queries, on a real database file.
#include "quillstone/src/db/sqlite/rows.hpp"
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"

namespace quillstone::db::sqlite::testing {
namespace {

// Tests the typed readers query_rows, query_row and next_row, which map each result column to a
// C++ type in order and report failures as SqlFailure values. The RowsTest fixture opens a real
// Connection on a file in a temporary directory and fills a five-column table with three rows. The
// third row holds values that cannot be decoded (a NULL name, kind 9, time -1), so any query that
// reaches it exercises the failure paths.
class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConnectOptions options;
    options.filename = (dir_.path() / "rows.sqlite").string();
    auto opened = Connection::open(options);
    ASSERT_TRUE(opened.has_value()) << opened.error().description();
    conn_ = std::move(*opened);
    // Row 3 is the bad row: its note is 7 in a TEXT column, kind 9 has no EntryKind, and at -1 is
    // before the epoch.
    ASSERT_TRUE(conn_->execute_batch("CREATE TABLE t (id INTEGER, name TEXT, note TEXT, kind INTEGER, at INTEGER);"
                                     "INSERT INTO t VALUES (1, 'a', NULL, 0, 5);"
                                     "INSERT INTO t VALUES (2, 'b', 'x', 1, 1000000007);"
                                     "INSERT INTO t VALUES (3, NULL, 7, 9, -1);")
                    .has_value());
  }

  Connection& conn() { return *conn_; }

  // dir_ is declared before conn_, and members are destroyed in reverse order, so the connection
  // closes before the directory is destroyed.
  TempDir dir_;
  std::unique_ptr<Connection> conn_;
};

TEST_F(RowsTest, ReadsTypedColumnsOfEveryRow) {
  // The trailing 2 binds the ? placeholder, so only rows 1 and 2 are read and the bad values in
  // row 3 are never decoded.
  auto rows = query_rows<std::int64_t, std::string, std::optional<std::string>, EntryKind, Timestamp>(
      conn(), "SELECT id, name, note, kind, at FROM t WHERE id <= ? ORDER BY id", 2);
  ASSERT_TRUE(rows.has_value()) << rows.error().description();
  ASSERT_EQ(rows->size(), 2u);
  // kind 0 reads as Dir and 1 as File. at is in nanoseconds, so 5 gives Timestamp{0, 5} and
  // 1,000,000,007 gives one second and 7 ns.
  EXPECT_EQ((*rows)[0], std::make_tuple(std::int64_t{1}, std::string("a"), std::optional<std::string>{},
                                        EntryKind::Dir, Timestamp{0, 5}));
  EXPECT_EQ((*rows)[1], std::make_tuple(std::int64_t{2}, std::string("b"), std::optional<std::string>("x"),
                                        EntryKind::File, Timestamp{1, 7}));

  // One column reads as its plain value.
  auto ids = query_rows<std::int64_t>(conn(), "SELECT id FROM t ORDER BY id DESC");
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(*ids, (std::vector<std::int64_t>{3, 2, 1}));
  // No matching rows gives an empty vector, not an error.
  auto none = query_rows<std::int64_t>(conn(), "SELECT id FROM t WHERE id > 9");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(RowsTest, FirstRowOrNone) {
  auto name = query_row<std::string>(conn(), "SELECT name FROM t WHERE id = ?", 2);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, std::optional<std::string>("b"));
  // query_row reports a missing row as a successful nullopt.
  auto missing = query_row<std::string>(conn(), "SELECT name FROM t WHERE id = ?", 42);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::nullopt);

  // next_row steps once per call and reports the end as nullopt.
  auto st = conn().prepare("SELECT id FROM t ORDER BY id");
  ASSERT_TRUE(st.has_value());
  for (std::int64_t want : {1, 2, 3}) {
    auto row = next_row<std::int64_t>(*st);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, std::optional<std::int64_t>(want));
  }
  // Once past the last row, stepping again reports the end as nullopt instead of failing.
  auto end = next_row<std::int64_t>(*st);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, std::nullopt);
}

TEST_F(RowsTest, FailuresNameTheFirstBadColumn) {
  struct Case {
    std::string name;
    // Each case's result is computed while the vector is built, as a one-row query on the same
    // connection.
    tl::expected<std::optional<Row<std::int64_t, std::string, std::int64_t>>, SqlFailure> result;
    SqlFailure::Kind kind;
    int code;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      // Row 3 has a NULL name and a text note: the earlier column is the one reported.
      {"null_before_mismatch",
       query_row<std::int64_t, std::string, std::int64_t>(conn(), "SELECT id, name, note FROM t WHERE id = 3"),
       SqlFailure::Kind::ColumnDecode, 1, "unexpected null"},
      {"mismatch_last_column",
       query_row<std::int64_t, std::string, std::int64_t>(conn(), "SELECT id, name, note FROM t WHERE id = 2"),
       SqlFailure::Kind::ColumnDecode, 2, "is not compatible with SQL type `TEXT`"},
      {"prepare", query_row<std::int64_t, std::string, std::int64_t>(conn(), "SELECT missing_col FROM t"),
       SqlFailure::Kind::Database, 1, "no such column: missing_col"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_EQ(c.result.error().kind, c.kind) << c.name;
    // For decode failures, code is the zero-based column index: name fails at 1 and note at 2. The
    // prepare failure carries kind Database.
    EXPECT_EQ(c.result.error().code, c.code) << c.name;
    EXPECT_NE(c.result.error().message.find(c.message_part), std::string::npos)
        << c.name << ": " << c.result.error().message;
  }

  // Rows 1 and 2 decode, but kind 9 in row 3 fails the whole query instead of returning a partial
  // vector.
  auto bad_kind = query_rows<EntryKind>(conn(), "SELECT kind FROM t ORDER BY id");
  ASSERT_FALSE(bad_kind.has_value());
  EXPECT_EQ(bad_kind.error().kind, SqlFailure::Kind::ColumnDecode);
  EXPECT_NE(bad_kind.error().message.find("unknown entry kind discriminant 9"), std::string::npos)
      << bad_kind.error().message;
  // A negative time has no Timestamp, so decoding fails and the message quotes the raw value.
  auto before_epoch = query_row<Timestamp>(conn(), "SELECT at FROM t WHERE id = 3");
  ASSERT_FALSE(before_epoch.has_value());
  EXPECT_NE(before_epoch.error().message.find("timestamp before the Unix epoch: -1"), std::string::npos)
      << before_epoch.error().message;
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing
