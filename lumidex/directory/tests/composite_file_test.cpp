/*
 * Checks the composite container, where sub-files addressed by field and index share one byte
 * stream followed by a table of their ranges. write_composite builds bytes in memory through
 * CompositeFileWriter, and open_bytes and sub_text read them back through CompositeFile. Golden
 * cases fix the exact layouts. Damaged tables must be refused. A round trip goes through a
 * ManagedDirectory on disk. Randomly damaged files that still open must only describe ranges
 * inside the file.
 */
#include <gtest/gtest.h>

#include <random>

#include "lumidex-common/hex.hpp"
#include "lumidex/directory/composite_file.hpp"
#include "lumidex/directory/managed_directory.hpp"
#include "lumidex/directory/mmap_directory.hpp"
#include "lumidex/directory/tests/temp_dir.hpp"

using namespace lumidex::directory;
using lumidex::common::as_bytes;
using lumidex::common::BufferedFileWriter;
using lumidex::common::ByteVec;
using lumidex::common::FileSlice;
using lumidex::common::hex_decode;
using lumidex::common::hex_encode;
using lumidex::common::OwnedBytes;
using lumidex::common::VecWriter;

namespace {

// One sub-file to write: field and index together form its address, and bytes is its body.
struct SubFile {
  std::uint32_t field;
  std::uint64_t index;
  std::string bytes;
};

// Writes the sub-files in vector order, then close() appends the table. Failures are recorded with
// EXPECT rather than stopping the test, so a failed write still returns whatever bytes reached
// out.
ByteVec write_composite(const std::vector<SubFile>& subs) {
  ByteVec out;
  CompositeFileWriter w(BufferedFileWriter(std::make_unique<VecWriter>(&out)));
  for (const auto& s : subs) {
    auto o = w.for_field(s.field, s.index);
    EXPECT_TRUE(o);
    EXPECT_TRUE((*o)->write_all(as_bytes(s.bytes)));
  }
  EXPECT_TRUE(w.close());
  return out;
}

// On a failed open it records the error message and returns a default CompositeFile, so the
// calling test can go on checking.
CompositeFile open_bytes(ByteVec bytes) {
  auto f = CompositeFile::open(FileSlice::from_bytes(OwnedBytes::from_vec(std::move(bytes))));
  EXPECT_TRUE(f) << (f ? "" : f.error().message);
  return f ? *f : CompositeFile();
}

// Returns "none" when no sub-file has the address, so an absent sub-file and an empty body ("")
// compare differently.
std::string sub_text(const CompositeFile& f, std::uint32_t field, std::uint64_t index) {
  auto s = f.open_read(field, index);
  if (!s) return "none";
  return std::string(s->read_bytes()->as_string_view());
}

struct GoldenCase {
  const char* name;
  std::vector<SubFile> subs;
  const char* hex;
};

// Each case checks the writer's exact bytes, that every body reads back, and that there is one
// range per written sub-file; "start order kept" writes field 7 before field 2.
TEST(CompositeFile, GoldenLayouts) {
  const GoldenCase cases[] = {
      {"empty", {}, "80 01 00 00 00"},
      {"one field", {{3, 0, "0123456789"}}, "30 31 32 33 34 35 36 37 38 39 81 80 03 00 00 00 80 07 00 00 00"},
      {"5 and 0 bytes", {{1, 0, "abcde"}, {2, 0, ""}},
       "61 62 63 64 65 82 80 01 00 00 00 80 85 02 00 00 00 80 0D 00 00 00"},
      {"start order kept", {{7, 0, "x"}, {2, 0, "y"}}, "78 79 82 80 07 00 00 00 80 81 02 00 00 00 80 0D 00 00 00"},
  };
  for (const auto& c : cases) {
    const ByteVec bytes = write_composite(c.subs);
    EXPECT_EQ(hex_encode(bytes), hex_encode(hex_decode(c.hex))) << c.name;
    const CompositeFile f = open_bytes(bytes);
    for (const auto& s : c.subs) EXPECT_EQ(sub_text(f, s.field, s.index), s.bytes) << c.name;
    EXPECT_EQ(f.ranges().size(), c.subs.size()) << c.name;
  }
}

TEST(CompositeFile, LookupsAndDuplicates) {
  const CompositeFile f = open_bytes(write_composite({{3, 0, "abc"}, {4, 2, "zz"}}));
  // An unknown field and a known field with the wrong index both count as absent.
  EXPECT_EQ(sub_text(f, 9, 0), "none");
  EXPECT_EQ(sub_text(f, 3, 1), "none");
  EXPECT_EQ(sub_text(f, 4, 2), "zz");
  // The range of {3,0} starts at 0 and ends at 3 because it was written first and holds three
  // bytes.
  EXPECT_EQ(f.ranges().at(FileAddr{3, 0}), std::make_pair(std::uint64_t{0}, std::uint64_t{3}));
  EXPECT_EQ(sub_text(CompositeFile::empty(), 0, 0), "none");

  ByteVec norms;
  {
    CompositeFileWriter w(BufferedFileWriter(std::make_unique<VecWriter>(&norms)));
    ASSERT_TRUE(w.write_field(2, as_bytes("norms")));
    // write_field refuses a second write to an address already used; the check below shows the
    // first body is the one kept.
    EXPECT_FALSE(w.write_field(2, as_bytes("again")));
    ASSERT_TRUE(w.close());
  }
  EXPECT_EQ(sub_text(open_bytes(norms), 2, 0), "norms");

  ByteVec out;
  CompositeFileWriter w(BufferedFileWriter(std::make_unique<VecWriter>(&out)));
  ASSERT_TRUE(w.for_field(1));
  auto again = w.for_field(1);
  // for_field with the default index also refuses a repeated address, and its message is compared
  // verbatim.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "assertion failed: !self.offsets.iter().any(|el| el.0 == file_addr)");
}

struct DamageCase {
  const char* name;
  const char* hex;
  const char* message;
};

// A case with a null message only has to be refused; the others also fix the exact error text.
TEST(CompositeFile, DamagedTablesAreRefused) {
  const DamageCase cases[] = {
      {"too short", "01 02 03", "failed to fill whole buffer"},
      {"footer longer than file", "80 FF 00 00 00", nullptr},
      {"count cut short", "00 01 00 00 00", "Reach end of buffer while reading VInt"},
      {"field cut short", "81 80 03 00 04 00 00 00", nullptr},
      {"huge count", "7F 7F 7F 7F 8F 05 00 00 00", nullptr},
      {"start beyond data", "41 41 81 85 03 00 00 00 80 07 00 00 00", "Composite file entry starts beyond its data"},
  };
  for (const auto& c : cases) {
    auto f = CompositeFile::open(FileSlice::from_bytes(OwnedBytes::from_vec(hex_decode(c.hex))));
    ASSERT_FALSE(f) << c.name;
    if (c.message) {
      EXPECT_EQ(f.error().message, c.message) << c.name;
    }
  }
}

TEST(CompositeFile, ThroughTheManagedDirectory) {
  lumidex::testing::TempDir tmp;
  auto dir = ManagedDirectory::wrap(MmapDirectory::open(tmp.path())->box_clone());
  ASSERT_TRUE(dir);
  {
    auto file = dir->open_write("seg.term");
    ASSERT_TRUE(file);
    CompositeFileWriter w(std::move(*file));
    ASSERT_TRUE((*w.for_field(0))->write_all(as_bytes("terms of field 0")));
    // Field 5 is opened but never written to, so it reads back below as an empty body rather than
    // as absent.
    ASSERT_TRUE(w.for_field(5));
    ASSERT_TRUE((*w.for_field(6))->write_all(as_bytes("six")));
    ASSERT_TRUE(w.close());
  }
  auto body = dir->open_read("seg.term");
  ASSERT_TRUE(body);
  auto f = CompositeFile::open(*body);
  ASSERT_TRUE(f);
  EXPECT_EQ(sub_text(*f, 0, 0), "terms of field 0");
  EXPECT_EQ(sub_text(*f, 5, 0), "");
  EXPECT_EQ(sub_text(*f, 6, 0), "six");
}

// Even rounds truncate to a random length from 0 up to the full size, and odd rounds flip two
// random bits in the full-length copy; the fixed seed keeps every run the same. A table that still
// opens must give start ≤ end ≤ file size for each range, and every listed sub-file must open and
// read.
TEST(CompositeFile, RandomDamageNeverReadsOutside) {
  const ByteVec good = write_composite({{1, 0, "alpha"}, {2, 0, "beta beta"}, {3, 1, "gamma"}});
  std::mt19937 rng(99);
  for (int round = 0; round < 500; ++round) {
    ByteVec damaged = good;
    if (round % 2 == 0) {
      damaged.resize(rng() % (good.size() + 1));
    } else {
      for (int k = 0; k < 2; ++k) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    }
    const std::size_t size = damaged.size();
    auto f = CompositeFile::open(FileSlice::from_bytes(OwnedBytes::from_vec(std::move(damaged))));
    if (!f) continue;
    for (const auto& [addr, range] : f->ranges()) {
      EXPECT_LE(range.first, range.second);
      EXPECT_LE(range.second, size);
      auto s = f->open_read(addr.field, addr.index);
      ASSERT_TRUE(s);
      EXPECT_TRUE(s->read_bytes());
    }
  }
}

}  // namespace
